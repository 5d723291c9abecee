// The built-in renderers of "hi-unicode" and "mr-unicode" (Devanagari) and
// of "gu-unicode" (Gujarati). A consonant typed without a vowel is written
// without a virama, as a word's last consonant is written in these scripts
// ("kamal" is कमल); one that another consonant follows takes the virama
// (क्य), and the font makes the conjunct; n before a stop, and m before a
// labial, is the anusvara (हिंदी, अंबर).
//
// The virama is added before the default rules write the second consonant,
// and the callback then leaves the token to them: the consonant so becomes
// the previous token, as the next token's rules need.
#include "scheme/renderers/indic.h"

namespace {

constexpr unsigned kDevanagari = 0x0900;
constexpr unsigned kGujarati = 0x0A80;

}  // namespace

int devanagari_renderer(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    if (tesro::indic::render_vowel_after_vowel(previous, current, output, kDevanagari) == TESRO_SUCCESS)
        return TESRO_SUCCESS;
    tesro::indic::join_with_virama(previous, current, output, kDevanagari, true);
    return TESRO_PARTIAL_RENDERING;
}

int gujarati_renderer(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    if (tesro::indic::render_vowel_after_vowel(previous, current, output, kGujarati) == TESRO_SUCCESS)
        return TESRO_SUCCESS;
    tesro::indic::join_with_virama(previous, current, output, kGujarati, true);
    return TESRO_PARTIAL_RENDERING;
}
