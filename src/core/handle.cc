// The handle's state, the last-error text, logging, renderer registration
// and the info report.
#include "core/handle.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {

constexpr const char *kVersion = "3.2.6";

[[noreturn]] void out_of_memory() {
    std::fputs("tesro: out of memory\n", stderr);
    std::abort();
}

void format_into(strbuf *buffer, const char *format, va_list args) {
    strbuf_clear(buffer);
    if (format != nullptr) strbuf_addvf(buffer, format, args);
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

// The callback may call the library again, which may log in turn: the
// buffer whose text the callback holds is taken out of the handle for the
// length of the call, and a message logged meanwhile gets a buffer of its
// own, so no message is overwritten or freed while it is being read.
void deliver_log(tesro_internal *internal, const char *format, va_list args) {
    strbuf *buffer = internal->log_buffer;
    const bool nested = buffer == nullptr;
    if (nested) buffer = strbuf_init(100);
    if (buffer == nullptr) return;
    internal->log_buffer = nullptr;
    format_into(buffer, format, args);
    tesro_log_callback callback = internal->log_callback;
    callback(strbuf_to_s(buffer));
    if (nested) strbuf_destroy(buffer);
    else internal->log_buffer = buffer;
}

void log_message(tesro_handle *handle, const char *format, ...) {
    tesro_internal *internal = handle->internal;
    if (internal->log_callback == nullptr) return;
    va_list args;
    va_start(args, format);
    deliver_log(internal, format, args);
    va_end(args);
}

void log_debug(tesro_handle *handle, const char *format, ...) {
    tesro_internal *internal = handle->internal;
    if (internal->log_type != TESRO_LOG_DEBUG || internal->log_callback == nullptr) return;
    va_list args;
    va_start(args, format);
    deliver_log(internal, format, args);
    va_end(args);
}

bool add_renderer(tesro_internal *internal, const char *scheme_id, tesro_render_callback forward,
                  tesro_render_callback reverse) {
    if (internal->renderers == nullptr) internal->renderers = varray_init();
    auto *entry = static_cast<renderer *>(malloc(sizeof(renderer)));
    if (entry == nullptr) return false;
    entry->scheme_id = scheme_id;
    entry->forward_callback = forward;
    entry->reverse_callback = reverse;
    varray_push(internal->renderers, entry);
    return true;
}

extern "C" {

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
    return add_renderer(handle->internal, scheme_id, forward_callback, reverse_callback) ? TESRO_SUCCESS
                                                                                         : TESRO_ERROR;
}

TESRO_EXPORT const char *tesro_version(void) { return kVersion; }

}  // extern "C"
