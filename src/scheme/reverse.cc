// Reverse transliteration: script text back to the Latin text that types it.
#include <cstring>

#include "scheme/render.h"
#include "scheme/tokenizer.h"

namespace {

constexpr const char *kSeparator = "_";

// A vowel repeated right after itself would read back as one longer vowel,
// so the two are kept apart by the separator.
bool repeats_previous_vowel(const vtoken *previous, const vtoken *token) {
    return token->type == TESRO_TOKEN_VOWEL && previous != nullptr &&
           std::strcmp(previous->value1, token->value1) == 0;
}

}  // namespace

int reverse_render_tokens(tesro_handle *handle, varray *positions, strbuf **output) {
    strbuf *text = get_pooled_string(handle);
    vtoken *previous = nullptr;
    for (int i = 0; i < varray_length(positions); ++i) {
        auto *alternatives = static_cast<varray *>(varray_get(positions, i));
        if (varray_is_empty(alternatives)) continue;
        // Value tokenization puts the preferred way of typing first.
        auto *token = static_cast<vtoken *>(varray_get(alternatives, 0));
        renderer *custom = find_renderer(handle);
        if (custom != nullptr && custom->reverse_callback != nullptr) {
            int handled;
            {
                tesro::RendererCall running(handle);
                handled = custom->reverse_callback(handle, previous, token, text);
            }
            if (handled == TESRO_ERROR) return TESRO_ERROR;
            if (handled == TESRO_SUCCESS) {
                previous = token;
                continue;
            }
        }
        strbuf_add(text, token->pattern);
        if (repeats_previous_vowel(previous, token)) strbuf_add(text, kSeparator);
        previous = token;
    }
    // A separator is only needed between two tokens, never at the end.
    strbuf_remove_from_last(text, kSeparator);
    *output = text;
    return TESRO_SUCCESS;
}

extern "C" TESRO_EXPORT int tesro_reverse_transliterate(tesro_handle *handle, const char *input,
                                                        char **output) {
    if (handle == nullptr || input == nullptr || output == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] {
        reset_pool(handle);
        varray *positions = get_pooled_array(handle);
        int rc = tokenize(handle, input, TESRO_TOKENIZER_VALUE, TESRO_MATCH_EXACT, positions);
        if (rc != TESRO_SUCCESS) return rc;
        strbuf *text = nullptr;
        rc = reverse_render_tokens(handle, positions, &text);
        if (rc != TESRO_SUCCESS) return rc;
        log_debug(handle, "Reverse transliterating %s = %s", input, strbuf_to_s(text));
        *output = text->data;
        return TESRO_SUCCESS;
    });
}
