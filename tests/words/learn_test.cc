#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "words/learn.h"
#include "learn_fixture.h"
#include "scheme/scheme_store.h"

namespace tesro::testing {
namespace {

using Rows = std::vector<std::string>;

TEST(LearnTest, LearnedWordComesFirstForEachOfItsPatterns) {
    LearningScheme scheme;
    scheme.learn("കലി");
    // Every combination's full pattern is learned: ക by k, c or q, ി by ee or i.
    EXPECT_EQ(scheme.links("കലി"), (Rows{"clee|1", "cli|1", "klee|1", "kli|1", "qlee|1", "qli|1"}));
    for (const char *pattern : {"kli", "cli", "qlee"}) {
        std::vector<std::string> candidates = scheme.candidates(pattern);
        ASSERT_FALSE(candidates.empty()) << pattern;
        EXPECT_EQ(candidates.front(), "കലി") << pattern;
    }
}

TEST(LearnTest, PrefixesAreStoredAsUnlearnedWords) {
    LearningScheme scheme;
    scheme.learn("കലിപ");
    EXPECT_EQ(scheme.words(), (Rows{"കല|1", "കലി|1", "കലിപ|1"}));
    EXPECT_EQ(scheme.links("കല"), (Rows{"cl|0", "kl|0", "ql|0"}));
    EXPECT_EQ(scheme.links("കലി"), (Rows{"clee|0", "cli|0", "klee|0", "kli|0", "qlee|0", "qli|0"}));
    corpus_details *details = nullptr;
    ASSERT_EQ(tesro_get_corpus_details(scheme.handle(), &details), TESRO_SUCCESS);
    EXPECT_EQ(details->learned_words_count, 1);
}

TEST(LearnTest, PrefixThatRendersToAnUnstoredWordGetsNoLink) {
    // x produces ക as its second value but renders as ഗ: the prefix of the
    // combination that takes it renders a text that was never stored.
    LearningScheme scheme({{"x", "ഗ", "ക"}});
    scheme.learn("ലകപ");
    EXPECT_EQ(scheme.links("ലക"), (Rows{"lc|0", "lk|0", "lq|0"}));
    EXPECT_EQ(scheme.rows("select count(*) from patterns_content where word_id not in (select id from words)"),
              Rows{"0"});
    Rows learned = scheme.links("ലകപ");
    EXPECT_NE(std::find(learned.begin(), learned.end(), "lxp|1"), learned.end());
}

TEST(LearnTest, LearningTwiceRaisesConfidenceWithoutDuplicateLinks) {
    LearningScheme scheme;
    scheme.learn("കലിപ");
    Rows links = scheme.rows("select pattern, word_id, learned from patterns_content order by 1, 2");
    scheme.learn("കലിപ");
    EXPECT_EQ(scheme.words(), (Rows{"കല|2", "കലി|2", "കലിപ|2"}));
    EXPECT_EQ(scheme.rows("select pattern, word_id, learned from patterns_content order by 1, 2"), links);
}

TEST(LearnTest, WordLearnedAfterItWasAPrefixKeepsItsLinksAndGainsLearnedOnes) {
    LearningScheme scheme;
    scheme.learn("കലിപ");
    scheme.learn("കലി");
    EXPECT_EQ(scheme.links("കലി"), (Rows{"clee|1", "cli|1", "klee|1", "kli|1", "qlee|1", "qli|1"}));
    EXPECT_EQ(scheme.words(), (Rows{"കല|2", "കലി|2", "കലിപ|1"}));
}

TEST(LearnTest, RefusedWordsChangeNothing) {
    struct Case {
        const char *word;
        int status;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"\xC3", TESRO_ERROR, "Incorrect encoding. Expected UTF-8 string"},
        {"ക", TESRO_ERROR, "Nothing to learn from 'ക'"},
        {".,;", TESRO_ERROR, "Nothing to learn from ''"},
        {"ഇഉ", TESRO_ERROR, "Word contains only vowels. Nothing to learn from 'ഇഉ'"},
        {"കxല", TESRO_ERROR, "Can't process 'x'. One or more characters in 'കxല' are not known"},
        {"കലലലല", TESRO_ERROR, "'കലലലല' looks incorrect. Not learning anything"},
        {"", TESRO_ARGS_ERROR, "Nothing to learn: the word is empty"},
        {nullptr, TESRO_ARGS_ERROR, ""},
    };
    LearningScheme scheme;
    for (const Case &c : cases) {
        const char *name = c.word != nullptr ? c.word : "(null)";
        set_last_error(scheme.handle(), nullptr);
        EXPECT_EQ(tesro_learn(scheme.handle(), c.word), c.status) << name;
        EXPECT_STREQ(tesro_get_last_error(scheme.handle()), c.message) << name;
        EXPECT_EQ(scheme.rows("select count(*) from words"), Rows{"0"}) << name;
        EXPECT_EQ(scheme.rows("select count(*) from patterns_content"), Rows{"0"}) << name;
    }
    // Every prefix of a word is stored, so words beyond the longest a
    // language has are refused.
    std::string longest;
    for (int i = 0; i < 64; ++i) longest += "കല";
    EXPECT_EQ(tesro_learn(scheme.handle(), (longest + "മ").c_str()), TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(scheme.handle()), "Word of 129 characters is too long to learn (at most 128)");
    EXPECT_EQ(scheme.rows("select count(*) from words"), Rows{"0"});
    scheme.learn(longest.c_str());
    EXPECT_EQ(scheme.rows("select count(*) from words"), Rows{"127"});

    // A run of four equal tokens is only refused at the end of the word.
    scheme.learn("കലലലലമ");
}

TEST(LearnTest, LearningNeedsASuggestionsFile) {
    TempDir dir;
    tesro_handle *handle = open_scheme(dir.file("scheme.tsf"));
    create_tokens(handle, learning_tokens());
    EXPECT_EQ(tesro_learn(handle, "കലി"), TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(handle), "'words' store is not enabled.");
    EXPECT_EQ(tesro_learn(nullptr, "കലി"), TESRO_ARGS_ERROR);
    tesro_destroy(handle);
}

TEST(LearnTest, WordIsStoredCleaned) {
    LearningScheme scheme;
    scheme.learn(",കലി.,");
    scheme.learn("\"മല\"");
    EXPECT_EQ(scheme.words(), (Rows{"കല|1", "കലി|1", "മല|1"}));
}

// Looking up and forgetting a word clean it the way learning does, so the
// text that was learned is the text that is known and can be forgotten.
TEST(LearnTest, KnownAndForgetCleanTheWordLikeLearning) {
    LearningScheme scheme;
    scheme.learn("കലി.");
    scheme.learn("മല");
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), "കലി."), 1);
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), ",കലി"), 1);
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), "..."), 0);
    ASSERT_EQ(tesro_delete_word(scheme.handle(), "\"കലി.\""), TESRO_SUCCESS);
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), "കലി"), 0);
    EXPECT_EQ(scheme.words(), (Rows{"കല|1", "മല|1"}));
    EXPECT_EQ(tesro_delete_word(scheme.handle(), "..."), TESRO_SUCCESS);
    EXPECT_EQ(scheme.words(), (Rows{"കല|1", "മല|1"}));

    // A word stored uncleaned by an older release is still found as given.
    LearningScheme::exec(scheme.words_db(), "insert into words (word) values ('കട.')");
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), "കട."), 1);
    ASSERT_EQ(tesro_delete_word(scheme.handle(), "കട."), TESRO_SUCCESS);
    EXPECT_EQ(scheme.rows("select count(*) from words where word = 'കട.'"), Rows{"0"});
}

TEST(LearnTest, StemsAreLearnedWithTheirPatterns) {
    LearningScheme scheme;
    scheme.learn("കലിന");
    // The rule turns the final ന into ട: the stem is new, so its confidence
    // is 0; its prefixes are those of the word and gain one each.
    EXPECT_EQ(scheme.words(), (Rows{"കല|2", "കലി|2", "കലിട|0", "കലിന|1"}));
    Rows stem_links = scheme.links("കലിട");
    EXPECT_NE(std::find(stem_links.begin(), stem_links.end(), "klit|1"), stem_links.end());
    EXPECT_NE(std::find(stem_links.begin(), stem_links.end(), "clitt|1"), stem_links.end());
    // After the syllable മ the rule does not apply.
    scheme.learn("കമന");
    EXPECT_EQ(scheme.rows("select count(*) from words where word = 'കമട'"), Rows{"0"});
}

TEST(LearnTest, UnlearnableStemIsSkipped) {
    LearningScheme scheme;
    // ലപ -> nothing leaves the stem ക, a single position, which cannot be learned.
    ASSERT_EQ(tesro_create_stemrule(scheme.handle(), "ലപ", ""), TESRO_SUCCESS);
    scheme.learn("കലപ");
    EXPECT_EQ(scheme.rows("select count(*) from words where word = 'ക'"), Rows{"0"});
    EXPECT_EQ(scheme.rows("select confidence from words where word = 'കലപ'"), Rows{"1"});
}

TEST(LearnTest, WordWithManyCombinationsIsReducedBeforeStoring) {
    LearningScheme scheme;
    // ക has 3 alternatives and ട 2: 108 combinations. Negative priorities go
    // position by position until at most 32 remain: q at the first ക, tt at
    // the first ട and q at the second ക, leaving 2 x 1 x 2 x 2 x 3 = 24.
    scheme.learn("കടകടക");
    Rows learned = scheme.rows(
        "select pattern from patterns_content where learned = 1 and word_id = "
        "(select id from words where word = 'കടകടക')");
    EXPECT_EQ(learned.size(), 24u);
    Rows kept = scheme.rows(
        "select count(*) from patterns_content where pattern in ('ktkttq', 'ctcttk') and learned = 1");
    EXPECT_EQ(kept, Rows{"2"});
    Rows dropped = scheme.rows(
        "select count(*) from patterns_content where pattern in ('qtktk', 'kttktk', 'ktqtk') and learned = 1");
    EXPECT_EQ(dropped, Rows{"0"});
}

TEST(LearnTest, FailingWriteRollsTheWholeWordBack) {
    LearningScheme scheme;
    setenv("TESRO_BUSY_TIMEOUT_MS", "0", 1);
    scheme.open_words(scheme.dir().file("locked.db"));
    unsetenv("TESRO_BUSY_TIMEOUT_MS");
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(scheme.dir().file("locked.db").c_str(), &other), SQLITE_OK);
    LearningScheme::exec(other, "BEGIN IMMEDIATE;");

    EXPECT_EQ(tesro_learn(scheme.handle(), "കലിപ"), TESRO_ERROR);
    EXPECT_EQ(std::string(tesro_get_last_error(scheme.handle())).rfind("Failed to learn word : ", 0), 0u)
        << tesro_get_last_error(scheme.handle());

    // Nothing was left open: once the lock is gone the word is learned.
    LearningScheme::exec(other, "ROLLBACK;");
    sqlite3_close(other);
    scheme.learn("കലിപ");
    EXPECT_EQ(scheme.words(), (Rows{"കല|1", "കലി|1", "കലിപ|1"}));
}

TEST(NormalizeWordTest, StripsSeparatorsAndRewritesOldSpellings) {
    struct Case {
        const char *name;
        const char *word;
        const char *cleaned;
    };
    const std::vector<Case> cases = {
        {"trailing full stop", "കല.", "കല"},
        {"full stop and comma", "കല.,", "കല"},
        {"leading comma", ",കല", "കല"},
        {"separator inside stays", "ക-ല", "ക-ല"},
        {"only separators", " ?!(", ""},
        {"old chillu n", "അവന്\xE2\x80\x8D", "അവൻ"},
        {"old chillu nn", "കണ്\xE2\x80\x8D", "കൺ"},
        {"old chillu l", "കല്\xE2\x80\x8D", "കൽ"},
        {"old chillu ll", "കള്\xE2\x80\x8D", "കൾ"},
        {"old chillu rr", "കര്\xE2\x80\x8D", "കർ"},
        {"danda anywhere", "ക\xE0\xA5\xA4ല\xE0\xA5\xA4", "കല"},
        {"non-joiner at both ends", "\xE2\x80\x8C" "കല" "\xE2\x80\x8C", "കല"},
        {"only one non-joiner at the start", "\xE2\x80\x8C\xE2\x80\x8C" "കല", "\xE2\x80\x8C" "കല"},
        {"joiner at the start", "\xE2\x80\x8D" "കല", "കല"},
        {"joiner at the end stays", "കല" "\xE2\x80\x8D", "കല" "\xE2\x80\x8D"},
    };
    LearningScheme scheme;
    for (const Case &c : cases) {
        EXPECT_STREQ(strbuf_to_s(normalize_word(scheme.handle(), c.word)), c.cleaned) << c.name;
    }
}

TEST(IsValidUtf8Test, AcceptsWellFormedTextOnly) {
    struct Case {
        const char *name;
        const char *text;
        int valid;
    };
    const std::vector<Case> cases = {
        {"empty", "", 1},
        {"ascii with tab and line ends", "ab\t\r\n~", 1},
        {"two-byte", "\xC2\x80\xDF\xBF", 1},
        {"three-byte", "\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF", 1},
        {"four-byte", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 1},
        {"malayalam", "മലയാളം", 1},
        {"control byte", "a\x01", 0},
        {"delete byte", "\x7F", 0},
        {"overlong two-byte", "\xC1\xBF", 0},
        {"overlong three-byte", "\xE0\x9F\xBF", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte above F4", "\xF5\x80\x80\x80", 0},
        {"stray continuation", "\x80", 0},
        {"cut short", "\xE0\xB4", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
    EXPECT_EQ(is_valid_utf8(nullptr), 0);
}

// Positions of hand-made tokens for the reduction, which needs no scheme.
class Reduction {
public:
    // One inner vector per position: (type, priority, accept condition).
    struct Alt {
        int priority = 0;
        int accept = TESRO_TOKEN_ACCEPT_ANYWHERE;
        int type = TESRO_TOKEN_CONSONANT;
    };
    explicit Reduction(const std::vector<std::vector<Alt>> &positions) : positions_(varray_init()) {
        int id = 1;
        for (const auto &alternatives : positions) {
            varray *array = varray_init();
            arrays_.push_back(array);
            for (const Alt &alt : alternatives) {
                std::string pattern = "p" + std::to_string(id);
                vtoken *token = make_token(id++, alt.type, TESRO_MATCH_EXACT, pattern.c_str(), "v", "", "", "",
                                           alt.priority, alt.accept, 0);
                tokens_.push_back(token);
                varray_push(array, token);
            }
            varray_push(positions_, array);
        }
    }
    ~Reduction() {
        for (varray *array : arrays_) varray_free(array, nullptr);
        for (vtoken *token : tokens_) free(token);
        varray_free(positions_, nullptr);
    }

    // The ids left at each position after the reduction.
    std::vector<std::vector<int>> reduce() {
        reduce_alternatives(positions_);
        std::vector<std::vector<int>> ids;
        for (int j = 0; j < varray_length(positions_); ++j) {
            varray *array = static_cast<varray *>(varray_get(positions_, j));
            ids.emplace_back();
            for (int i = 0; i < varray_length(array); ++i)
                ids.back().push_back(static_cast<vtoken *>(varray_get(array, i))->id);
        }
        return ids;
    }

private:
    varray *positions_;
    std::vector<varray *> arrays_;
    std::vector<vtoken *> tokens_;
};

using Ids = std::vector<std::vector<int>>;
using Alt = Reduction::Alt;

TEST(ReduceAlternativesTest, FiltersDroppedTypesAndMisplacedTokens) {
    const int start = TESRO_TOKEN_ACCEPT_AT_START;
    const int middle = TESRO_TOKEN_ACCEPT_IN_MIDDLE;
    const int end = TESRO_TOKEN_ACCEPT_AT_END;
    Reduction reduction({
        {{0, end}, {0, start}, {0, TESRO_TOKEN_ACCEPT_ANYWHERE}},  // ids 1-3
        {{0, 0, TESRO_TOKEN_VIRAMA}},                              // 4: the position goes
        {{0, end}},                                                // 5: only alternative stays
        {{0, middle}, {0, end}, {0, 0, TESRO_TOKEN_AS_TYPED}},     // 6-8
        {{0, middle}, {0, end}},                                   // 9-10
    });
    // The classes come from the positions before the empty one is removed.
    EXPECT_EQ(reduction.reduce(), (Ids{{2, 3}, {5}, {6}, {10}}));
}

TEST(ReduceAlternativesTest, NegativePrioritiesGoFirstPositionByPosition) {
    Reduction reduction({
        {{0}, {-1}},
        {{0}, {-1}},
        {{0}, {0}},
        {{0}, {0}},
        {{0}, {0}},
        {{0}, {-1}},
        {{0}, {0}},
    });
    // 128 combinations; dropping the first two negatives leaves 32.
    EXPECT_EQ(reduction.reduce(), (Ids{{1}, {3}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}}));
}

TEST(ReduceAlternativesTest, PositionOfOnlyNegativeAlternativesKeepsItsFirst) {
    Reduction reduction({
        {{-1}, {-2}, {-3}},
        {{0}, {0}},
        {{0}, {0}},
        {{0}, {0}},
        {{0}, {0}},
    });
    EXPECT_EQ(reduction.reduce(), (Ids{{1}, {4, 5}, {6, 7}, {8, 9}, {10, 11}}));
}

TEST(ReduceAlternativesTest, TrimsThePositionOfTheLowestLastPriorityWhenPrioritiesRise) {
    // Last alternatives' priorities 5, 3, 4, 3, 3, 3: they rise after the 3
    // of the second position, which is trimmed.
    Reduction reduction({
        {{6}, {5}},
        {{6}, {3}},
        {{6}, {4}},
        {{6}, {3}},
        {{6}, {3}},
        {{6}, {3}},
    });
    EXPECT_EQ(reduction.reduce(), (Ids{{1, 2}, {3}, {5, 6}, {7, 8}, {9, 10}, {11, 12}}));
}

TEST(ReduceAlternativesTest, TrimsTheWidestPositionWhenPrioritiesNeverRise) {
    // 3 x 2^5 = 96: the widest position loses one (64), then the first of the
    // equally wide ones (32).
    Reduction reduction({
        {{0}, {0}},
        {{0}, {0}},
        {{0}, {0}, {0}},
        {{0}, {0}},
        {{0}, {0}},
        {{0}, {0}},
    });
    EXPECT_EQ(reduction.reduce(), (Ids{{1}, {3, 4}, {5, 6}, {8, 9}, {10, 11}, {12, 13}}));
}

TEST(ReduceAlternativesTest, HandlesWordsOfAnyLength) {
    std::vector<std::vector<Alt>> positions(300, std::vector<Alt>{{0}, {0}});
    Reduction reduction(positions);
    Ids ids = reduction.reduce();
    ASSERT_EQ(ids.size(), 300u);
    size_t combinations = 1;
    for (const auto &alternatives : ids) combinations *= alternatives.size();
    EXPECT_EQ(combinations, 32u);
    // The widest-first rule trims from the front.
    EXPECT_EQ(ids[294].size(), 1u);
    EXPECT_EQ(ids[295].size(), 2u);
}

}  // namespace
}  // namespace tesro::testing
