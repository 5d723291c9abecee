// The built-in renderer of "ta-unicode" (Tamil).
// - n is ந at the start of a word and ன elsewhere (naan நான், avan அவன்):
//   the ந tokens carry the ன form as value3 (tag "n"); ந inside a word,
//   before த, has its own tokens (nth ந்த).
// - a vowel after a vowel is a vowel of its own (see indic.h);
// - Tamil writes every vowelless consonant with a visible pulli and never
//   joins two consonants, so a typed virama needs no non-joiner after it.
#include <cstring>

#include "scheme/renderers/indic.h"

namespace {

constexpr const char *kPulli = "\u0BCD";
constexpr unsigned kTamil = 0x0B80;

}  // namespace

int tamil_reverse_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output) {
    if (previous != nullptr && std::strcmp(current->tag, "n") == 0) {
        // ந inside a word: after the separator, as at the start
        strbuf_add(output, "_");
        strbuf_add(output, current->pattern);
        return TESRO_SUCCESS;
    }
    if (previous != nullptr && std::strncmp(current->pattern, "nnx", 3) == 0) {
        // ன inside a word is what n types there
        strbuf_add(output, "n");
        strbuf_add(output, current->pattern + 3);
        return TESRO_SUCCESS;
    }
    return indic_reverse_renderer(handle, previous, current, output);
}

int tamil_renderer(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    if (current->type == TESRO_TOKEN_VIRAMA) {
        if (!strbuf_endswith(output, kPulli)) strbuf_add(output, kPulli);
        return TESRO_SUCCESS;
    }
    if (tesro::indic::render_vowel_after_vowel(previous, current, output, kTamil) == TESRO_SUCCESS)
        return TESRO_SUCCESS;
    if (previous != nullptr && std::strcmp(current->tag, "n") == 0 && current->value3[0] != '\0') {
        strbuf_add(output, current->value3);
        return TESRO_SUCCESS;
    }
    return TESRO_PARTIAL_RENDERING;
}
