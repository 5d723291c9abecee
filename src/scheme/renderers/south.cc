// The built-in renderer of "te-unicode" (Telugu) and "kn-unicode" (Kannada).
// The default rules write a final consonant with its virama, as these
// scripts do, with these exceptions:
// - a vowel after a vowel is a vowel of its own (see indic.h);
// - m typed without a vowel is the anusvara (manam మనం, kollam ಕೊಲ್ಲಂ),
//   which turns back into m with the virama when a vowel or a consonant
//   other than a stop follows (amma అమ్మ, ramya రమ్య), since the anusvara
//   never stands there;
// - n typed without a vowel before a stop is the anusvara too (andaru
//   అందరు, bengaluru ಬೆಂಗಳೂರು).
#include <string>

#include "base/utf8.h"
#include "scheme/renderers/indic.h"

namespace {

using tesro::indic::add_code_point;
using tesro::indic::first_code_point;
using tesro::indic::last_code_point;

constexpr unsigned kAnusvara = 0x02;
constexpr unsigned kNa = 0x28;
constexpr unsigned kMa = 0x2E;
constexpr unsigned kVirama = 0x4D;

// Whether the token is the dead consonant of the letter at `letter` (not
// one of the codes m~ and n~, which write the letter with its virama).
bool is_dead(const vtoken *token, unsigned base, unsigned letter) {
    return token->type == TESRO_TOKEN_DEAD_CONSONANT &&
           token->value1 == tesro::utf8::encode(base + letter) + tesro::utf8::encode(base + kVirama);
}

unsigned block_of(const vtoken *current, strbuf *output) {
    unsigned first = first_code_point(current->value1);
    unsigned last = last_code_point(output);
    bool kannada = (first >= 0x0C80 && first < 0x0D00) || (last >= 0x0C80 && last < 0x0D00);
    return kannada ? 0x0C80 : 0x0C00;
}

bool is_stop(unsigned code_point, unsigned base) {
    if (code_point < base + 0x15 || code_point > base + 0x2D) return false;
    return (code_point - base - 0x15) % 5 != 4;  // the fifth of each row is its nasal
}

}  // namespace

int south_renderer(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    unsigned first = first_code_point(current->value1);
    unsigned last = last_code_point(output);
    unsigned base = block_of(current, output);
    std::string anusvara = tesro::utf8::encode(base + kAnusvara);

    bool vowel = current->type == TESRO_TOKEN_VOWEL;
    bool other_consonant = tesro::indic::is_consonant(first, base) && !is_stop(first, base);
    // a typed anusvara renders by the default rules and so is the previous
    // token; one that an m became is not
    bool typed_anusvara = previous != nullptr && previous->value1 == anusvara;
    if (last == base + kAnusvara && !typed_anusvara && (vowel || other_consonant)) {
        // an m written as the anusvara, before what the anusvara cannot precede
        strbuf_remove_from_last(output, anusvara.c_str());
        add_code_point(output, base + kMa);
        add_code_point(output, base + kVirama);
        return TESRO_PARTIAL_RENDERING;
    }
    if (tesro::indic::render_vowel_after_vowel(previous, current, output, base) == TESRO_SUCCESS)
        return TESRO_SUCCESS;
    if (is_dead(current, base, kMa)) {
        strbuf_add(output, anusvara.c_str());
        return TESRO_SUCCESS;
    }
    if (previous != nullptr && is_dead(previous, base, kNa) && is_stop(first, base) &&
        strbuf_endswith(output, previous->value1)) {
        strbuf_remove_from_last(output, previous->value1);
        strbuf_add(output, anusvara.c_str());
    }
    return TESRO_PARTIAL_RENDERING;
}

int south_reverse_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output) {
    unsigned base = block_of(current, output);
    if (is_dead(current, base, kMa)) {
        // m alone would type the anusvara
        strbuf_add(output, "m~");
        return TESRO_SUCCESS;
    }
    if (previous != nullptr && is_dead(previous, base, kNa) && is_stop(first_code_point(current->value1), base))
        strbuf_add(output, "~");  // n before a stop would type the anusvara; the pattern follows
    return indic_reverse_renderer(handle, previous, current, output);
}
