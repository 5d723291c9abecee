// The built-in renderers of "bn-unicode" (Bengali) and "or-unicode" (Odia).
// As in Devanagari, a consonant typed without a vowel is written without the
// virama unless another consonant follows. Besides:
// - y is য়/ୟ after a vowel (amay আমায়, jaya ଜୟ) and য/ଯ at the start of a
//   word (the tokens carry the second as value3); in a cluster Bengali
//   writes য (kya ক্য), Odia ୟ (କ୍ୟ);
// - Bengali's khanda ta ৎ, typed at the end of a word, turns back into ত when
//   a vowel follows it.
#include <cstring>

#include "scheme/renderers/indic.h"

namespace {

constexpr unsigned kBengali = 0x0980;
constexpr unsigned kOdia = 0x0B00;
constexpr const char *kKhandaTa = "\u09CE";
constexpr const char *kTa = "\u09A4";

}  // namespace

int bengali_renderer(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    if (previous != nullptr && current->type == TESRO_TOKEN_VOWEL && std::strcmp(previous->value1, kKhandaTa) == 0 &&
        strbuf_remove_from_last(output, kKhandaTa) == 1) {
        strbuf_add(output, kTa);
        strbuf_add(output, current->value2);
        return TESRO_SUCCESS;
    }
    if (tesro::indic::render_vowel_after_vowel(previous, current, output, kBengali) == TESRO_SUCCESS)
        return TESRO_SUCCESS;
    return tesro::indic::render_y(previous, current, output, kBengali, true);
}

int odia_renderer(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    if (tesro::indic::render_vowel_after_vowel(previous, current, output, kOdia) == TESRO_SUCCESS)
        return TESRO_SUCCESS;
    return tesro::indic::render_y(previous, current, output, kOdia, false);
}
