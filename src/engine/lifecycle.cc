// Handle creation and destruction: opening the scheme, registering the
// built-in renderer, and the teardown order of everything the handle owns.
#include <cstdarg>
#include <cstdlib>
#include <new>

#include "core/handle.h"
#include "engine/lifecycle.h"
#include "engine/statements.h"
#include "scheme/render.h"
#include "scheme/renderers/indic.h"
#include "scheme/scheme_store.h"

namespace {

constexpr const char *kBuiltinSchemeId = "ml-unicode";

// A pool exists only once something has been drawn from it (see take_from_pool), so a handle that
// never used one has null here. The release function must match how the pool's items were made.
void free_pool(vpool *pool, void (*release)(void *)) {
    if (pool != nullptr) vpool_free(pool, release);
}

void destroy_string(void *string) { strbuf_destroy(static_cast<strbuf *>(string)); }
// The elements are left alone: pooled arrays point at objects that other pools own, such as the
// pooled strings strbuf_split pushes, and freeing them here too would free them twice.
void free_array(void *array) { varray_free(static_cast<varray *>(array), nullptr); }

// A heap copy of a message for the caller of tesro_init (freed with free()).
char *heap_message(const char *format, ...) {
    strbuf *text = strbuf_init(100);
    va_list args;
    va_start(args, format);
    strbuf_addvf(text, format, args);
    va_end(args);
    return strbuf_detach(text);
}

int register_builtin_renderer(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    // The chain stops at the first registration that fails, and the entries added before it stay
    // in the handle's list until init_handle destroys the handle.
    bool added = add_renderer(internal, kBuiltinSchemeId, ml_unicode_renderer, ml_unicode_reverse_renderer) &&
                 add_renderer(internal, "hi-unicode", devanagari_renderer, indic_reverse_renderer) &&
                 add_renderer(internal, "mr-unicode", devanagari_renderer, indic_reverse_renderer) &&
                 add_renderer(internal, "gu-unicode", gujarati_renderer, indic_reverse_renderer) &&
                 add_renderer(internal, "bn-unicode", bengali_renderer, indic_reverse_renderer) &&
                 add_renderer(internal, "or-unicode", odia_renderer, indic_reverse_renderer) &&
                 add_renderer(internal, "pa-unicode", gurmukhi_renderer, indic_reverse_renderer) &&
                 add_renderer(internal, "ta-unicode", tamil_renderer, tamil_reverse_renderer) &&
                 add_renderer(internal, "te-unicode", south_renderer, south_reverse_renderer) &&
                 add_renderer(internal, "kn-unicode", south_renderer, south_reverse_renderer);
    return added ? TESRO_SUCCESS : TESRO_ERROR;
}

}  // namespace

// *handle_out stays null unless every step succeeds. A failure does not promise a message: only
// the open and schema steps set one, so a null scheme_file gives TESRO_ARGS_ERROR with *message
// null.
int init_handle(const char *scheme_file, bool read_only, tesro_handle **handle_out, char **message) {
    if (handle_out != nullptr) *handle_out = nullptr;
    if (message != nullptr) *message = nullptr;
    if (scheme_file == nullptr || handle_out == nullptr) return TESRO_ARGS_ERROR;

    // Zeroed memory lets tesro_destroy take the handle from any later failure, since pointers not
    // yet set are null.
    auto *handle = static_cast<tesro_handle *>(calloc(1, sizeof(tesro_handle)));
    if (handle == nullptr) return TESRO_MEMORY_ERROR;
    handle->internal = new (std::nothrow) tesro_internal();
    handle->scheme_file = xstrdup(scheme_file);
    if (handle->internal == nullptr || handle->scheme_file == nullptr) {
        tesro_destroy(handle);
        return TESRO_MEMORY_ERROR;
    }

    tesro_internal *internal = handle->internal;
    // Without the create flag, a read-only open of a missing path fails instead of leaving a new
    // empty database behind.
    const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(scheme_file, &internal->db, flags, nullptr) != SQLITE_OK) {
        // The text must be built before tesro_destroy: SQLite owns the error string, and it goes
        // away with the connection. A failed open usually still leaves a connection, which
        // tesro_destroy closes.
        if (message != nullptr)
            *message = heap_message("Can't open %s: %s\n", scheme_file, sqlite3_errmsg(internal->db));
        tesro_destroy(handle);
        return TESRO_STORAGE_ERROR;
    }

    int rc = create_scheme_schema(handle);
    if (rc != TESRO_SUCCESS) {
        // Copied first, because tesro_destroy releases last_error.
        if (message != nullptr) *message = xstrdup(strbuf_to_s(internal->last_error));
        tesro_destroy(handle);
        return rc;
    }

    if (register_builtin_renderer(handle) != TESRO_SUCCESS) {
        tesro_destroy(handle);
        return TESRO_ERROR;
    }
    *handle_out = handle;
    return TESRO_SUCCESS;
}

extern "C" {

TESRO_EXPORT int tesro_init(const char *scheme_file, tesro_handle **handle_out, char **message) {
    return init_handle(scheme_file, false, handle_out, message);
}

// Also the cleanup for half-built handles from init_handle. Arrays returned by tesro_transliterate
// come from array_pool, so they must not be used after this call.
TESRO_EXPORT void tesro_destroy(tesro_handle *handle) {
    if (handle == nullptr) return;
    tesro_internal *internal = handle->internal;
    if (internal != nullptr) {
        // Statements go first so that closing never finds a live statement.
        finalize_cached_statements(internal);
        free(internal->virama);
        free_pool(internal->token_pool, free);
        free_pool(internal->string_pool, destroy_string);
        free_pool(internal->word_pool, free);
        free_pool(internal->array_pool, free_array);
        varray_free(internal->all_tokens, nullptr);
        varray_free(internal->renderers, free);
        strbuf_destroy(internal->last_error);
        strbuf_destroy(internal->log_buffer);
        strbuf_destroy(internal->last_learned_word);
        sqlite3_close_v2(internal->db);
        internal->log_checkpoints.reset();
        sqlite3_close_v2(internal->known_words);
        internal->tokens_cache.clear();
        internal->no_tokens_cache.clear();
        internal->possible_tokens_cache.clear();
        internal->stemrules_cache.clear();
        free_scheme_details(internal->scheme_details);
        free(internal->corpus_details);
        // Comes last because everything above reads through internal; its destructor releases the
        // remaining members. It was made with new, unlike the handle, which came from calloc and
        // goes to free.
        delete internal;
    }
    // Outside the block above, so the path is released even when allocating internal failed.
    free(handle->scheme_file);
    free(handle->suggestions_file);
    free(handle);
}

}  // extern "C"
