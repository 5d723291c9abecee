/*
 * Reduces typed Latin to a coarse key and scores it against the spellings of a word. Scoring
 * starts from a unit of listed alternatives, which expand_unit widens by one rewriting step and
 * IndexedUnit then sorts into first-letter groups. align walks such units in a table of typed
 * position against piece, adding bits for extra letters, typos or an unfinished word. The units
 * must be indexed before align is called, and it only reads them.
 */
#include "lexicon/spelling.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tesro::lexicon {

namespace {

bool is_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool is_consonant(char c) { return is_letter(c) && !is_vowel(c); }

char fold(char c) {
    switch (c) {
    case 'c': case 'q': return 'k';
    case 'w': return 'v';
    case 'f': return 'p';
    case 'd': return 't';
    case 'e': case 'i': case 'o': case 'u': return 'a';
    default: return c;
    }
}

}  // namespace

// Works in three passes: keep the lower-cased letters, fold sounds, then squeeze runs and trim the
// end. "College" folds to "kallaja", squeezes to "kalaja" and is trimmed to "kalaj".
std::string phonetic_key(std::string_view latin) {
    std::string letters;
    letters.reserve(latin.size());
    for (char c : latin) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (is_letter(c)) letters.push_back(c);
    }
    std::string folded;
    folded.reserve(letters.size() + 2);
    for (size_t i = 0; i < letters.size(); ++i) {
        char c = letters[i];
        // Has to come before the c and h cases, which would reduce ch to k. The capital cannot
        // clash with a typed letter, as those are lower case by now.
        if (c == 'c' && i + 1 < letters.size() && letters[i + 1] == 'h') {
            folded.push_back('C');  // ch: its own sound, not k
            ++i;
            continue;
        }
        // Tests the typed letters, not the folded ones: in "chhota" the second h follows an h and
        // is dropped, which gives "Cat".
        if (c == 'h' && i > 0 && is_consonant(letters[i - 1])) continue;
        if (c == 'x') {
            folded += "ks";
            continue;
        }
        const char next = i + 1 < letters.size() ? letters[i + 1] : '\0';
        if (c == 'c' && (next == 'e' || next == 'i' || next == 'y')) {
            folded.push_back('s');  // as English spells s: cinema, city
            continue;
        }
        if (c == 'g' && next == 'e' && i + 2 == letters.size()) {
            folded.push_back('j');  // as English spells a final j: college, message
            continue;
        }
        folded.push_back(fold(c));
    }
    std::string key;
    key.reserve(folded.size());
    // Squeezing after folding also merges different letters of one sound: "ck" becomes "kk" and
    // then "k".
    for (char c : folded) {
        if (key.empty() || key.back() != c) key.push_back(c);
    }
    // One letter is kept, so a text of vowels alone such as "aai" has the key "a".
    size_t end = key.size();
    while (end > 1 && (key[end - 1] == 'a' || key[end - 1] == 'y')) --end;
    key.resize(end);
    return key;
}

const std::vector<SpellingRule> &spelling_rules() {
    // Costs in bits: 1 is "half as often as the spelling it rewrites".
    static const std::vector<SpellingRule> rules = {
        // Vowel length dropped or added.
        {"aa", "a", 1.5f}, {"ee", "i", 1.0f}, {"ee", "e", 1.5f}, {"ii", "i", 1.0f},
        {"oo", "u", 1.0f}, {"oo", "o", 1.5f}, {"uu", "u", 1.0f}, {"ae", "e", 1.0f},
        {"a", "aa", 2.0f}, {"i", "ee", 1.5f}, {"i", "e", 2.0f}, {"e", "a", 2.5f},
        {"u", "oo", 1.5f}, {"o", "oo", 2.0f}, {"e", "ee", 2.0f}, {"ai", "ei", 2.0f},
        {"i", "y", 2.0f}, {"u", "", 3.0f},
        // The short a as English spells it (bus, sheri, comedy).
        {"a", "e", 2.0f}, {"a", "u", 2.0f}, {"a", "o", 2.0f},
        // An aspirate h dropped or added.
        {"th", "t", 1.5f}, {"dh", "d", 1.5f}, {"kh", "k", 1.5f}, {"gh", "g", 1.5f},
        {"ph", "p", 2.0f}, {"bh", "b", 1.5f}, {"jh", "j", 1.5f}, {"sh", "s", 1.5f},
        {"zh", "z", 1.0f}, {"chh", "ch", 1.0f},
        {"t", "th", 2.0f}, {"d", "dh", 2.0f}, {"k", "kh", 2.5f}, {"g", "gh", 2.5f},
        {"p", "ph", 2.5f}, {"b", "bh", 2.5f}, {"s", "sh", 2.0f},
        // Letters that sound alike.
        {"k", "c", 1.5f}, {"k", "q", 3.0f}, {"ch", "c", 2.0f}, {"v", "w", 1.0f},
        {"ph", "f", 0.5f}, {"f", "ph", 1.0f}, {"j", "z", 2.5f}, {"z", "j", 2.5f},
        {"s", "c", 3.0f}, {"ks", "x", 1.5f}, {"t", "d", 2.5f}, {"d", "t", 2.5f},
        {"n", "m", 3.0f}, {"m", "n", 3.0f}, {"r", "", 3.0f},
        // English spellings of j: a final ge (college, message), g before e, i.
        {"j", "ge", 1.0f}, {"j", "g", 2.0f},
    };
    return rules;
}

namespace {

constexpr float kDoubleToSingle = 1.5f;
constexpr float kSingleToDouble = 2.0f;

// When the pattern is already present only its cost may fall; its derived flag stays, so typos are
// still looked for in a listed alternative. An empty pattern, which the rule dropping u makes of
// "u", is refused.
void add_alternative(Unit &unit, std::string pattern, float bits) {
    if (pattern.empty()) return;
    for (Alternative &known : unit) {
        if (known.pattern == pattern) {
            known.bits = std::min(known.bits, bits);
            return;
        }
    }
    unit.push_back({std::move(pattern), bits, true});
}

}  // namespace

// Reads the original unit and writes to a copy, so no variant is rewritten a second time. From "k"
// at 0 bits come "c" at 1.5, "kh" at 2.5, "q" at 3 and the doubled "kk" at 2.
Unit expand_unit(const Unit &unit) {
    Unit expanded = unit;
    for (const Alternative &alternative : unit) {
        const std::string &pattern = alternative.pattern;
        for (const SpellingRule &rule : spelling_rules()) {
            const size_t length = std::strlen(rule.from);
            // Each variant changes one occurrence: for the rule a to e, "papa" gives "pepa" and
            // "pape" but not "pepe".
            for (size_t at = pattern.find(rule.from); at != std::string::npos; at = pattern.find(rule.from, at + 1)) {
                std::string variant = pattern.substr(0, at) + rule.to + pattern.substr(at + length);
                add_alternative(expanded, std::move(variant), alternative.bits + rule.bits);
            }
        }
        for (size_t at = 0; at < pattern.size(); ++at) {
            if (!is_consonant(pattern[at])) continue;
            // A run is only shortened and a single letter only doubled: "patta" gives "pata" but
            // never a triple t, while "pata" gives "patta" and "ppata".
            if (at + 1 < pattern.size() && pattern[at + 1] == pattern[at]) {
                add_alternative(expanded, pattern.substr(0, at) + pattern.substr(at + 1),
                                alternative.bits + kDoubleToSingle);
            } else if (at == 0 || pattern[at - 1] != pattern[at]) {
                add_alternative(expanded, pattern.substr(0, at + 1) + pattern.substr(at),
                                alternative.bits + kSingleToDouble);
            }
        }
    }
    return expanded;
}

// The stable sort keeps the unit's order within a letter. For "k", "kh" and "c" the list becomes
// c, k, kh, so group 2 is [0, 1) and group 10 is [1, 3).
IndexedUnit::IndexedUnit(Unit unit) : alternatives(std::move(unit)) {
    std::stable_sort(alternatives.begin(), alternatives.end(), [](const Alternative &a, const Alternative &b) {
        return group(a.pattern[0]) < group(b.pattern[0]);
    });
    // Positions are held as uint16_t, so the list is cut to what they can express. Being sorted by
    // now, it loses entries from its last groups.
    if (alternatives.size() > UINT16_MAX) alternatives.resize(UINT16_MAX);
    size_t at = 0;
    for (int g = 0; g <= kGroups; ++g) {
        first[g] = static_cast<uint16_t>(at);
        while (g < kGroups && at < alternatives.size() && group(alternatives[at].pattern[0]) == g) ++at;
    }
    for (size_t a = 0; a < alternatives.size(); ++a) {
        if (!alternatives[a].derived) own.push_back(static_cast<uint32_t>(a));
    }
}

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Whether `typed` is `pattern` with one letter left out.
bool same(const char *a, const char *b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Needs a pattern that is not empty and at least pattern.size() - 1 typed letters. For "kdal"
// against "kadal" the common start is "k", and the remaining "dal" equals the pattern from one
// letter further on.
bool one_missing(const char *typed, const std::string &pattern) {
    const size_t length = pattern.size() - 1;
    size_t i = 0;
    while (i < length && typed[i] == pattern[i]) ++i;
    return std::memcmp(typed + i, pattern.data() + i + 1, length - i) == 0;
}

// Whether `typed` (one letter longer) is `pattern` with one letter added.
bool one_extra(const char *typed, const std::string &pattern) {
    const size_t length = pattern.size();
    size_t i = 0;
    while (i < length && typed[i] == pattern[i]) ++i;
    return std::memcmp(typed + i + 1, pattern.data() + i, length - i) == 0;
}

// Whether `typed` (as long) differs from `pattern` by one letter or by two
// neighbours swapped.
bool one_wrong_or_swapped(const char *typed, const std::string &pattern) {
    const size_t length = pattern.size();
    size_t i = 0;
    while (i < length && typed[i] == pattern[i]) ++i;
    // Equal texts are no typo. Leaving here also keeps length - i - 1 below from wrapping around,
    // since size_t has no negative values.
    if (i == length) return false;
    if (std::memcmp(typed + i + 1, pattern.data() + i + 1, length - i - 1) == 0) return true;
    return i + 1 < length && typed[i] == pattern[i + 1] && typed[i + 1] == pattern[i] &&
           std::memcmp(typed + i + 2, pattern.data() + i + 2, length - i - 2) == 0;
}

inline void relax(float &slot, float value) {
    if (value < slot) slot = value;
}

}  // namespace

// Cell at(i, j) is the cheapest way to spend the first i letters on the first j pieces. A piece
// leads to row j + 1 and an extra letter to the right within a row, so going up in j and then i
// reaches a cell only after everything that can lower it.
Alignment align(std::string_view typed, const IndexedUnit *const *units, size_t count, bool allow_typos,
                const AlignmentCosts &costs, float bound) {
    const size_t n = typed.size();
    const size_t width = n + 1;
    // Row j holds the costs of typing text[0, i) by the first j pieces. A
    // row is only reached from the one before it, so each is cleared just
    // before the row above it is worked, and the work stops at the first
    // row that nothing reaches.
    thread_local std::vector<float> table;
    if (table.size() < width * (count + 1)) table.resize(width * (count + 1));
    auto at = [&](size_t i, size_t j) -> float & { return table[j * width + i]; };
    std::fill_n(table.begin(), width, kInfinity);
    at(0, 0) = 0;
    float partial = kInfinity;  // typed text ends inside the word
    const char *text = typed.data();
    bool stopped = false;

    for (size_t j = 0; j <= count; ++j) {
        if (j < count) std::fill_n(table.begin() + static_cast<std::ptrdiff_t>((j + 1) * width), width, kInfinity);
        bool reached = false;
        for (size_t i = 0; i <= n; ++i) {
            const float here = at(i, j);
            if (here == kInfinity || here > bound) continue;
            reached = true;
            if (i < n) {
                // A letter the word does not spell.
                const char c = text[i];
                float extra = kInfinity;
                // The h test comes first, so an h after another h is charged as an aspirate. A
                // first letter has nothing before it and can be extra only as a typo.
                if (i > 0 && c == 'h' && is_consonant(text[i - 1])) extra = costs.extra_aspirate;
                else if (i > 0 && c == text[i - 1]) extra = costs.extra_double;
                else if (allow_typos) extra = costs.typo;
                if (extra != kInfinity) relax(at(i + 1, j), here + extra);
            }
            if (j == count) continue;
            if (i == n) {
                // Without the test on j, an empty text or one made of extra letters alone would
                // count as the start of the word.
                if (j > 0) relax(partial, here);
                continue;
            }
            const size_t rest = n - i;
            const IndexedUnit &unit = *units[j];
            const int g = IndexedUnit::group(text[i]);
            for (size_t a = unit.first[g]; a < unit.first[g + 1]; ++a) {
                const Alternative &alternative = unit.alternatives[a];
                const std::string &pattern = alternative.pattern;
                const size_t length = pattern.size();
                if (length <= rest) {
                    if (same(text + i, pattern.data(), length)) relax(at(i + length, j + 1), here + alternative.bits);
                } else if (same(text + i, pattern.data(), rest)) {
                    relax(partial, here + alternative.bits);
                }
            }
            if (!allow_typos) continue;
            for (uint32_t a : unit.own) {
                const Alternative &alternative = unit.alternatives[a];
                const std::string &pattern = alternative.pattern;
                const size_t length = pattern.size();
                // Exact matches and matching starts were handled above without the typo cost, so
                // they are left out here.
                if (length <= rest && same(text + i, pattern.data(), length)) continue;
                if (length > rest && same(text + i, pattern.data(), rest)) continue;
                const float slip = here + alternative.bits + costs.typo;
                if (length <= rest && one_wrong_or_swapped(text + i, pattern)) relax(at(i + length, j + 1), slip);
                if (length >= 2 && length - 1 <= rest && one_missing(text + i, pattern))
                    relax(at(i + length - 1, j + 1), slip);
                if (length + 1 <= rest && one_extra(text + i, pattern)) relax(at(i + length + 1, j + 1), slip);
            }
        }
        if (!reached) {
            stopped = true;
            break;
        }
    }
    Alignment result;
    // After an early stop the last row may still hold values of an earlier call, as the table is
    // kept between calls, so it must not be read.
    const float whole = stopped ? kInfinity : at(n, count);
    const float part = partial + costs.completion;
    // A tie goes to the whole word. With the default completion cost a partial of 0 bits counts as
    // 4, so a whole word at 3 wins and one at 5 loses. An absent partial stays infinite after the
    // addition.
    if (whole <= part && whole != kInfinity && whole <= bound) {
        result.bits = whole;
        result.complete = true;
        result.found = true;
    } else if (part != kInfinity && part <= bound) {
        result.bits = part;
        result.found = true;
    }
    return result;
}

}  // namespace tesro::lexicon
