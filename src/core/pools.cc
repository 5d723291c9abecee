// The handle's pools: pooled arrays and strings, and their reset.
// Misuse checks (a null record where one is required) stay on in every build.
#undef NDEBUG
#include <cassert>

#include "base/varray_inline.h"
#include "core/handle.h"
#include "tesro/strbuf.h"
#include "tesro/varray.h"

namespace {

// Capacity of a new pooled string; reused ones keep what they grew to.
constexpr size_t kPooledStringCapacity = 20;

// Draws an object from `pool` (created on first use), or makes one with
// `create` and registers it as handed out.
template <typename Create>
void *take_from_pool(vpool *&pool, Create &&create) {
    if (pool == nullptr) pool = vpool_init();
    void *item = tesro::fast::pool_get(pool);
    if (item == nullptr) {
        item = create();
        vpool_add(pool, item);
    }
    return item;
}

}  // namespace

extern "C" {

varray *get_pooled_array(tesro_handle *handle) {
    assert(handle);
    assert(handle->internal);
    varray *array = static_cast<varray *>(take_from_pool(handle->internal->array_pool, [] { return varray_init(); }));
    // Cleared on the way out, not at reset, so a reset stays cheap.
    tesro::fast::clear(array);
    return array;
}

void return_array_to_pool(tesro_handle *handle, varray *array) {
    assert(handle);
    assert(handle->internal);
    if (handle->internal->array_pool == nullptr) return;
    vpool_return(handle->internal->array_pool, array);
}

strbuf *get_pooled_string(tesro_handle *handle) {
    assert(handle);
    assert(handle->internal);
    strbuf *string = static_cast<strbuf *>(
        take_from_pool(handle->internal->string_pool, [] { return strbuf_init(kPooledStringCapacity); }));
    strbuf_clear(string);
    return string;
}

void return_string_to_pool(tesro_handle *handle, strbuf *string) {
    assert(handle);
    assert(handle->internal);
    if (handle->internal->string_pool == nullptr) return;
    vpool_return(handle->internal->string_pool, string);
}

void reset_pool(tesro_handle *handle) {
    assert(handle);
    assert(handle->internal);
    tesro_internal *internal = handle->internal;
    // The operation that resets the pools may read the store: writes the
    // words layer keeps staged reach it first.
    if (internal->before_pool_reset != nullptr) internal->before_pool_reset(handle);
    ++internal->pool_generation;
    tesro::fast::pool_reset(internal->token_pool);
    tesro::fast::pool_reset(internal->array_pool);
    tesro::fast::pool_reset(internal->string_pool);
    tesro::fast::pool_reset(internal->word_pool);
}

varray *strbuf_split(strbuf *string, tesro_handle *handle, char delimiter) {
    if (string == nullptr || string->size == 0) return nullptr;
    varray *fields = get_pooled_array(handle);
    const char *cursor = string->data;
    while (*cursor != '\0') {
        if (*cursor == delimiter) {
            ++cursor;
            continue;
        }
        const char *field_end = cursor;
        while (*field_end != '\0' && *field_end != delimiter) ++field_end;
        strbuf *field = get_pooled_string(handle);
        strbuf_add_bytes(field, cursor, static_cast<int>(field_end - cursor));
        varray_push(fields, field);
        cursor = field_end;
    }
    return fields;
}

}  // extern "C"
