// How typed Latin is compared with the spellings of lexicon words: the
// phonetic key that finds candidates, and the weighted alignment that scores
// them. Both know only Latin letters and how people type them, nothing of a
// particular script.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tesro::lexicon {

// A coarse normal form of a Latin spelling under which the common ways of
// typing one word meet: lower case letters only; an h after a consonant
// dropped (ch kept apart as its own letter); c before e, i, y -> s, other
// c and q -> k; a final ge -> j; w -> v; f -> p; x -> ks; d -> t; every
// vowel -> a (vowels are what people vary most: length, and a, e or o for
// the same sound); a run of one letter -> one letter; and the vowels at the
// end dropped. Never empty for a text that has a letter.
std::string phonetic_key(std::string_view latin);

// One way of typing one piece of a word, with its cost in bits (how much
// rarer it is than the piece's likeliest spelling).
struct Alternative {
    std::string pattern;
    float bits = 0;
    bool derived = false;  // made by a spelling rule (no typo is looked for in it)
};
using Unit = std::vector<Alternative>;

// A table of spelling rules: rewrites of a piece's spelling that people
// make beyond what the scheme lists, each with its cost in bits.
struct SpellingRule {
    const char *from;
    const char *to;
    float bits;
};
const std::vector<SpellingRule> &spelling_rules();

// The alternatives of a piece followed by every variant that one rule (or
// the doubling or undoubling of a consonant letter) makes of one of them,
// cheapest cost kept per pattern.
Unit expand_unit(const Unit &unit);

// A piece's alternatives grouped by their first letter, so that an
// alignment tries only those that can match what was typed there.
struct IndexedUnit {
    Unit alternatives;       // sorted by first letter
    uint16_t first[28] = {};  // group g is alternatives[first[g], first[g + 1])
    static constexpr int kGroups = 27;  // a..z, then every other first byte
    std::vector<uint32_t> own;  // the alternatives no rule made, in order: those a typo is looked for in

    explicit IndexedUnit(Unit unit);
    static int group(char c) { return c >= 'a' && c <= 'z' ? c - 'a' : 26; }
};

// Costs (in bits) of what the alignment allows besides the alternatives.
struct AlignmentCosts {
    float extra_aspirate = 1.5f;  // an h typed after a consonant the word spells without
    float extra_double = 1.5f;    // a letter typed twice
    float typo = 5.0f;            // one letter wrong, missing, extra or swapped
    float completion = 4.0f;      // the word goes on past what was typed
};

// How well `typed` (lower case) spells a word given as its pieces.
struct Alignment {
    float bits = 0;         // spelling cost
    bool complete = false;  // the whole word was typed (not only a prefix of it)
    bool found = false;     // some alignment exists
};

// The cheapest alignment of `typed` against the pieces `units[0..count)`:
// every piece typed by one of its alternatives, or by one with a typo (when
// `allow_typos`); the typed text may stop inside the word (a completion).
// Only alignments costing at most `bound` are wanted: costlier partial
// alignments are not extended, and a costlier result is not found. Every
// cost is a whole number of quarter bits, so the sums are exact and the
// bound cuts nothing a caller would keep.
Alignment align(std::string_view typed, const IndexedUnit *const *units, size_t count, bool allow_typos,
                const AlignmentCosts &costs = AlignmentCosts(),
                float bound = std::numeric_limits<float>::infinity());

// Quarter bits in a byte, for the file.
inline uint8_t quantize_bits(float bits) {
    float quarters = bits * 4.0f + 0.5f;
    if (quarters < 0) return 0;
    if (quarters > 255) return 255;
    return static_cast<uint8_t>(quarters);
}
inline float bits_of(uint8_t quarters) { return quarters / 4.0f; }

}  // namespace tesro::lexicon
