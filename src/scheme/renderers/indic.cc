// Rules shared by the Indic renderers.
#include "scheme/renderers/indic.h"

#include "base/utf8.h"

#include <cstring>

namespace tesro::indic {

namespace {

// Counted from the start of a block, so the code point is base + 0x4D: 0x094D for the block at
// 0x0900.
constexpr unsigned kVirama = 0x4D;

bool equals(const char *left, const char *right) { return std::strcmp(left, right) == 0; }

}  // namespace

unsigned first_code_point(const char *text) {
    if (text[0] == '\0') return 0;
    const auto *cursor = reinterpret_cast<const unsigned char *>(text);
    return tesro::utf8::decode(cursor);
}

unsigned last_code_point(strbuf *output) {
    const char *text = strbuf_to_s(output);
    size_t length = std::strlen(text);
    if (length == 0) return 0;
    return first_code_point(text + tesro::utf8::last_start(text, length));
}

void add_code_point(strbuf *output, unsigned code_point) {
    strbuf_add(output, tesro::utf8::encode(code_point).c_str());
}

bool is_consonant(unsigned code_point, unsigned base) {
    if (code_point < base || code_point >= base + 0x80) return false;
    unsigned offset = code_point - base;
    // the letters ka..ha, the additional letters (rra, yya, ...) and Odia wa
    return (offset >= 0x15 && offset <= 0x39) || (offset >= 0x58 && offset <= 0x5F) || offset == 0x71;
}

bool is_bare(const vtoken *token) {
    if (equals(token->tag, "bare")) return true;
    // a single y of Bengali or Odia is bare too
    return equals(token->tag, "yya") && token->type == TESRO_TOKEN_CONSONANT;
}

// The test of the output's end matters when previous was not written as its value1, for example
// when render_y wrote its value3: the output may then end in something else, and no cluster is
// made.
bool joins_bare(const vtoken *previous, const vtoken *current, strbuf *output, unsigned base) {
    return previous != nullptr && is_bare(previous) && is_consonant(first_code_point(current->value1), base) &&
           strbuf_endswith(output, previous->value1);
}

bool nasal_becomes_anusvara(unsigned nasal_offset, unsigned next, unsigned base) {
    if (next < base) return false;
    unsigned offset = next - base;
    // the stops of each row are its first four letters; the fifth is its nasal
    bool stop = offset >= 0x15 && offset <= 0x2D && (offset - 0x15) % 5 != 4;
    if (!stop) return false;
    bool labial = offset >= 0x2A;
    return nasal_offset == 0x28 ? !labial : nasal_offset == 0x2E && labial;
}

bool join_with_virama(const vtoken *previous, const vtoken *current, strbuf *output, unsigned base,
                      bool nasal_sign) {
    if (!joins_bare(previous, current, output, base)) return false;
    unsigned nasal = first_code_point(previous->value1);
    // A letter of these blocks takes three bytes in UTF-8, so a terminator at index 3 means that
    // value1 is one letter alone and not a longer sequence. Testing nasal >= base keeps the
    // subtraction from wrapping.
    if (nasal_sign && previous->value1[3] == '\0' && nasal >= base &&
        nasal_becomes_anusvara(nasal - base, first_code_point(current->value1), base)) {
        strbuf_remove_from_last(output, previous->value1);
        add_code_point(output, base + 0x02);
        return true;
    }
    // Only the join is written; current itself is left to the caller or the default rules.
    add_code_point(output, base + kVirama);
    return true;
}

int render_vowel_after_vowel(const vtoken *previous, const vtoken *current, strbuf *output, unsigned base) {
    if (previous == nullptr || current->type != TESRO_TOKEN_VOWEL) return TESRO_PARTIAL_RENDERING;
    unsigned last = last_code_point(output);
    if (last < base || last >= base + 0x80) return TESRO_PARTIAL_RENDERING;
    unsigned offset = last - base;
    // Offset 0x4D, the virama, falls outside these ranges. With base 0x0900, an output ending in
    // 0x093F gives 0x3F and takes the independent vowel, while one ending in 0x0915 gives 0x15 and
    // is left to the default rules.
    bool vowel = (offset >= 0x01 && offset <= 0x14) || (offset >= 0x3E && offset <= 0x4C) ||
                 (offset >= 0x55 && offset <= 0x57) || (offset >= 0x60 && offset <= 0x63) ||
                 (base == 0x0A00 && offset == 0x70);  // the Gurmukhi tippi
    if (!vowel) return TESRO_PARTIAL_RENDERING;
    strbuf_add(output, current->value1);
    return TESRO_SUCCESS;
}

int render_y(const vtoken *previous, const vtoken *current, strbuf *output, unsigned base, bool cluster_form) {
    // This runs before the test for y, so a virama it adds stays in the output even when the
    // result is TESRO_PARTIAL_RENDERING. For a Bengali y after a bare consonant the virama goes in
    // here and value3 follows it; after a vowel nothing is added and the default rules write the
    // token.
    bool cluster = join_with_virama(previous, current, output, base);
    if (!equals(current->tag, "yya") || current->value3[0] == '\0') return TESRO_PARTIAL_RENDERING;
    bool after_virama = last_code_point(output) == base + kVirama;
    bool conjunct = cluster_form && (cluster || after_virama);
    if (!conjunct && previous != nullptr) return TESRO_PARTIAL_RENDERING;
    // at the start of a word or in a cluster: the conjunct form
    strbuf_add(output, current->value3);
    return TESRO_SUCCESS;
}

}  // namespace tesro::indic

int indic_reverse_renderer(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    if (previous == nullptr || current->type != TESRO_TOKEN_VOWEL) return TESRO_PARTIAL_RENDERING;
    // The separator comes before the pattern, and TESRO_SUCCESS makes reverse_render_tokens skip
    // both its own copy of the pattern and the separator it adds after a repeated vowel.
    strbuf_add(output, "_");
    strbuf_add(output, current->pattern);
    return TESRO_SUCCESS;
}
