// Building a lexicon from a word list, finding its words by what was typed,
// the file's checks, and the lexicon merged with the user's learnings.
#include "lexicon/lexicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/handle.h"
#include "test_support.h"

namespace tesro::testing {
namespace {

// A scheme built as the bundled one is: a token per syllable, with
// possibility tokens for other spellings (priority steps are half bits).
std::vector<TokenSpec> syllable_tokens() {
    auto exact = [](const char *pattern, const char *value) {
        return TokenSpec{pattern, value, nullptr, nullptr, nullptr, TESRO_TOKEN_CONSONANT, TESRO_MATCH_EXACT, 16};
    };
    auto possible = [](const char *pattern, const char *value, int priority) {
        return TokenSpec{pattern, value, nullptr, nullptr, nullptr, TESRO_TOKEN_CONSONANT, TESRO_MATCH_POSSIBILITY,
                         priority};
    };
    auto vowel = [](const char *pattern, const char *value1, const char *value2) {
        return TokenSpec{pattern, value1, value2, nullptr, nullptr, TESRO_TOKEN_VOWEL, TESRO_MATCH_EXACT, 16};
    };
    return {
        exact("ka", "ക"),   possible("ca", "ക", 12), exact("kaa", "കാ"), exact("ku", "കു"),
        exact("la", "ല"),   exact("ma", "മ"),        exact("li", "ലി"),  exact("tti", "ട്ടി"),
        possible("ti", "ട്ടി", 12), exact("ta", "ട"), exact("va", "വ"),  vowel("a", "അ", ""),
        vowel("i", "ഇ", "ി"), vowel("u", "ഉ", "ു"),
    };
}

class LexiconTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = open_scheme(dir_.file("syllables.tsf"));
        ASSERT_NE(handle_, nullptr);
        create_tokens(handle_, syllable_tokens());
        set_scheme_id(handle_, "syllables");
    }
    void TearDown() override { tesro_destroy(handle_); }

    // Builds "syllables.lexicon" beside the scheme file from the lines given.
    tesro_lexicon_stats build(const std::string &words, const std::string &spellings = "") {
        write_file(dir_.file("words.tsv"), words);
        write_file(dir_.file("spellings.tsv"), spellings);
        tesro_lexicon_stats stats{};
        EXPECT_EQ(tesro_build_lexicon(handle_, dir_.file("words.tsv").c_str(),
                                      spellings.empty() ? nullptr : dir_.file("spellings.tsv").c_str(),
                                      lexicon_path().c_str(), &stats),
                  TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
        return stats;
    }
    std::string lexicon_path() const { return dir_.file("syllables.lexicon"); }

    std::unique_ptr<lexicon::Lexicon> open() {
        std::string error;
        auto opened = lexicon::Lexicon::open(lexicon_path(), &error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }
    static std::vector<std::string> texts(const std::vector<lexicon::Match> &matches) {
        std::vector<std::string> result;
        for (const auto &match : matches) result.push_back(match.text);
        return result;
    }
    std::vector<std::string> candidates(const char *input) {
        varray *result = nullptr;
        EXPECT_EQ(tesro_transliterate(handle_, input, &result), TESRO_SUCCESS) << tesro_get_last_error(handle_);
        std::vector<std::string> found;
        for (int i = 0; result != nullptr && i < varray_length(result); ++i)
            found.emplace_back(static_cast<vword *>(varray_get(result, i))->text);
        return found;
    }

    TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

const char kWords[] =
    "# word<TAB>count\n"
    "കല\t1\n"
    "കാല\t1000\n"
    "കുട്ടി\t5\n"
    "മല 3\n"       // a space works as the separator
    "ലിമ\n"        // no count
    "കല\t7\n"      // a duplicate
    "ഖര\t4\n";     // a letter the scheme cannot type

TEST_F(LexiconTest, BuildCountsWhatItStoredAndRefused) {
    tesro_lexicon_stats stats = build(kWords, "kooty\tകുട്ടി\nnothing\tഇല്ല\n");
    EXPECT_EQ(stats.words_read, 7);
    EXPECT_EQ(stats.words_stored, 5);
    EXPECT_EQ(stats.words_refused, 2);
    EXPECT_EQ(stats.spellings_read, 2);
    EXPECT_EQ(stats.spellings_stored, 1);  // its word is not in the lexicon
    auto lexicon = open();
    ASSERT_TRUE(lexicon);
    EXPECT_EQ(lexicon->word_count(), 5u);
    EXPECT_STREQ(lexicon->scheme_id(), "syllables");
}

TEST_F(LexiconTest, WordsAreFoundByWhatWasTyped) {
    build(kWords, "kooty\tകുട്ടി\n");
    auto lexicon = open();
    ASSERT_TRUE(lexicon);
    struct Case {
        const char *typed;
        const char *first;
    };
    const Case cases[] = {
        {"kutti", "കുട്ടി"},  // the scheme's own spelling
        {"KUTTI", "കുട്ടി"},  // any case
        {"kuti", "കുട്ടി"},   // a possibility token
        {"kutty", "കുട്ടി"},  // a spelling rule: final i as y
        {"kooty", "കുട്ടി"},  // a literal spelling
        {"cala", "കല"},      // a possibility token
        {"caala", "കാല"},    // a spelling rule: c for k
        {"kaala", "കാല"},
        {"mala", "മല"},
        {"limma", "ലിമ"},    // a single consonant typed double
        {"kytti", "കുട്ടി"},  // a slip: a neighbouring key
        {"kut", "കുട്ടി"},    // a completion
    };
    for (const Case &c : cases) {
        std::vector<lexicon::Match> matches = lexicon->lookup(c.typed, 5);
        ASSERT_FALSE(matches.empty()) << c.typed;
        EXPECT_EQ(matches.front().text, c.first) << c.typed;
    }
    EXPECT_TRUE(lexicon->lookup("zzzz", 5).empty());
    EXPECT_TRUE(lexicon->lookup("", 5).empty());
    EXPECT_TRUE(lexicon->lookup(std::string(200, 'k'), 5).empty());
}

TEST_F(LexiconTest, OneScoreRanksSpellingCostAgainstFrequency) {
    build(kWords);
    auto lexicon = open();
    ASSERT_TRUE(lexicon);
    // "kala" spells കല exactly and കാല with a shortened vowel (1.5 bits);
    // കാല is a thousand times as frequent (about 10 bits).
    std::vector<lexicon::Match> matches = lexicon->lookup("kala", 5);
    ASSERT_GE(matches.size(), 2u);
    EXPECT_EQ(texts(matches)[0], "കാല");
    EXPECT_EQ(texts(matches)[1], "കല");
    EXPECT_FLOAT_EQ(matches[0].spelling_bits, 1.5f);
    EXPECT_FLOAT_EQ(matches[1].spelling_bits, 0.0f);
    EXPECT_LT(matches[0].bits(), matches[1].bits());
}

TEST_F(LexiconTest, ALookupRemembersNothingThatChangesItsAnswer) {
    build(kWords, "kooty\tകുട്ടി\n");
    auto typing = open();
    ASSERT_TRUE(typing);
    // One lexicon types every prefix of every input, in turn and again, with
    // two limits; each answer is the one a freshly opened lexicon gives.
    const char *inputs[] = {"kutti", "kuti", "kooty", "kytti", "kaala", "kala", "Kala", "limma", "mala"};
    for (int round = 0; round < 2; ++round) {
        for (const char *input : inputs) {
            const std::string typed = input;
            for (size_t length = 1; length <= typed.size(); ++length) {
                const std::string prefix = typed.substr(0, length);
                for (size_t limit : {size_t{5}, size_t{1}}) {
                    SCOPED_TRACE(prefix + " limit " + std::to_string(limit));
                    auto fresh = open();
                    ASSERT_TRUE(fresh);
                    const std::vector<lexicon::Match> expected = fresh->lookup(prefix, limit);
                    const std::vector<lexicon::Match> got = typing->lookup(prefix, limit);
                    ASSERT_EQ(texts(got), texts(expected));
                    for (size_t i = 0; i < got.size(); ++i) {
                        EXPECT_EQ(got[i].spelling_bits, expected[i].spelling_bits);
                        EXPECT_EQ(got[i].frequency_bits, expected[i].frequency_bits);
                        EXPECT_EQ(got[i].complete, expected[i].complete);
                    }
                }
            }
        }
    }
}

TEST_F(LexiconTest, MalformedFilesAreRefused) {
    std::string error;
    EXPECT_FALSE(lexicon::Lexicon::open(dir_.file("missing.lexicon"), &error));
    EXPECT_NE(error.find("Can't open lexicon"), std::string::npos) << error;

    write_file(dir_.file("text.lexicon"), "not a lexicon, but long enough to hold a whole header of one........"
                                          "................................................................");
    EXPECT_FALSE(lexicon::Lexicon::open(dir_.file("text.lexicon"), &error));
    EXPECT_NE(error.find("Not a lexicon file"), std::string::npos) << error;

    build(kWords);
    std::string whole = read_file(lexicon_path());
    for (size_t cut : {size_t{16}, sizeof(lexicon::FileHeader) + 8, whole.size() / 2, whole.size() - 1}) {
        write_file(dir_.file("cut.lexicon"), whole.substr(0, cut));
        EXPECT_FALSE(lexicon::Lexicon::open(dir_.file("cut.lexicon"), &error)) << "cut at " << cut;
    }
    // One damaged byte anywhere after the header (the tries, whose library
    // trusts its data, included) is refused before anything is read.
    for (size_t at : {sizeof(lexicon::FileHeader) + 3, whole.size() / 3, whole.size() - 9}) {
        std::string damaged = whole;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
        write_file(dir_.file("damaged.lexicon"), damaged);
        EXPECT_FALSE(lexicon::Lexicon::open(dir_.file("damaged.lexicon"), &error)) << "damaged at " << at;
        EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    }
}

TEST_F(LexiconTest, BuildErrorsAreReported) {
    EXPECT_EQ(tesro_build_lexicon(handle_, dir_.file("none.tsv").c_str(), nullptr, lexicon_path().c_str(), nullptr),
              TESRO_ERROR);
    EXPECT_NE(std::string(tesro_get_last_error(handle_)).find("Can't open"), std::string::npos);
    write_file(dir_.file("empty.tsv"), "# nothing\n");
    EXPECT_EQ(tesro_build_lexicon(handle_, dir_.file("empty.tsv").c_str(), nullptr, lexicon_path().c_str(), nullptr),
              TESRO_ERROR);
    EXPECT_EQ(tesro_build_lexicon(nullptr, "a", nullptr, "b", nullptr), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_build_lexicon(handle_, nullptr, nullptr, "b", nullptr), TESRO_ARGS_ERROR);
}

TEST_F(LexiconTest, TheFileBesideTheSchemeIsUsedUnlessConfiguredOtherwise) {
    // Without a lexicon (and without a suggestions file): the default word alone.
    EXPECT_EQ(candidates("kala"), std::vector<std::string>{"കല"});
    build(kWords);

    // A new handle on the scheme finds the file beside it.
    tesro_handle *other = nullptr;
    char *message = nullptr;
    ASSERT_EQ(tesro_init(dir_.file("syllables.tsf").c_str(), &other, &message), TESRO_SUCCESS);
    varray *result = nullptr;
    ASSERT_EQ(tesro_transliterate(other, "kala", &result), TESRO_SUCCESS);
    ASSERT_GE(varray_length(result), 2);
    EXPECT_STREQ(static_cast<vword *>(varray_get(result, 0))->text, "കാല");
    EXPECT_STREQ(static_cast<vword *>(varray_get(result, 1))->text, "കല");
    tesro_destroy(other);

    // Key 104: none, then a file by path, then one that is not a lexicon.
    EXPECT_EQ(tesro_config(handle_, TESRO_CONFIG_LEXICON_FILE, static_cast<const char *>(nullptr)), TESRO_SUCCESS);
    EXPECT_EQ(candidates("kala"), std::vector<std::string>{"കല"});
    EXPECT_EQ(tesro_config(handle_, TESRO_CONFIG_LEXICON_FILE, lexicon_path().c_str()), TESRO_SUCCESS);
    EXPECT_EQ(candidates("kala").front(), "കാല");
    EXPECT_EQ(tesro_config(handle_, TESRO_CONFIG_LEXICON_FILE, dir_.file("syllables.tsf").c_str()), TESRO_ERROR);
    EXPECT_NE(std::string(tesro_get_last_error(handle_)).find("Not a lexicon file"), std::string::npos);
    EXPECT_EQ(candidates("kala"), std::vector<std::string>{"കല"});
}

TEST_F(LexiconTest, WhatTheUserPickedRanksFirstForThatInput) {
    build(kWords);
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, dir_.file("user.learnings").c_str()),
              TESRO_SUCCESS);
    ASSERT_EQ(candidates("kala").front(), "കാല");
    // What an input method does when the user picks the second candidate.
    ASSERT_EQ(tesro_train(handle_, "kala", "കല"), TESRO_SUCCESS) << tesro_get_last_error(handle_);
    std::vector<std::string> after = candidates("kala");
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], "കല");
    EXPECT_EQ(after[1], "കാല");
    EXPECT_EQ(std::count(after.begin(), after.end(), "കല"), 1);
    // Other inputs are not affected.
    EXPECT_EQ(candidates("kaala").front(), "കാല");
}

std::vector<std::string> logged;
void keep_message(const char *message) { logged.emplace_back(message); }

TEST_F(LexiconTest, TheWordTokenizerGuessesOnlyWhereTheLexiconSpellsNoWholeWord) {
    build(kWords);
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, dir_.file("user.learnings").c_str()),
              TESRO_SUCCESS);
    ASSERT_EQ(tesro_learn(handle_, "മല"), TESRO_SUCCESS) << tesro_get_last_error(handle_);
    ASSERT_EQ(tesro_enable_logging(handle_, TESRO_LOG_DEBUG, keep_message), TESRO_SUCCESS);
    auto guessed = [&](const char *input) {
        logged.clear();
        candidates(input);
        return std::find(logged.begin(), logged.end(),
                         "Tokenizing '" + std::string(input) + "' with words tokenizer") != logged.end();
    };
    EXPECT_TRUE(guessed("malaka"));  // no lexicon word: the learned മല and the rest
    EXPECT_FALSE(guessed("kutti"));  // a lexicon word
    tesro_enable_logging(handle_, TESRO_LOG_DEFAULT, nullptr);
}

TEST_F(LexiconTest, TheDefaultWordComesBeforeCompletionsAndAfterBetterWholeWords) {
    build(kWords);
    // "kut" spells no whole word: the default rendering first, then the
    // completion കുട്ടി.
    std::vector<std::string> kut = candidates("kut");
    ASSERT_GE(kut.size(), 2u);
    EXPECT_EQ(kut[1], "കുട്ടി");
    // "kutti" is a lexicon word: it comes first and only once.
    std::vector<std::string> kutti = candidates("kutti");
    EXPECT_EQ(kutti.front(), "കുട്ടി");
    EXPECT_EQ(std::count(kutti.begin(), kutti.end(), "കുട്ടി"), 1);
}

}  // namespace
}  // namespace tesro::testing
