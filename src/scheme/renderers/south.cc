// The built-in renderer of "te-unicode" (Telugu) and "kn-unicode" (Kannada):
// the default rules, which write a final consonant with its virama as these
// scripts do, except that a vowel after a vowel is a vowel of its own.
#include "scheme/renderers/indic.h"

int south_renderer(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    unsigned last = tesro::indic::last_code_point(output);
    // the block of the text written so far: Telugu or Kannada
    unsigned base = last >= 0x0C80 && last < 0x0D00 ? 0x0C80 : 0x0C00;
    return tesro::indic::render_vowel_after_vowel(previous, current, output, base);
}
