/*
 * Runs get_stems and tsf_get_last_syllable against small Malayalam schemes, each built in its own
 * temporary directory. A test constructs a StemScheme from rules and exceptions, then asks it for
 * the stems of a word and compares them in the order they were found. The rule tables are written
 * through the public calls, while the failure test also changes the database underneath. Stemming
 * state kept on the handle carries over from one call to the next, so cases that need other rules
 * build another scheme.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/handle.h"
#include "scheme/stem.h"
#include "test_support.h"

namespace tesro::testing {
namespace {

using Stems = std::vector<std::string>;
using Rule = std::pair<const char *, const char *>;

// A scheme with consonants ക ല മ ട ന പ, the vowel sign ി and the given
// stem rules and exceptions.
class StemScheme {
public:
    StemScheme(const std::vector<Rule> &rules, const std::vector<Rule> &exceptions = {}) {
        handle_ = open_scheme(dir_.file("scheme.tsf"));
        create_tokens(handle_, {{"k", "ക"}, {"l", "ല"}, {"m", "മ"}, {"t", "ട"}, {"n", "ന"}, {"p", "പ"},
                                {"i", "ഇ", "ി", nullptr, nullptr, TESRO_TOKEN_VOWEL}});
        for (const Rule &rule : rules) {
            // EXPECT and not ASSERT: a fatal assertion returns from the function, which a
            // constructor does not allow. A rule that fails to be stored is reported and
            // construction goes on.
            EXPECT_EQ(tesro_create_stemrule(handle_, rule.first, rule.second), TESRO_SUCCESS);
        }
        for (const Rule &exception : exceptions) {
            EXPECT_EQ(tesro_create_stem_exception(handle_, exception.first, exception.second), TESRO_SUCCESS);
        }
    }
    // The body runs before the members are destroyed, so the handle is closed while dir_ still
    // exists.
    ~StemScheme() { tesro_destroy(handle_); }
    // The object owns handle_; a copy would destroy the same handle a second time.
    StemScheme(const StemScheme &) = delete;
    StemScheme &operator=(const StemScheme &) = delete;

    tesro_handle *handle() const { return handle_; }

    // The stems of `word`; `status` receives get_stems' result.
    Stems stems(const char *word, int *status = nullptr) {
        reset_pool(handle_);
        StemList list(varray_init());
        int rc = get_stems(handle_, word, list.get());
        // Only a caller that passes `status` may see a failure; otherwise it fails the test with
        // the word and the handle's message. Either way the stems collected so far are returned.
        if (status != nullptr) {
            *status = rc;
        } else {
            EXPECT_EQ(rc, TESRO_SUCCESS) << word << ": " << tesro_get_last_error(handle_);
        }
        Stems texts;
        for (int i = 0; i < varray_length(list.get()); ++i) {
            auto *stem = static_cast<vword *>(varray_get(list.get(), i));
            EXPECT_EQ(stem->confidence, 0);
            // The text is copied, so the result does not point into the stem list.
            texts.emplace_back(stem->text);
        }
        return texts;
    }

private:
    TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

TEST(StemTest, AppliesRulesFromTheEndOfTheWord) {
    struct Case {
        const char *name;
        const char *word;
        Stems stems;
    };
    // The exceptions stop a rule by what stands before the ending: ന is not rewritten after മ, nor
    // ി removed after പ.
    StemScheme scheme({{"ന", "ട"}, {"ട", "ല"}, {"ി", ""}, {"ലി", "മ"}, {"പി", "ല"}, {"പ.", "പ"}},
                      {{"ന", "മ"}, {"ി", "പ"}});
    // For കടി, removing ി gives കട, then ട to ല gives കല, where no rule fits. For കപി the
    // exception stops ി, so the ending grows to പി and becomes ല. കലി gives കല and not കമ, because
    // ി is tried before ലി.
    const std::vector<Case> cases = {
        {"no rule for the ending", "കല", {}},
        {"one rule, then the rule of the new ending", "കലന", {"കലട", "കലല"}},
        {"the shorter of two endings is applied first", "കലി", {"കല"}},
        {"each stem is stemmed further", "കടി", {"കട", "കല"}},
        {"a blocked ending grows into a longer rule", "കപി", {"കല"}},
        {"an exception blocks the rule", "കമന", {}},
        {"no consonant before the ending: the rule applies", "ിന", {"ിട", "ില"}},
        {"a trailing full stop is part of the ending", "കപ.", {"കപ"}},
        {"only rules ending in a full stop apply before one", "കന.", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(scheme.stems(c.word), c.stems) << c.name;
}

TEST(StemTest, SchemeWithoutRulesGivesNoStemsAndCountsOnce) {
    StemScheme scheme(std::vector<Rule>{});
    EXPECT_EQ(scheme.stems("കലന"), Stems{});
    EXPECT_EQ(scheme.handle()->internal->stemrule_count, 0);
    // The count is kept: a rule added later on the same handle is not seen.
    ASSERT_EQ(tesro_create_stemrule(scheme.handle(), "ന", "ട"), TESRO_SUCCESS);
    EXPECT_EQ(scheme.stems("കലന"), Stems{});
}

TEST(StemTest, CyclicRulesTerminateKeepingTheStemsFound) {
    struct Case {
        const char *name;
        std::vector<Rule> rules;
        const char *word;
        Stems stems;
    };
    // The word itself is not listed as a stem. With ന to ട and ട to ന, കന gives കട, and the step
    // back to കന ends the work with one stem.
    const std::vector<Case> cases = {
        {"ending rewritten to itself", {{"ന", "ന"}}, "കന", {}},
        {"two rules undoing each other", {{"ന", "ട"}, {"ട", "ന"}}, "കന", {"കട"}},
        {"three rules in a ring", {{"ന", "ട"}, {"ട", "ല"}, {"ല", "ന"}}, "കന", {"കട", "കല"}},
    };
    for (const Case &c : cases) {
        StemScheme scheme(c.rules);
        EXPECT_EQ(scheme.stems(c.word), c.stems) << c.name;
    }
    // A rule that lengthens the word never repeats a stem; the work is
    // bounded by the word's length.
    StemScheme growing(std::vector<Rule>{{"ന", "നന"}});
    Stems stems = growing.stems("കന");
    EXPECT_FALSE(stems.empty());
    // കന has two characters, so the limit is 4 * 2 + 8 = 16 stems.
    EXPECT_LE(stems.size(), 4u * 2 + 8);
    EXPECT_EQ(stems.front(), "കനന");
}

TEST(StemTest, LongTextCostsNoMoreThanAWord) {
    StemScheme scheme(std::vector<Rule>{{"ന", "ട"}});
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "ല";
    auto started = std::chrono::steady_clock::now();
    Stems stems = scheme.stems((text + "ന").c_str());
    // Growing the ending over the whole text would take many seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(stems.size(), 1u);
    EXPECT_EQ(stems.front(), text + "ട");
}

TEST(StemTest, FailuresEndStemmingAndKeepEarlierStems) {
    StemScheme scheme(std::vector<Rule>{{"ന", "ട"}, {"ട", "ല"}});
    // An exception with an empty text cannot be compared: stemming fails
    // for every word that reaches its ending.
    char *error = nullptr;
    ASSERT_EQ(sqlite3_exec(scheme.handle()->internal->db,
                           "insert into stem_exceptions (stem, exception) values ('ട', '')", nullptr,
                           nullptr, &error),
              SQLITE_OK)
        << error;
    int status = TESRO_SUCCESS;
    // കലന first becomes കലട. Its ending ട then meets the empty exception, so കല is not reached,
    // but കലട stays in the list.
    EXPECT_EQ(scheme.stems("കലന", &status), Stems{"കലട"});
    EXPECT_EQ(status, TESRO_ERROR);

    // A broken rule table fails the lookup with its own message.
    ASSERT_EQ(sqlite3_exec(scheme.handle()->internal->db, "drop table stemrules", nullptr, nullptr, &error),
              SQLITE_OK);
    // Drops the prepared statement, so the next lookup has to prepare it again with the table
    // gone.
    scheme.handle()->internal->stemrule_stmt.finalize();
    EXPECT_EQ(scheme.stems("കലപ", &status), Stems{});
    EXPECT_EQ(status, TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(scheme.handle()), "stemrule query failed");
}

TEST(LastSyllableTest, FindsTheTailFromTheLastConsonant) {
    struct Case {
        const char *name;
        const char *text;
        int status;
        const char *syllable;
    };
    StemScheme scheme(std::vector<Rule>{});
    // The tail runs from the last consonant to the end of the text, whatever follows it. Without a
    // consonant the call fails, yet the output still holds the whole text.
    const std::vector<Case> cases = {
        {"consonant at the end", "കല", TESRO_SUCCESS, "ല"},
        {"vowel sign after the consonant", "കലി", TESRO_SUCCESS, "ലി"},
        {"unknown characters after it", "കxy", TESRO_SUCCESS, "കxy"},
        {"no consonant", "ിി", TESRO_ERROR, "ിി"},
    };
    for (const Case &c : cases) {
        reset_pool(scheme.handle());
        strbuf *text = strbuf_create_from(c.text);
        strbuf *syllable = strbuf_init(16);
        // Non-fatal checks let the loop reach the two strbuf_destroy calls even after a mismatch.
        EXPECT_EQ(tsf_get_last_syllable(scheme.handle(), text, syllable), c.status) << c.name;
        EXPECT_STREQ(strbuf_to_s(syllable), c.syllable) << c.name;
        EXPECT_STREQ(strbuf_to_s(text), c.text) << c.name << ": the text is unchanged";
        strbuf_destroy(text);
        strbuf_destroy(syllable);
    }
    // The message comes from the case without a consonant, which runs last.
    EXPECT_STREQ(tesro_get_last_error(scheme.handle()), "ending is null");
}

}  // namespace
}  // namespace tesro::testing
