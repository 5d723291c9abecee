// Handle creation and destruction, the last-error text, logging, renderer
// registration and the info report.
#include "core/handle.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scheme/render.h"
#include "scheme/renderers/indic.h"
#include "scheme/scheme_store.h"

namespace {

constexpr const char *kVersion = "3.2.6";
constexpr const char *kBuiltinSchemeId = "ml-unicode";

[[noreturn]] void out_of_memory() {
    std::fputs("tesro: out of memory\n", stderr);
    std::abort();
}

void free_pool(vpool *pool, void (*release)(void *)) {
    if (pool != nullptr) vpool_free(pool, release);
}

void destroy_string(void *string) { strbuf_destroy(static_cast<strbuf *>(string)); }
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

void format_into(strbuf *buffer, const char *format, va_list args) {
    strbuf_clear(buffer);
    if (format != nullptr) strbuf_addvf(buffer, format, args);
}

bool add_builtin_renderer(tesro_internal *internal, const char *scheme_id, tesro_render_callback forward,
                          tesro_render_callback reverse) {
    auto *builtin = static_cast<renderer *>(malloc(sizeof(renderer)));
    if (builtin == nullptr) return false;
    builtin->scheme_id = scheme_id;
    builtin->forward_callback = forward;
    builtin->reverse_callback = reverse;
    varray_push(internal->renderers, builtin);
    return true;
}

int register_builtin_renderer(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (internal->renderers == nullptr) internal->renderers = varray_init();
    bool added = add_builtin_renderer(internal, kBuiltinSchemeId, ml_unicode_renderer, ml_unicode_reverse_renderer) &&
                 add_builtin_renderer(internal, "hi-unicode", devanagari_renderer, indic_reverse_renderer) &&
                 add_builtin_renderer(internal, "mr-unicode", devanagari_renderer, indic_reverse_renderer) &&
                 add_builtin_renderer(internal, "gu-unicode", gujarati_renderer, indic_reverse_renderer) &&
                 add_builtin_renderer(internal, "bn-unicode", bengali_renderer, indic_reverse_renderer) &&
                 add_builtin_renderer(internal, "or-unicode", odia_renderer, indic_reverse_renderer) &&
                 add_builtin_renderer(internal, "pa-unicode", gurmukhi_renderer, indic_reverse_renderer) &&
                 add_builtin_renderer(internal, "ta-unicode", tamil_renderer, tamil_reverse_renderer) &&
                 add_builtin_renderer(internal, "te-unicode", south_renderer, south_reverse_renderer) &&
                 add_builtin_renderer(internal, "kn-unicode", south_renderer, south_reverse_renderer);
    return added ? TESRO_SUCCESS : TESRO_ERROR;
}

}  // namespace

tesro_internal::tesro_internal()
    : last_error(strbuf_init(100)),
      log_buffer(strbuf_init(100)),
      all_tokens(varray_init()),
      corpus_details(static_cast<struct corpus_details *>(calloc(1, sizeof(struct corpus_details)))) {
    if (corpus_details == nullptr) out_of_memory();
}

// Teardown happens in tesro_destroy, in its required order; by the time the
// members' own destructors run there is nothing left for them to release.
tesro_internal::~tesro_internal() = default;

void set_last_error(tesro_handle *handle, const char *format, ...) {
    va_list args;
    va_start(args, format);
    format_into(handle->internal->last_error, format, args);
    va_end(args);
}

void log_message(tesro_handle *handle, const char *format, ...) {
    tesro_internal *internal = handle->internal;
    if (internal->log_callback == nullptr) return;
    va_list args;
    va_start(args, format);
    format_into(internal->log_buffer, format, args);
    va_end(args);
    internal->log_callback(strbuf_to_s(internal->log_buffer));
}

void log_debug(tesro_handle *handle, const char *format, ...) {
    tesro_internal *internal = handle->internal;
    if (internal->log_type != TESRO_LOG_DEBUG || internal->log_callback == nullptr) return;
    va_list args;
    va_start(args, format);
    format_into(internal->log_buffer, format, args);
    va_end(args);
    internal->log_callback(strbuf_to_s(internal->log_buffer));
}

extern "C" {

TESRO_EXPORT int tesro_init(const char *scheme_file, tesro_handle **handle_out, char **message) {
    if (handle_out != nullptr) *handle_out = nullptr;
    if (message != nullptr) *message = nullptr;
    if (scheme_file == nullptr || handle_out == nullptr) return TESRO_ARGS_ERROR;

    auto *handle = static_cast<tesro_handle *>(calloc(1, sizeof(tesro_handle)));
    if (handle == nullptr) return TESRO_MEMORY_ERROR;
    handle->internal = new (std::nothrow) tesro_internal();
    handle->scheme_file = xstrdup(scheme_file);
    if (handle->internal == nullptr || handle->scheme_file == nullptr) {
        tesro_destroy(handle);
        return TESRO_MEMORY_ERROR;
    }

    tesro_internal *internal = handle->internal;
    if (sqlite3_open(scheme_file, &internal->db) != SQLITE_OK) {
        if (message != nullptr)
            *message = heap_message("Can't open %s: %s\n", scheme_file, sqlite3_errmsg(internal->db));
        tesro_destroy(handle);
        return TESRO_STORAGE_ERROR;
    }

    int rc = create_scheme_schema(handle);
    if (rc != TESRO_SUCCESS) {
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
        sqlite3_close_v2(internal->known_words);
        internal->tokens_cache.clear();
        internal->no_tokens_cache.clear();
        internal->possible_tokens_cache.clear();
        internal->stemrules_cache.clear();
        free_scheme_details(internal->scheme_details);
        free(internal->corpus_details);
        delete internal;
    }
    free(handle->scheme_file);
    free(handle->suggestions_file);
    free(handle);
}

TESRO_EXPORT int tesro_enable_logging(tesro_handle *handle, int log_type, tesro_log_callback callback) {
    if (handle == nullptr) return TESRO_ARGS_ERROR;
    if (log_type != TESRO_LOG_DEFAULT && log_type != TESRO_LOG_DEBUG) {
        set_last_error(handle,
                       "Incorrect log type. Valid values are TESRO_LOG_DEFAULT or TESRO_LOG_DEBUG");
        return TESRO_ERROR;
    }
    handle->internal->log_type = log_type;
    handle->internal->log_callback = callback;
    return TESRO_SUCCESS;
}

TESRO_EXPORT const char *tesro_get_last_error(tesro_handle *handle) {
    if (handle == nullptr) return nullptr;
    return strbuf_to_s(handle->internal->last_error);
}

TESRO_EXPORT int tesro_get_info(tesro_handle *handle, int /*unused*/, tesro_info **info) {
    if (handle == nullptr || info == nullptr) return TESRO_ARGS_ERROR;
    auto *report = static_cast<tesro_info *>(malloc(sizeof(tesro_info)));
    if (report == nullptr) return TESRO_MEMORY_ERROR;
    tesro_internal *internal = handle->internal;
    report->scheme_file = handle->scheme_file;
    report->reserved = nullptr;
    report->tokens_allocated =
        internal->token_pool != nullptr ? varray_length(internal->token_pool->all_items) : 0;
    report->arrays_allocated =
        internal->array_pool != nullptr ? varray_length(internal->array_pool->all_items) : 0;
    *info = report;
    return TESRO_SUCCESS;
}

TESRO_EXPORT const char *tesro_get_scheme_file(tesro_handle *handle) {
    return handle != nullptr ? handle->scheme_file : nullptr;
}

TESRO_EXPORT const char *tesro_get_suggestions_file(tesro_handle *handle) {
    return handle != nullptr ? handle->suggestions_file : nullptr;
}

TESRO_EXPORT int tesro_register_renderer(tesro_handle *handle, const char *scheme_id,
                                         tesro_render_callback forward_callback,
                                         tesro_render_callback reverse_callback) {
    if (handle == nullptr) return TESRO_ARGS_ERROR;
    tesro_internal *internal = handle->internal;
    if (internal->renderers == nullptr) internal->renderers = varray_init();
    auto *entry = static_cast<renderer *>(malloc(sizeof(renderer)));
    if (entry == nullptr) return TESRO_ERROR;
    entry->scheme_id = scheme_id;
    entry->forward_callback = forward_callback;
    entry->reverse_callback = reverse_callback;
    varray_push(internal->renderers, entry);
    return TESRO_SUCCESS;
}

TESRO_EXPORT const char *tesro_version(void) { return kVersion; }

}  // extern "C"
