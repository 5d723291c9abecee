// Greedy tokenization by pattern and by value, the caches behind it and the
// literal prefix test.
#include "scheme/tokenizer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/handle.h"
#include "engine/statements.h"
#include "test_support.h"

namespace {

using tesro::testing::TempDir;
using tesro::testing::TokenSpec;

const std::string kKa = "\xE0\xB4\x95";      // MALAYALAM LETTER KA
const std::string kKaAa = kKa + "\xE0\xB4\xBE";  // KA + SIGN AA
const std::string kLetterI = "\xE0\xB4\x87";
const std::string kSignAa = "\xE0\xB4\xBE";

// One line per result: positions separated by spaces, alternatives by "|";
// an unmatched token shows as <text>.
std::string describe(varray *positions) {
    std::string text;
    for (int p = 0; p < varray_length(positions); ++p) {
        if (p > 0) text += ' ';
        auto *alternatives = static_cast<varray *>(varray_get(positions, p));
        for (int a = 0; a < varray_length(alternatives); ++a) {
            auto *token = static_cast<vtoken *>(varray_get(alternatives, a));
            if (a > 0) text += '|';
            if (token->type == TESRO_TOKEN_UNMATCHED)
                text += "<" + std::string(token->pattern) + ">";
            else
                text += token->pattern;
        }
    }
    return text;
}

// Every field of every token, for comparing two tokenizations.
std::string describe_fully(varray *positions) {
    std::string text;
    for (int p = 0; p < varray_length(positions); ++p) {
        auto *alternatives = static_cast<varray *>(varray_get(positions, p));
        text += "[";
        for (int a = 0; a < varray_length(alternatives); ++a) {
            auto *t = static_cast<vtoken *>(varray_get(alternatives, a));
            text += std::to_string(t->id) + "," + std::to_string(t->type) + "," + std::to_string(t->match_type) +
                    "," + t->pattern + "," + t->value1 + "," + t->value2 + "," + t->value3 + "," + t->tag + "," +
                    std::to_string(t->priority) + "," + std::to_string(t->accept_condition) + "," +
                    std::to_string(t->flags) + ";";
        }
        text += "]";
    }
    return text;
}

int count_statements(unsigned, void *counter, void *, void *) {
    ++*static_cast<int *>(counter);
    return 0;
}

class TokenizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.file("scheme.tsf");
        handle_ = tesro::testing::open_scheme(path_);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override { tesro_destroy(handle_); }

    void create_fixture_scheme() {
        tesro::testing::create_tokens(
            handle_, {
                         {"a", "A"},
                         {"ab", "AB"},
                         {"abcd", "ABCD"},
                         {"k", "K"},
                         {"ka", "KA"},
                         {"ta", "TA"},  // no "t"
                         {"ca", "KA", nullptr, nullptr, nullptr, TESRO_TOKEN_CONSONANT,
                          TESRO_MATCH_POSSIBILITY},
                         {"q%", "Q"},
                         {"\\y", "Y"},
                         {"kha", kKa.c_str()},
                         {"khaa", kKaAa.c_str()},
                         {"aa", "AA", kSignAa.c_str()},
                     });
    }

    // Tokenizes into a fresh pooled array after resetting the pools, as the
    // callers do at the start of an operation.
    varray *run(const char *input, int mode = TESRO_TOKENIZER_PATTERN,
                int match_type = TESRO_MATCH_EXACT) {
        reset_pool(handle_);
        varray *result = get_pooled_array(handle_);
        EXPECT_EQ(tokenize(handle_, input, mode, match_type, result), TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
        return result;
    }
    std::string tokens_of(const std::string &input, int mode = TESRO_TOKENIZER_PATTERN,
                          int match_type = TESRO_MATCH_EXACT) {
        return describe(run(input.c_str(), mode, match_type));
    }
    int statements_run_by(const std::string &input, int mode = TESRO_TOKENIZER_PATTERN) {
        int count = 0;
        sqlite3_trace_v2(handle_->internal->db, SQLITE_TRACE_STMT, count_statements, &count);
        run(input.c_str(), mode);
        sqlite3_trace_v2(handle_->internal->db, 0, nullptr, nullptr);
        return count;
    }
    // The cached answer of the prefix test for a key, or -1 when not cached
    // (only the queries cache it).
    static int cached_longer_match(tesro_handle *handle, const std::string &key) {
        void *answer = handle->internal->possible_tokens_cache.get(key);
        return answer != nullptr ? *static_cast<const int *>(answer) : -1;
    }
    // The prefix test's answer for a candidate on this handle.
    int longer_match(const std::string &candidate, int mode = TESRO_TOKENIZER_PATTERN) {
        reset_pool(handle_);
        bool answer = false;
        EXPECT_EQ(longer_token_possible(handle_, candidate.c_str(), mode, &answer), TESRO_SUCCESS);
        return answer ? 1 : 0;
    }
    // A second handle on the scheme that never reads it into memory: every
    // answer comes from the queries.
    tesro_handle *open_by_query() {
        tesro_handle *handle = tesro::testing::open_scheme(path_);
        handle->internal->prefix_queries = INT_MIN;
        return handle;
    }
    static std::string tokenized_by(tesro_handle *handle, const std::string &input, int mode, int match_type) {
        reset_pool(handle);
        varray *result = get_pooled_array(handle);
        EXPECT_EQ(tokenize(handle, input.c_str(), mode, match_type, result), TESRO_SUCCESS)
            << tesro_get_last_error(handle);
        return describe_fully(result);
    }

    TempDir dir_;
    std::string path_;
    tesro_handle *handle_ = nullptr;
};

TEST_F(TokenizerTest, PatternModeTakesTheLongestMatchWithFallback) {
    create_fixture_scheme();
    struct Case {
        const char *name;
        std::string input;
        std::string expected;
    };
    const std::string run_of_continuations = "\xC3" + std::string(40, '\x80');
    const Case cases[] = {
        {"extends through a non-matching candidate", "abce", "ab <c> <e>"},
        {"reaches the long pattern", "abcd", "abcd"},
        {"input ends while a longer match may exist", "abc", "ab <c>"},
        {"restarts right after the match", "abab", "ab ab"},
        {"pattern and its prefix", "ka", "ka"},
        {"prefix alone", "k", "k"},
        {"match then unmatched", "kaz", "ka <z>"},
        {"prefix of a pattern without its own token", "t", "<t>"},
        {"falls back to one character", "tx", "<t> <x>"},
        {"possibility tokens are not matched by pattern", "ca", "<c> a"},
        {"all unmatched", "zzz", "<z> <z> <z>"},
        {"three-byte character", kLetterI + "a", "<" + kLetterI + "> a"},
        {"a long run is one character", run_of_continuations + "a",
         "<" + run_of_continuations.substr(0, 29) + "> a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokens_of(c.input), c.expected);
    }
}

// A capital the scheme has a token for types that token; any other capital
// types its lower-case letter, so a capitalised word never keeps a Latin
// letter among the script's. A capital whose lower case has no pattern
// either stays as typed.
TEST_F(TokenizerTest, CapitalWithoutATokenTypesItsLowerCaseLetter) {
    create_fixture_scheme();
    tesro::testing::create_tokens(handle_, {{"D", "DD"}, {"Dh", "DH"}, {"kD", "KD"}});
    struct Case {
        const char *input;
        std::string expected;
    };
    const Case cases[] = {
        {"Ka", "ka"},          {"KA", "k a"}, {"Kabcd", "ka <b> <c> <d>"}, {"D", "D"},
        {"Dha", "Dh a"},       {"kDa", "kD a"},  {"KDa", "kD a"},           {"Xa", "<X> a"},
        {"Ta", "ta"},          {"ZK", "<Z> k"},  {"aK", "a k"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(tokens_of(c.input), c.expected);
    }
    // Native text is not Latin input: value mode leaves capitals alone.
    EXPECT_EQ(tokens_of("T", TESRO_TOKENIZER_VALUE), "<T>");
}

TEST_F(TokenizerTest, UnmatchedTokenDescribesTheCharacter) {
    create_fixture_scheme();
    varray *result = run(kLetterI.c_str());
    ASSERT_EQ(varray_length(result), 1);
    auto *alternatives = static_cast<varray *>(varray_get(result, 0));
    ASSERT_EQ(varray_length(alternatives), 1);
    auto *token = static_cast<vtoken *>(varray_get(alternatives, 0));
    EXPECT_EQ(token->id, -99);
    EXPECT_EQ(token->type, TESRO_TOKEN_UNMATCHED);
    EXPECT_EQ(token->match_type, TESRO_MATCH_EXACT);
    EXPECT_EQ(token->pattern, kLetterI);
    EXPECT_EQ(token->value1, kLetterI);
    EXPECT_STREQ(token->value2, "");
    EXPECT_STREQ(token->value3, "");
    EXPECT_STREQ(token->tag, "");
    EXPECT_EQ(token->priority, 0);
    EXPECT_EQ(token->accept_condition, 0);
    EXPECT_EQ(token->flags, 0);
}

TEST_F(TokenizerTest, AbsentOrEmptyInputLeavesTheResultAlone) {
    create_fixture_scheme();
    varray *result = get_pooled_array(handle_);
    int marker = 0;
    varray_push(result, &marker);
    EXPECT_EQ(tokenize(handle_, nullptr, TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, result),
              TESRO_SUCCESS);
    EXPECT_EQ(tokenize(handle_, "", TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, result),
              TESRO_SUCCESS);
    ASSERT_EQ(varray_length(result), 1);
    EXPECT_EQ(tokenize(handle_, "ka", TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, result),
              TESRO_SUCCESS);
    EXPECT_EQ(describe(result), "ka");
}

TEST_F(TokenizerTest, FlagsDecideWhetherAMatchIsExtended) {
    // Buffered and not yet flushed: the flags are still all 0.
    for (const char *pattern : {"k", "ka"})
        ASSERT_EQ(tesro_create_token(handle_, pattern, "V", nullptr, nullptr, nullptr,
                                     TESRO_TOKEN_CONSONANT, TESRO_MATCH_EXACT, 0, 0, 1),
                  TESRO_SUCCESS);
    EXPECT_EQ(tokens_of("ka"), "k <a>");
    ASSERT_EQ(tesro_flush_buffer(handle_), TESRO_SUCCESS);

    // A new handle: the first one keeps its cached answers.
    tesro_handle *fresh = tesro::testing::open_scheme(path_);
    varray *result = varray_init();
    ASSERT_EQ(tokenize(fresh, "ka", TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, result),
              TESRO_SUCCESS);
    EXPECT_EQ(describe(result), "ka");
    varray_free(result, nullptr);
    tesro_destroy(fresh);
}

TEST_F(TokenizerTest, ValueModeGroupsByPatternIgnoringCaseAndKeepsTheFirstRow) {
    tesro::testing::create_tokens(handle_, {
                                               {"Ka", "x", nullptr, nullptr, "first", 2, 1, 0},
                                               {"ka", "x", nullptr, nullptr, "second", 2, 1, 3},
                                           });
    varray *result = run("x", TESRO_TOKENIZER_VALUE, TESRO_MATCH_ALL);
    ASSERT_EQ(describe(result), "ka");
    auto *token = static_cast<vtoken *>(varray_get(static_cast<varray *>(varray_get(result, 0)), 0));
    EXPECT_EQ(token->id, 1);
    EXPECT_EQ(token->priority, 0);
    EXPECT_STREQ(token->tag, "first");
    EXPECT_STREQ(token->value1, "x");
}

TEST_F(TokenizerTest, ValueModeOrdersByPriorityThenId) {
    tesro::testing::create_tokens(handle_, {
                                               {"p1", "y", nullptr, nullptr, nullptr, 2, 1, 1},
                                               {"p2", "y", nullptr, nullptr, nullptr, 2, 1, 5},
                                               {"p3", "y", nullptr, nullptr, nullptr, 2, 2, 5},
                                               {"p4", "y", nullptr, nullptr, nullptr, 2, 1, -2},
                                               {"p5", "z", "y", nullptr, nullptr, 2, 1, 1},
                                           });
    EXPECT_EQ(tokens_of("y", TESRO_TOKENIZER_VALUE, TESRO_MATCH_ALL), "p2|p3|p1|p5|p4");
}

TEST_F(TokenizerTest, ValueModeHonoursTheMatchType) {
    create_fixture_scheme();
    struct Case {
        const char *name;
        std::string input;
        int match_type;
        std::string expected;
    };
    const Case cases[] = {
        {"exact only", "KA", TESRO_MATCH_EXACT, "ka"},
        {"any match type", "KA", TESRO_MATCH_ALL, "ka|ca"},
        {"possibility only", "KA", TESRO_MATCH_POSSIBILITY, "ca"},
        {"by value2", kSignAa, TESRO_MATCH_EXACT, "aa"},
        {"longest value", kKaAa, TESRO_MATCH_EXACT, "khaa"},
        {"repeated value", kKa + kKa, TESRO_MATCH_EXACT, "kha kha"},
        {"unmatched value", "#", TESRO_MATCH_EXACT, "<#>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokens_of(c.input, TESRO_TOKENIZER_VALUE, c.match_type), c.expected);
    }
}

// The scheme is read once per handle; after that no tokenization, whatever
// its input, runs a statement on the scheme file.
TEST_F(TokenizerTest, TheSchemeIsReadOnceAndTokenizingAsksNoQuery) {
    create_fixture_scheme();
    EXPECT_GT(statements_run_by("kab"), 0);
    EXPECT_GT(statements_run_by("kab", TESRO_TOKENIZER_VALUE), 0);  // the values' prefixes, at their first use
    for (const char *input : {"kab", "zq", "abcdkhaa", kLetterI.c_str()}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(statements_run_by(input), 0);
        EXPECT_EQ(statements_run_by(input, TESRO_TOKENIZER_VALUE), 0);
    }
    EXPECT_EQ(statements_run_by(kKa + kKaAa, TESRO_TOKENIZER_VALUE), 0);
}

// Tokens come from memory, but must be the records the queries return, in
// their order, for every mode and match type.
TEST_F(TokenizerTest, TokensFromMemoryAreTheQueries) {
    create_fixture_scheme();
    tesro::testing::create_tokens(
        handle_, {
                     {"KA", kKa.c_str()},  // groups with "ka" by the lower-cased pattern
                     {"ga", kKa.c_str(), nullptr, nullptr, nullptr, TESRO_TOKEN_CONSONANT, TESRO_MATCH_POSSIBILITY},
                     {"ma", "M", kKa.c_str()},  // found by value2
                     {"kha", "KH"},             // a second token for a pattern
                 });
    tesro_handle *by_query = open_by_query();
    const std::string inputs[] = {"ka", "kha", "KA", "khaaka", "maga", "abcdq%", kKa, kKaAa + kKa,
                                  "M" + kKa, kLetterI + "x"};
    for (const std::string &input : inputs) {
        for (int match_type : {TESRO_MATCH_EXACT, TESRO_MATCH_POSSIBILITY, TESRO_MATCH_ALL}) {
            for (int mode : {TESRO_TOKENIZER_PATTERN, TESRO_TOKENIZER_VALUE}) {
                if (mode == TESRO_TOKENIZER_PATTERN && match_type != TESRO_MATCH_EXACT) continue;
                EXPECT_EQ(tokenized_by(handle_, input, mode, match_type),
                          tokenized_by(by_query, input, mode, match_type))
                    << input << " mode " << mode << " match " << match_type;
            }
        }
    }
    tesro_destroy(by_query);
}

// Each keystroke extends the input by a letter and reuses what it can of the
// tokenization one key earlier; that must give what tokenizing afresh does,
// also when a later letter lengthens the last match ("kh" then "kha"), when
// a scan that matched nothing yet goes on ("abc" then "abcd"), after a
// capital typed as its lower-case letter, and when the input shrinks or
// changes (a backspace, another word).
TEST_F(TokenizerTest, TypingLetterByLetterTokenizesAsAfresh) {
    create_fixture_scheme();
    tesro_handle *by_query = open_by_query();
    const std::vector<std::string> typed = {"khaakab", "abcdabc", "tazkhaa", "kab", "ka", "kha", "q%ab",
                                            "abce kaz", "aaaa", "Khaab", "kAbcd", "Tazab"};
    for (const std::string &word : typed) {
        for (size_t length = 1; length <= word.size(); ++length) {
            const std::string prefix = word.substr(0, length);
            EXPECT_EQ(tokenized_by(handle_, prefix, TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT),
                      tokenized_by(by_query, prefix, TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT))
                << prefix;
        }
    }
    // Value tokenization between keystrokes (learning a word) starts afresh.
    EXPECT_EQ(tokenized_by(handle_, kKaAa, TESRO_TOKENIZER_VALUE, TESRO_MATCH_EXACT),
              tokenized_by(by_query, kKaAa, TESRO_TOKENIZER_VALUE, TESRO_MATCH_EXACT));
    EXPECT_EQ(tokenized_by(handle_, "khaak", TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT),
              tokenized_by(by_query, "khaak", TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT));
    tesro_destroy(by_query);
}

// Another connection's commit to the scheme file is seen at the next call,
// and tokens of an earlier call stay readable until the pools reset.
TEST_F(TokenizerTest, AnotherConnectionsChangeIsSeenAtTheNextCall) {
    create_fixture_scheme();
    reset_pool(handle_);
    varray *before = get_pooled_array(handle_);
    ASSERT_EQ(tokenize(handle_, "kaz", TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, before), TESRO_SUCCESS);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "delete from symbols; insert into symbols (type, pattern, "
                                  "value1, match_type) values (2, 'z', 'Z', 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(describe(before), "ka <z>");
    EXPECT_EQ(tokens_of("kaz"), "<k> <a> z");
}

// The check between calls reads the scheme file's header from the
// connection's mapping of it, and still sees other connections' commits.
TEST_F(TokenizerTest, TheHeaderIsReadFromTheMappedFile) {
    create_fixture_scheme();
    EXPECT_EQ(tokens_of("kaz"), "ka <z>");
    EXPECT_TRUE(handle_->internal->scheme_header_mapping);
    EXPECT_FALSE(handle_->internal->scheme_header_unmapped);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "insert into symbols (type, pattern, value1, match_type, flags) "
                                  "values (2, 'z', 'Z', 1, 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(tokens_of("kaz"), "ka z");
    ASSERT_EQ(sqlite3_exec(other, "delete from symbols where pattern = 'z';", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(tokens_of("kaz"), "ka <z>");
    sqlite3_close(other);
    EXPECT_FALSE(handle_->internal->scheme_header_unmapped);
}

// A file emptied under a live handle (a copy over it in place) faults the
// mapping: the handle reads the file from then on and answers as a handle
// that always read it.
TEST_F(TokenizerTest, AFileEmptiedUnderTheHandleIsReadInstead) {
    create_fixture_scheme();
    tesro_handle *reading = tesro::testing::open_scheme(path_);
    reading->internal->scheme_header_unmapped = true;
    auto tokenized = [](tesro_handle *handle, int *rc) {
        reset_pool(handle);
        varray *result = get_pooled_array(handle);
        *rc = tokenize(handle, "kaz", TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, result);
        return describe(result) + " " + tesro_get_last_error(handle);
    };
    auto same_answers = [&](const char *step) {
        int mapped_rc = -1, read_rc = -1;
        EXPECT_EQ(tokenized(handle_, &mapped_rc), tokenized(reading, &read_rc)) << step;
        EXPECT_EQ(mapped_rc, read_rc) << step;
        return mapped_rc;
    };
    EXPECT_EQ(same_answers("before"), TESRO_SUCCESS);
    EXPECT_FALSE(handle_->internal->scheme_header_unmapped);
    std::string bytes = tesro::testing::read_file(path_);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(::truncate(path_.c_str(), 0), 0);
    EXPECT_EQ(same_answers("emptied"), TESRO_ERROR);
    EXPECT_TRUE(handle_->internal->scheme_header_unmapped);
    tesro::testing::write_file(path_, bytes);
    same_answers("restored");
    tesro_destroy(reading);
}

// A file replaced on disk (renamed over) is not the one the handle reads:
// its changes are not seen, as SQLite itself does not see them.
TEST_F(TokenizerTest, AFileReplacedOnDiskLeavesTheHandleOnItsOwn) {
    create_fixture_scheme();
    EXPECT_EQ(tokens_of("kaz"), "ka <z>");
    std::string copy = dir_.file("copy.tsf");
    tesro::testing::write_file(copy, tesro::testing::read_file(path_));
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "insert into symbols (type, pattern, value1, match_type, flags) values (2, 'z', 'Z', 1, 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    ASSERT_EQ(std::rename(copy.c_str(), path_.c_str()), 0);
    EXPECT_EQ(tokens_of("kaz"), "ka <z>");
    tesro_handle *fresh = tesro::testing::open_scheme(path_);
    reset_pool(fresh);
    varray *result = get_pooled_array(fresh);
    ASSERT_EQ(tokenize(fresh, "kaz", TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, result), TESRO_SUCCESS);
    EXPECT_EQ(describe(result), "ka z");
    tesro_destroy(fresh);
}

TEST_F(TokenizerTest, WarmTokenizationTakesNothingNewFromThePools) {
    create_fixture_scheme();
    const char *input = "abce kaz";
    tokens_of(input);
    tesro_info *before = nullptr;
    ASSERT_EQ(tesro_get_info(handle_, 0, &before), TESRO_SUCCESS);
    tokens_of(input);
    tesro_info *after = nullptr;
    ASSERT_EQ(tesro_get_info(handle_, 0, &after), TESRO_SUCCESS);
    EXPECT_EQ(after->tokens_allocated, before->tokens_allocated);
    EXPECT_EQ(after->arrays_allocated, before->arrays_allocated);
    free(before);
    free(after);

    // Between resets the scratch strings are handed back and reused.
    int strings = varray_length(handle_->internal->string_pool->all_items);
    varray *result = get_pooled_array(handle_);
    for (int repeat = 0; repeat < 3; ++repeat) {
        ASSERT_EQ(tokenize(handle_, input, TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, result),
                  TESRO_SUCCESS);
        EXPECT_EQ(varray_length(handle_->internal->string_pool->all_items), strings);
    }
}

TEST_F(TokenizerTest, LikeWildcardsInTheInputAreMatchedLiterally) {
    create_fixture_scheme();
    struct Case {
        const char *name;
        std::string input;
        int mode;
        std::string expected;
        std::string prefix_key;
        int longer_match;
    };
    const int pattern = TESRO_TOKENIZER_PATTERN;
    const int value = TESRO_TOKENIZER_VALUE;
    const Case cases[] = {
        {"percent begins no pattern", "%", pattern, "<%>", "%200", 0},
        {"underscore begins no pattern", "_", pattern, "<_>", "_200", 0},
        {"percent begins no value", "%", value, "<%>", "%201", 0},
        {"percent inside a pattern", "q%", pattern, "q%", "q200", 1},
        {"a percent candidate stops at once", "%ab", pattern, "<%> ab", "%200", 0},
        {"backslash is escaped too", "\\y", pattern, "\\y", "\\200", 1},
        {"case is still ignored (the capital then types its lower case)", "K", pattern, "k", "K200", 1},
        {"case is still ignored for values", "k", value, "<k>", "k201", 1},
    };
    tesro_handle *by_query = open_by_query();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokens_of(c.input, c.mode), c.expected);
        const std::string candidate = c.prefix_key.substr(0, c.prefix_key.size() - 3);
        EXPECT_EQ(longer_match(candidate, c.mode), c.longer_match);
        tokenized_by(by_query, c.input, c.mode, TESRO_MATCH_EXACT);
        EXPECT_EQ(cached_longer_match(by_query, c.prefix_key), c.longer_match);
    }
    tesro_destroy(by_query);
}

// The prefix test is answered from an in-memory index once a handle has
// asked enough of them; every answer must be the one the LIKE query gives.
TEST_F(TokenizerTest, PrefixIndexAnswersLikeTheQuery) {
    create_fixture_scheme();
    tesro::testing::create_tokens(handle_, {
                                               {"Bx", "bX", "B_y"},
                                               {"_z", "%v"},
                                               {"Ma\\", kLetterI.c_str(), "\xC3\x80q"},
                                           });
    tesro_handle *by_query = tesro::testing::open_scheme(path_);
    by_query->internal->prefix_queries = INT_MIN;    // never builds the index
    handle_->internal->prefix_queries = 1 << 20;     // builds it at once

    const std::vector<std::string> pieces = {"a", "b", "B", "k", "K", "x", "X", "%", "_", "\\", "q",
                                             "y", "z", "M", kKa, "\xC3\x80", "\xC3", "\x80", "\xC0\x80"};
    std::vector<std::string> inputs;
    for (const std::string &first : pieces) {
        for (const std::string &second : pieces) {
            for (const std::string &third : pieces) inputs.push_back(first + second + third);
        }
    }
    for (int mode : {TESRO_TOKENIZER_PATTERN, TESRO_TOKENIZER_VALUE}) {
        for (const std::string &input : inputs) {
            reset_pool(by_query);
            varray *expected = get_pooled_array(by_query);
            ASSERT_EQ(tokenize(by_query, input.c_str(), mode, TESRO_MATCH_EXACT, expected), TESRO_SUCCESS);
            ASSERT_EQ(tokens_of(input, mode), describe(expected)) << input << " mode " << mode;
            // Every candidate the scan asked the query about has its answer.
            for (size_t end = 1; end <= input.size(); ++end) {
                const std::string candidate = input.substr(0, end);
                int from_query = cached_longer_match(by_query, candidate + std::to_string(mode));
                if (from_query != -1) {
                    ASSERT_EQ(longer_match(candidate, mode), from_query) << candidate;
                }
            }
        }
    }
    EXPECT_NE(handle_->internal->token_prefixes, nullptr);
    EXPECT_EQ(by_query->internal->token_prefixes, nullptr);
    tesro_destroy(by_query);
}

TEST_F(TokenizerTest, PrefixIndexFollowsChangesToTheSchemeFile) {
    create_fixture_scheme();
    handle_->internal->prefix_queries = 1 << 20;
    EXPECT_EQ(tokens_of("wq"), "<w> <q>");
    EXPECT_EQ(longer_match("jj"), 0);

    // Another connection adds a token: candidates not asked about before see it.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "insert into symbols (type, pattern, value1, match_type) "
                                  "values (2, 'jjx', 'J', 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(longer_match("jj"), 1);
    EXPECT_EQ(tokens_of("jjx"), "jjx");

    // So do tokens this handle creates.
    tesro::testing::create_tokens(handle_, {{"vvx", "V"}});
    EXPECT_EQ(longer_match("vv"), 1);
    EXPECT_EQ(tokens_of("vvx"), "vvx");
}

// In WAL mode a commit leaves the file's header alone: the pragmas tell.
TEST_F(TokenizerTest, ChangesAreSeenInAWriteAheadLoggedSchemeToo) {
    create_fixture_scheme();
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "pragma journal_mode=wal;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(tokens_of("jjx"), "<j> <j> <x>");
    ASSERT_EQ(sqlite3_exec(other, "insert into symbols (type, pattern, value1, match_type, flags) "
                                  "values (2, 'jjx', 'J', 1, 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(tokens_of("jjx"), "jjx");
    sqlite3_close(other);
}

TEST_F(TokenizerTest, QueryFailuresAreReported) {
    ASSERT_EQ(sqlite3_exec(handle_->internal->db, "drop table symbols;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    varray *result = get_pooled_array(handle_);
    EXPECT_EQ(tokenize(handle_, "ka", TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, result),
              TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(handle_), "Failed to tokenize : no such table: symbols");
    EXPECT_EQ(varray_length(result), 0);
}

TEST(CachedStatements, FinalizingLeavesNoStatementOnEitherDatabase) {
    TempDir dir;
    tesro_handle *handle = tesro::testing::open_scheme(dir.file("s.tsf"));
    tesro_internal *internal = handle->internal;
    ASSERT_EQ(internal->tokenize_by_pattern_stmt.prepare(internal->db, "select 1"), SQLITE_OK);
    ASSERT_EQ(internal->insert_stem_exception_stmt.prepare(internal->db, "select 2"), SQLITE_OK);
    ASSERT_EQ(internal->insert_word_stmt.prepare(internal->db, "select 3"), SQLITE_OK);
    ASSERT_EQ(internal->all_words_count_stmt.prepare(internal->db, "select 4"), SQLITE_OK);

    finalize_suggestions_statements(internal);
    EXPECT_FALSE(internal->insert_word_stmt.prepared());
    EXPECT_FALSE(internal->all_words_count_stmt.prepared());
    EXPECT_TRUE(internal->tokenize_by_pattern_stmt.prepared());

    finalize_cached_statements(internal);
    EXPECT_EQ(sqlite3_next_stmt(internal->db, nullptr), nullptr);
    tesro_destroy(handle);
}

}  // namespace
