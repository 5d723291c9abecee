// The built-in renderer of "pa-unicode" (Gurmukhi). Gurmukhi writes few
// conjuncts: a consonant typed without a vowel is written as it is, also
// before another consonant (shabd ਸ਼ਬਦ), except that
// - a doubled consonant is written once with the addak before it (pakka
//   ਪੱਕਾ), and a doubled n or m with the tippi (channa ਚੰਨਾ);
// - ਰ, ਵ and ਹ after a consonant are subjoined with the virama (prem ਪ੍ਰੇਮ);
// - n or m before a stop is the nasal sign (punjab ਪੰਜਾਬ).
// The nasal sign is the tippi ੰ after a short vowel and the bindi ਂ after a
// long one, whichever of the two the token names.
#include <cstring>

#include "scheme/renderers/indic.h"

namespace {

using tesro::indic::add_code_point;
using tesro::indic::first_code_point;
using tesro::indic::is_consonant;
using tesro::indic::last_code_point;

constexpr unsigned kGurmukhi = 0x0A00;
constexpr unsigned kVirama = 0x0A4D;
constexpr unsigned kAddak = 0x0A71;
constexpr unsigned kTippi = 0x0A70;
constexpr unsigned kBindi = 0x0A02;
constexpr unsigned kNukta = 0x0A3C;

bool is_nasal(const char *value) { return std::strcmp(value, "\u0A28") == 0 || std::strcmp(value, "\u0A2E") == 0; }
bool is_stop(unsigned consonant) {
    return consonant >= 0x0A15 && consonant <= 0x0A2D && consonant != 0x0A19 && consonant != 0x0A1E &&
           consonant != 0x0A23 && consonant != 0x0A28;
}
bool subjoins(unsigned consonant) { return consonant == 0x0A30 || consonant == 0x0A35 || consonant == 0x0A39; }

// Whether the tippi, not the bindi, goes after `last`: after a consonant
// (its inherent vowel), the short vowels and their signs.
bool takes_tippi(unsigned last) {
    if (is_consonant(last, kGurmukhi) || last == kNukta) return true;  // also a consonant with nukta
    switch (last) {
        case 0x0A05: case 0x0A07:               // ਅ ਇ
        case 0x0A3F: case 0x0A41: case 0x0A42:  // ਿ ੁ ੂ
            return true;
        default:
            return false;
    }
}

}  // namespace

int gurmukhi_renderer(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    if (std::strcmp(current->tag, "nasal") == 0 && previous != nullptr) {
        add_code_point(output, takes_tippi(last_code_point(output)) ? kTippi : kBindi);
        return TESRO_SUCCESS;
    }
    if (tesro::indic::render_vowel_after_vowel(previous, current, output, kGurmukhi) == TESRO_SUCCESS)
        return TESRO_SUCCESS;
    if (!tesro::indic::joins_bare(previous, current, output, kGurmukhi)) return TESRO_PARTIAL_RENDERING;
    unsigned next = first_code_point(current->value1);
    size_t length = std::strlen(previous->value1);
    bool doubled = std::strncmp(current->value1, previous->value1, length) == 0 &&
                   first_code_point(current->value1 + length) != kNukta;
    if (doubled) {
        // the doubled consonant: the first one becomes the addak (or tippi)
        strbuf_remove_from_last(output, previous->value1);
        add_code_point(output, next == 0x0A28 || next == 0x0A2E ? kTippi : kAddak);
    } else if (is_nasal(previous->value1) && is_stop(next)) {
        // a nasal before a stop is the tippi or bindi (punjab ਪੰਜਾਬ, ambar ਅੰਬਰ)
        strbuf_remove_from_last(output, previous->value1);
        add_code_point(output, takes_tippi(last_code_point(output)) ? kTippi : kBindi);
    } else if (subjoins(next)) {
        add_code_point(output, kVirama);
    }
    return TESRO_PARTIAL_RENDERING;
}
