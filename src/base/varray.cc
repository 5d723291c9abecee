// The pointer array and the recycling object pool.
// Misuse checks (a null record where one is required) stay on in every build.
#undef NDEBUG
#include "tesro/varray.h"

#include "base/varray_inline.h"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>


static_assert(offsetof(varray, memory) == 0, "varray layout is part of the C interface");
// Moving or resizing a field in the header stops the build here instead of shifting the bytes that
// compiled callers read.
static_assert(offsetof(varray, bytes_allocated) == 8 && offsetof(varray, bytes_used) == 16 &&
                  offsetof(varray, last_index) == 24,
              "varray layout is part of the C interface");
static_assert(offsetof(vpool, all_items) == 0 && offsetof(vpool, cursor) == 8 &&
                  offsetof(vpool, returned_items) == 16,
              "vpool layout is part of the C interface");

namespace {

// Two fields count bytes while last_index counts slots, and they must move together: bytes_used
// equals (last_index + 1) * kSlot. With 8-byte pointers, three items mean last_index 2 and
// bytes_used 24.
constexpr size_t kSlot = sizeof(void *);

[[noreturn]] void out_of_memory() {
    std::fputs("tesro: out of memory\n", stderr);
    std::abort();
}

template <typename Record>
Record *allocate_record() {
    Record *record = static_cast<Record *>(std::malloc(sizeof(Record)));
    if (record == nullptr) out_of_memory();
    return record;
}

// Doubles the allocation (from one slot) when no slot is free. A failed
// resize aborts: dropping the element silently would corrupt every result
// built from the array.
void ensure_free_slot(varray *array) {
    if (array->bytes_allocated - array->bytes_used >= kSlot) return;
    size_t grown = array->bytes_allocated == 0 ? kSlot : array->bytes_allocated * 2;
    // realloc acts as malloc on the null pointer of a new array, so the first push needs no case
    // of its own. Capacity then runs 1, 2, 4, 8 slots.
    void *memory = std::realloc(array->memory, grown);
    if (memory == nullptr) out_of_memory();
    array->memory = static_cast<void **>(memory);
    array->bytes_allocated = grown;
}

// One doubling step of ensure_free_slot, whether or not a slot is free.
void ensure_free_slot_for(varray *array) {
    size_t grown = array->bytes_allocated == 0 ? kSlot : array->bytes_allocated * 2;
    void *memory = std::realloc(array->memory, grown);
    if (memory == nullptr) out_of_memory();
    array->memory = static_cast<void **>(memory);
    array->bytes_allocated = grown;
}

bool in_range(const varray *array, int index) { return index >= 0 && index <= array->last_index; }

void drop_last_slot(varray *array) {
    array->memory[array->last_index] = nullptr;
    --array->last_index;
    array->bytes_used -= kSlot;
}

}  // namespace

extern "C" {

varray *varray_init(void) {
    varray *array = allocate_record<varray>();
    array->memory = nullptr;
    array->bytes_allocated = 0;
    array->bytes_used = 0;
    // Push increments before it stores, so starting at -1 puts the first item at index 0.
    array->last_index = -1;
    return array;
}

void varray_push(varray *array, void *item) {
    if (item == nullptr) return;
    assert(array);
    ensure_free_slot(array);
    array->memory[++array->last_index] = item;
    array->bytes_used += kSlot;
}

void *varray_get(varray *array, int index) {
    if (array == nullptr || !in_range(array, index)) return nullptr;
    assert(array->memory);
    return array->memory[index];
}

void *varray_get_last_item(varray *array) {
    assert(array);
    if (array->last_index < 0) return nullptr;
    assert(array->memory);
    return array->memory[array->last_index];
}

void *varray_pop_last_item(varray *array) {
    assert(array);
    if (array->last_index < 0) return nullptr;
    assert(array->memory);
    void *item = array->memory[array->last_index];
    drop_last_slot(array);
    return item;
}

// Overwrites a slot and shifts nothing; an index equal to the length is ignored, not appended. The
// old pointer is not released. Unlike varray_push this can store a null, which is why the copy and
// free loops test for one.
void varray_insert(varray *array, int index, void *item) {
    if (array == nullptr || !in_range(array, index)) return;
    array->memory[index] = item;
}

void varray_remove_at(varray *array, int index) {
    if (array == nullptr || !in_range(array, index)) return;
    // The ranges overlap, hence memmove. Removing index 1 of five items moves 4 - 1 = 3 slots
    // down, and the duplicate left in the last slot is then cleared.
    std::memmove(array->memory + index, array->memory + index + 1,
                 static_cast<size_t>(array->last_index - index) * kSlot);
    drop_last_slot(array);
}

int varray_length(varray *array) { return tesro::fast::length(array); }

int varray_is_empty(varray *array) { return varray_length(array) == 0 ? 1 : 0; }

void varray_clear(varray *array) {
    if (array == nullptr) return;
    tesro::fast::clear(array);
}

// Appends the pointers only, so both arrays then refer to the same objects and just one of them
// may release them.
void varray_copy(varray *source, varray *destination) {
    if (source == nullptr || destination == nullptr) return;
    // The length is taken first so that copying an array onto itself ends.
    int length = varray_length(source);
    if (length == 0) return;
    assert(source->memory);
    if (source == destination) {
        for (int index = 0; index < length; ++index) varray_push(destination, source->memory[index]);
        return;
    }
    // Grown to the size pushing one at a time would reach, then copied in
    // one go; null items are skipped, as varray_push skips them.
    size_t items = 0;
    for (int index = 0; index < length; ++index) items += source->memory[index] != nullptr ? 1 : 0;
    // With 3 of 4 slots used and 6 items to add, 9 slots are needed, so the loop doubles 4 to 8 to
    // 16. ensure_free_slot would not do: it returns at once while a slot is free, and the loop
    // would never end.
    size_t needed = destination->bytes_used + items * kSlot;
    while (destination->bytes_allocated < needed) ensure_free_slot_for(destination);
    for (int index = 0; index < length; ++index) {
        void *item = source->memory[index];
        if (item == nullptr) continue;
        destination->memory[++destination->last_index] = item;
        destination->bytes_used += kSlot;
    }
}

int varray_exists(varray *array, void *item, int (*equals)(void *left, void *right)) {
    int length = varray_length(array);
    if (length > 0) assert(array->memory);
    for (int index = 0; index < length; ++index) {
        if (equals(array->memory[index], item)) return 1;
    }
    return 0;
}

void varray_free(varray *array, void (*release)(void *)) {
    if (array == nullptr) return;
    if (release != nullptr) {
        int length = varray_length(array);
        if (length > 0) assert(array->memory);
        for (int index = 0; index < length; ++index) {
            if (array->memory[index] != nullptr) release(array->memory[index]);
        }
    }
    std::free(array->memory);
    std::free(array);
}

// all_items holds every object, cursor is the index of the next one to hand out, and
// returned_items lists those given back early for reuse.
vpool *vpool_init(void) {
    vpool *pool = allocate_record<vpool>();
    pool->all_items = varray_init();
    pool->cursor = 0;
    pool->returned_items = varray_init();
    return pool;
}

void *vpool_get(vpool *pool) {
    assert(pool);
    return tesro::fast::pool_get(pool);
}

// The new object counts as already handed out, so call this once vpool_get has returned null: with
// cursor 3 of 3, both go to 4. Called earlier, it would pass over an object still waiting and
// leave the new one to be handed out again.
void vpool_add(vpool *pool, void *item) {
    assert(pool);
    assert(item);
    varray_push(pool->all_items, item);
    ++pool->cursor;
}

// Give an object back once per hand-out: duplicates are not filtered, and vpool_get would hand it
// out twice.
void vpool_return(vpool *pool, void *item) {
    assert(pool);
    assert(item);
    varray_push(pool->returned_items, item);
}

// Frees nothing: every object becomes available again, so pointers obtained before the reset must
// no longer be used.
void vpool_reset(vpool *pool) { tesro::fast::pool_reset(pool); }

void vpool_free(vpool *pool, void (*release)(void *)) {
    if (pool == nullptr) return;
    varray_free(pool->all_items, release);
    // Returned objects are also in all_items, which released them.
    varray_free(pool->returned_items, nullptr);
    std::free(pool);
}

}  // extern "C"
