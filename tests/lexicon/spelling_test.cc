// The phonetic key, the spelling rules and the alignment of typed text with
// a word's pieces.
#include "lexicon/spelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace tesro::lexicon {
namespace {

// Checks the steps that match typed text to a word: the phonetic key on which different spellings
// meet, the rule variants expand_unit adds to a piece, and the cost align gives to typed text
// against a row of pieces. Costs are in bits, and lower is better. Hand-worked cases fix the
// single costs; the last test then compares align with plain_align, a full-table version, over
// every prefix of its inputs.
TEST(PhoneticKeyTest, CommonWaysOfTypingOneWordMeet) {
    struct Case {
        const char *a;
        const char *b;
    };
    const Case same[] = {
        {"Malayalam", "malayaalam"},  // case, vowel length
        {"veedu", "veed"},            // a final vowel
        {"kutti", "kuti"},            // a doubled letter
        {"thala", "tala"},            // an aspirate h
        {"sheri", "shari"},           // the vowel of an unstressed syllable
        {"cinema", "sinima"},         // c before i or e
        {"college", "kolej"},         // a final ge
        {"photo", "potto"},           // f-like ph, o for u
        {"wifi", "vifi"},
    };
    for (const Case &c : same) EXPECT_EQ(phonetic_key(c.a), phonetic_key(c.b)) << c.a << " / " << c.b;
    EXPECT_NE(phonetic_key("kala"), phonetic_key("mala"));
    EXPECT_NE(phonetic_key("chaya"), phonetic_key("kaya"));  // ch is not k
    EXPECT_EQ(phonetic_key("-~_"), "");
    EXPECT_EQ(phonetic_key("aa"), "a");  // never empty for a text with a letter
}

TEST(ExpandUnitTest, RuleVariantsCostTheRuleMoreThanTheirSpelling) {
    // Each variant adds its rule's price to the 0.5 bits of the base spelling: 0.5 + 1.5 = 2.0 for
    // tee, 0.5 + 1 = 1.5 for tti, 0.5 + 2 = 2.5 for tthee.
    Unit unit = expand_unit({{"ttee", 0.5f}});
    // Gives -1 for a pattern the unit does not hold, which can't be mistaken for one of the costs
    // expected here.
    auto bits = [&](const char *pattern) {
        auto found = std::find_if(unit.begin(), unit.end(), [&](const Alternative &a) { return a.pattern == pattern; });
        return found == unit.end() ? -1.0f : found->bits;
    };
    EXPECT_FLOAT_EQ(bits("ttee"), 0.5f);
    EXPECT_FLOAT_EQ(bits("tee"), 2.0f);   // a doubled consonant typed single
    EXPECT_FLOAT_EQ(bits("tti"), 1.5f);   // ee typed as i
    EXPECT_FLOAT_EQ(bits("tthee"), 2.5f); // an aspirate h added
    EXPECT_FLOAT_EQ(bits("ti"), -1.0f);   // one rule at a time
}

// Gives each test the same two-piece word. pieces_ holds the addresses of the fixture's own units,
// and the count of 2 passed in run has to match its length.
class AlignTest : public ::testing::Test {
protected:
    // കുട്ടി as two pieces: ku (or koo at 3 bits), tti (or ti at 2 bits).
    IndexedUnit ku_{{{"ku", 0}, {"koo", 3}}};
    IndexedUnit tti_{{{"tti", 0}, {"ti", 2}}};
    const IndexedUnit *pieces_[2] = {&ku_, &tti_};

    Alignment run(const char *typed, bool typos = false) { return align(typed, pieces_, 2, typos); }
};

TEST_F(AlignTest, CostsFollowTheAlternativesTyped) {
    struct Case {
        const char *typed;
        bool typos;
        bool found;
        bool complete;
        float bits;
    };
    const AlignmentCosts costs;
    // kooti takes the dearer alternative in both pieces, 3 + 2 = 5. In ukttu the slips are uk for
    // ku and ttu for tti. Where found is false, the loop does not compare the last two values.
    const Case cases[] = {
        {"kutti", false, true, true, 0},
        {"kooti", false, true, true, 5},
        {"kut", false, true, false, costs.completion},   // stops inside a piece
        {"ku", false, true, false, costs.completion},    // stops between pieces
        {"kitti", false, false, false, 0},                // a slip needs typos allowed
        {"kitti", true, true, true, costs.typo},          // one letter wrong
        {"ktti", true, true, true, costs.typo},           // one letter missing
        {"kuztti", true, true, true, costs.typo},         // one letter extra
        {"ukttu", true, true, true, 2 * costs.typo},      // two slips, each at its own cost
        {"", false, false, false, 0},
    };
    for (const Case &c : cases) {
        Alignment result = run(c.typed, c.typos);
        SCOPED_TRACE(std::string(c.typed) + (c.typos ? " (typos)" : ""));
        EXPECT_EQ(result.found, c.found);
        if (!c.found) continue;
        EXPECT_EQ(result.complete, c.complete);
        EXPECT_FLOAT_EQ(result.bits, c.bits);
    }
}

TEST_F(AlignTest, SwappedNeighboursAreOneTypo) {
    Alignment swapped = run("uktti", true);
    ASSERT_TRUE(swapped.found);
    EXPECT_FLOAT_EQ(swapped.bits, AlignmentCosts().typo);
}

TEST(AlignBetweenPiecesTest, AnExtraAspirateOrDoubledLetterIsCheap) {
    IndexedUnit mak{{{"mak", 0}}};
    IndexedUnit kal{{{"kal", 0}}};
    const IndexedUnit *pieces[] = {&mak, &kal};
    const AlignmentCosts costs;
    // The odd letter falls between the two pieces. In makhkal the h follows a consonant, and in
    // makkkal a k repeats the letter before it; x does neither, so with typos off there is no
    // alignment.
    EXPECT_FLOAT_EQ(align("makhkal", pieces, 2, false).bits, costs.extra_aspirate);
    EXPECT_FLOAT_EQ(align("makkkal", pieces, 2, false).bits, costs.extra_double);
    EXPECT_FALSE(align("makxkal", pieces, 2, false).found);
}

// The alignment written plainly: every cell of the table worked, no bound.
// The one in use cuts work that cannot change its answer; the two must agree.
Alignment plain_align(std::string_view typed, const IndexedUnit *const *units, size_t count, bool allow_typos) {
    const AlignmentCosts costs;
    const float inf = std::numeric_limits<float>::infinity();
    const size_t n = typed.size();
    // at[j][i] is the least cost of using up the first j pieces and the first i typed letters;
    // infinity marks a state not reached. The cost of a whole word ends up in at[count][n].
    std::vector<std::vector<float>> at(count + 1, std::vector<float>(n + 1, inf));
    at[0][0] = 0;
    float partial = inf;
    auto relax = [](float &slot, float value) { slot = std::min(slot, value); };
    auto consonant = [](char c) { return c >= 'a' && c <= 'z' && std::string_view("aeiou").find(c) == std::string_view::npos; };
    for (size_t j = 0; j <= count; ++j) {
        // Each step leads to a later letter in the same row or to the next row, so a cell has its
        // final cost by the time it is read.
        for (size_t i = 0; i <= n; ++i) {
            const float here = at[j][i];
            if (here == inf) continue;
            // Dropping an extra letter stays on the same piece. It comes before the check for the
            // last row so that letters after the last piece can be dropped too, like the final a
            // of thalamuraa.
            if (i < n) {
                float extra = inf;
                if (i > 0 && typed[i] == 'h' && consonant(typed[i - 1])) extra = costs.extra_aspirate;
                else if (i > 0 && typed[i] == typed[i - 1]) extra = costs.extra_double;
                else if (allow_typos) extra = costs.typo;
                relax(at[j][i + 1], here + extra);
            }
            if (j == count) continue;
            if (i == n) {
                // Without j > 0, empty input would count as the start of a word.
                if (j > 0) relax(partial, here);
                continue;
            }
            const std::string_view rest = typed.substr(i);
            for (const Alternative &alternative : units[j]->alternatives) {
                const std::string &pattern = alternative.pattern;
                // With the pattern tti, the rest ttikal moves on to the next piece, while the rest
                // tt has only begun the pattern and can end there as a completion.
                const bool typed_here = rest.substr(0, pattern.size()) == pattern;
                const bool begun = pattern.size() > rest.size() && pattern.compare(0, rest.size(), rest) == 0;
                if (typed_here) relax(at[j + 1][i + pattern.size()], here + alternative.bits);
                if (begun) relax(partial, here + alternative.bits);
                // A slip is tried only on an alternative not marked derived, and only where the
                // pattern does not already fit.
                if (!allow_typos || alternative.derived || typed_here || begun) continue;
                const float slip = here + alternative.bits + costs.typo;
                // One letter wrong, two neighbours swapped, one missing or one extra.
                for (size_t length : {pattern.size(), pattern.size() - 1, pattern.size() + 1}) {
                    // For a one-letter pattern the shorter length is 0; a slip has to use at least
                    // one typed letter.
                    if (length > rest.size() || (length == 0)) continue;
                    const std::string_view got = rest.substr(0, length);
                    bool one_slip = false;
                    if (length == pattern.size()) {
                        // The scan needs no end check: the lengths are equal and typed_here is
                        // false, so some letter differs.
                        size_t d = 0;
                        while (got[d] == pattern[d]) ++d;
                        // d is the first difference. Either everything after it agrees, which is
                        // one wrong letter, or the letters at d and d + 1 are crossed: uk against
                        // ku gives d = 0, a crosswise match and nothing left over.
                        one_slip = got.substr(d + 1) == std::string_view(pattern).substr(d + 1) ||
                                   (d + 1 < length && got[d] == pattern[d + 1] && got[d + 1] == pattern[d] &&
                                    got.substr(d + 2) == std::string_view(pattern).substr(d + 2));
                    } else if (length + 1 == pattern.size()) {
                        if (pattern.size() < 2) continue;
                        // A letter is missing when erasing one from the pattern gives the typed
                        // text: ku without its u is k. The branch below erases from the typed text
                        // instead, so kuz without z is ku.
                        for (size_t d = 0; d < pattern.size() && !one_slip; ++d)
                            one_slip = std::string(pattern).erase(d, 1) == got;
                    } else {
                        for (size_t d = 0; d < length && !one_slip; ++d)
                            one_slip = std::string(got).erase(d, 1) == pattern;
                    }
                    if (one_slip) relax(at[j + 1][i + length], slip);
                }
            }
        }
    }
    Alignment result;
    const float whole = at[count][n];
    const float part = partial + costs.completion;
    // On a tie the whole word wins over the completion. If neither was reached, the default-built
    // Alignment is returned as it is.
    if (whole <= part && whole != inf) result = {whole, true, true};
    else if (part != inf) result = {part, false, true};
    return result;
}

TEST(AlignAgreesWithThePlainTableTest, OnEveryPrefixOfATableOfInputs) {
    // കുട്ടികൾ and തലമുറ as pieces with their rule variants, as the lexicon
    // holds them.
    const IndexedUnit ku(expand_unit({{"ku", 0}, {"koo", 3}}));
    const IndexedUnit tti(expand_unit({{"tti", 0}, {"ti", 2}, {"tty", 2.5f}}));
    const IndexedUnit kal(expand_unit({{"kal", 0}, {"kaL", 1}, {"cal", 3}}));
    const IndexedUnit tha(expand_unit({{"tha", 0}, {"ta", 1.5f}}));
    const IndexedUnit la(expand_unit({{"la", 0}}));
    const IndexedUnit mu(expand_unit({{"mu", 0}, {"moo", 2}}));
    const IndexedUnit ra(expand_unit({{"ra", 0}, {"rra", 2.5f}}));
    const IndexedUnit *kuttikal[] = {&ku, &tti, &kal};
    const IndexedUnit *thalamura[] = {&tha, &la, &mu, &ra};
    const char *inputs[] = {"kuttikal", "kootykal", "kuttikkal", "kutikaal", "kytticl", "ukttikal", "kuttihkal",
                            "thalamura", "talamoora", "thalammura", "thlaamura", "tahlamura", "thalamuraa", "xyz"};
    struct Word {
        const IndexedUnit *const *units;
        size_t count;
    };
    const Word words[] = {{kuttikal, 3}, {thalamura, 4}};
    for (const char *input : inputs) {
        const std::string typed = input;
        for (size_t length = 1; length <= typed.size(); ++length) {
            const std::string prefix = typed.substr(0, length);
            for (const Word &word : words) {
                for (bool typos : {false, true}) {
                    SCOPED_TRACE(prefix + (typos ? " (typos)" : ""));
                    const Alignment expected = plain_align(prefix, word.units, word.count, typos);
                    const Alignment got = align(prefix, word.units, word.count, typos);
                    ASSERT_EQ(got.found, expected.found);
                    if (!expected.found) continue;
                    EXPECT_EQ(got.complete, expected.complete);
                    // This asks for exact equality with no float tolerance, so a change in align
                    // that adds the same costs in another order could fail here through rounding
                    // alone.
                    EXPECT_EQ(got.bits, expected.bits);
                    // A bound keeps exactly the alignments that cost no more.
                    for (float bound : {0.0f, 4.0f, 5.5f, 9.0f}) {
                        const Alignment bounded = align(prefix, word.units, word.count, typos, AlignmentCosts(), bound);
                        // The bound is inclusive: an alignment costing exactly 4 bits is still
                        // found under a bound of 4.
                        EXPECT_EQ(bounded.found, expected.bits <= bound) << bound;
                        if (bounded.found) {
                            EXPECT_EQ(bounded.bits, expected.bits) << bound;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tesro::lexicon
