// The phonetic key, the spelling rules and the alignment of typed text with
// a word's pieces.
#include "lexicon/spelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tesro::lexicon {
namespace {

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
    Unit unit = expand_unit({{"ttee", 0.5f}});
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
    EXPECT_FLOAT_EQ(align("makhkal", pieces, 2, false).bits, costs.extra_aspirate);
    EXPECT_FLOAT_EQ(align("makkkal", pieces, 2, false).bits, costs.extra_double);
    EXPECT_FALSE(align("makxkal", pieces, 2, false).found);
}

}  // namespace
}  // namespace tesro::lexicon
