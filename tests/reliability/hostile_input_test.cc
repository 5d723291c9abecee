// Hostile input through the exported functions: null and empty arguments,
// invalid UTF-8, printf conversions, SQL text, LIKE wildcards, control bytes,
// awkward paths, files that are not databases, empty and truncated files, a
// read-only suggestions file and a 1 MiB word. Every case must give a defined
// status (and a message saying why, where there is a handle), never crash or
// hang, and leave the words and links stored before exactly as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "../../fuzz/fuzz_support.h"
#include "base/json.h"
#include "test_support.h"

namespace {

using tesro::testing::read_file;
using tesro::testing::TempDir;
using tesro::testing::write_file;

// 1 MiB of Latin text a user could type.
std::string mebibyte_input() {
    // Whole copies are appended until the size reaches 1048576 bytes. At 5 bytes a copy, 209715
    // copies give 1048575, one byte short, so one more is added and the result is 1048580 bytes
    // long.
    std::string input;
    while (input.size() < (1u << 20)) input += "kaDal";
    return input;
}

std::string mebibyte_word() {
    // Only whole copies are appended, so the text never ends inside a character and stays valid
    // UTF-8. The length compared with 1048576 is in bytes, not characters, and the result may run
    // past it by less than one copy.
    std::string word;
    while (word.size() < (1u << 20)) word += "കടൽ";
    return word;
}

// Words, confidences and pattern links of a suggestions file, read over a
// connection of its own.
std::vector<std::string> stored_rows(const std::string &path) {
    // A word row has two fields, as in "കടൽ 2", and a link row has three: pattern, word id and the
    // learned value. Both queries are ordered, so two snapshots of an unchanged store compare
    // equal with ==. Failures are returned as text rows, which makes them differ from a good
    // snapshot instead of passing as an empty store.
    std::vector<std::string> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it has to be closed;
        // closing a null connection does nothing.
        sqlite3_close(db);
        return {"cannot open " + path};
    }
    const char *queries[] = {
        "select word || ' ' || confidence from words order by id",
        "select pattern || ' ' || word_id || ' ' || learned from patterns_content "
        "order by pattern, word_id",
    };
    for (const char *query : queries) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) {
            // The reason is read from the connection right away, before the next query can replace
            // it. There is no statement to finalize after a failed prepare, so the loop can go
            // straight on.
            rows.push_back(std::string("cannot read: ") + sqlite3_errmsg(db));
            continue;
        }
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        // Every prepared statement has to be finalized before sqlite3_close below, which refuses
        // to close a connection that still has open statements.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// A null error text becomes an empty string, so callers can search or compare the result without a
// null check of their own.
std::string last_error(tesro_handle *handle) {
    const char *text = tesro_get_last_error(handle);
    return text != nullptr ? text : "";
}

// The texts are copied into strings, so the result does not depend on how long the word array
// lives. A failed call gives the single entry "error", which callers tell apart from real
// candidates by looking at the first element; an empty list means success with no candidates.
std::vector<std::string> candidates(tesro_handle *handle, const char *input) {
    varray *words = nullptr;
    std::vector<std::string> texts;
    if (tesro_transliterate(handle, input, &words) != TESRO_SUCCESS) return {"error"};
    for (int i = 0; i < varray_length(words); ++i)
        texts.emplace_back(static_cast<vword *>(varray_get(words, i))->text);
    return texts;
}

// Runs `call` in a child process that must finish within `seconds`: a call
// that crashes or does not come back fails the test instead of the suite.
// The child's answer is its exit status (0: every check in it held).
::testing::AssertionResult in_child_within(int seconds, const std::function<bool()> &call) {
    // Output still sitting in the stdio buffers would be copied into the child by fork and could
    // then be printed twice, so it is flushed first.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The alarm is left to its default action, which ends the child with SIGALRM. That is how
        // the parent recognises a call that hangs, even one that never returns to this code.
        alarm(static_cast<unsigned>(seconds));
        // _exit skips exit handlers and static destructors, which belong to the parent's test run.
        // Since the child has its own copy of memory, gtest failures recorded in it would be lost;
        // `call` therefore reports through its bool, which becomes status 0 or 1.
        _exit(call() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    // The timeout is tested before the general signal case, since SIGALRM is a signal too and
    // would otherwise be reported as a crash.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return ::testing::AssertionFailure() << "did not return within " << seconds << " s";
    if (WIFSIGNALED(status))
        return ::testing::AssertionFailure() << "died of signal " << WTERMSIG(status);
    return ::testing::AssertionFailure() << "a check failed (see stderr)";
}

// Each test starts with a fresh fixture scheme and a store holding three learned words and one
// trained pattern. The usual shape of a test is to make the hostile calls, then compare
// stored_rows with before_ and ask expect_handle_works whether the handle still answers.
class HostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        scheme_ = dir_.file("ml.tsf");
        store_ = dir_.file("words.learnings");
        handle_ = tesro_fuzz::make_fixture_scheme(scheme_);
        ASSERT_NE(handle_, nullptr);
        // The suggestions file has to be set before anything is learned: without one, tesro_learn
        // fails with "'words' store is not enabled."
        ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, store_.c_str()),
                  TESRO_SUCCESS)
            << last_error(handle_);
        // ASSERT ends SetUp on the first failure, and gtest then skips the test body, so no test
        // runs against a half-filled store.
        for (const char *word : {"കടൽ", "കാക്ക", "അവൻ"})
            ASSERT_EQ(tesro_learn(handle_, word), TESRO_SUCCESS) << word << ": " << last_error(handle_);
        ASSERT_EQ(tesro_train(handle_, "paattu", "പാട്ട്"), TESRO_SUCCESS) << last_error(handle_);
        before_ = stored_rows(store_);
        // Four words were given above, so a good snapshot has further rows besides one for each of
        // them. A store that could not be opened yields a single error row and stops the test
        // here, before that row can serve as the reference.
        ASSERT_GT(before_.size(), 4u);
    }
    // gtest runs TearDown even when SetUp or the test body failed, so the handle can be null here;
    // tesro_destroy accepts that.
    void TearDown() override { tesro_destroy(handle_); }

    // What a working handle on the fixture answers.
    void expect_handle_works(tesro_handle *handle) {
        // "paattu" was trained in SetUp, so its word has to come first. This covers reading the
        // store as well as the scheme. A failed call gives "error" as the first entry and fails
        // the comparison. ASSERT leaves only this helper, and the calling test goes on.
        std::vector<std::string> words = candidates(handle, "paattu");
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words.front(), "പാട്ട്");
    }

    TempDir dir_;
    std::string scheme_, store_;
    // Owned by the fixture. A test that destroys the handle itself must set this to null, or
    // TearDown would destroy it a second time.
    tesro_handle *handle_ = nullptr;
    // Snapshot of the store taken at the end of SetUp, against which the tests check that nothing
    // was lost or changed.
    std::vector<std::string> before_;
};

// One row of the table below. `call` receives the fixture's handle but may ignore it to pass null
// instead. `statuses` is a set because a case may accept more than one answer, as the stem rule
// case does. `message` is searched for as a substring, so it can leave out parts that vary, such
// as paths.
struct Case {
    const char *name;
    std::function<int(tesro_handle *)> call;
    std::set<int> statuses;
    const char *message;  // text the last error must hold, or null
};

// Calls on a working handle that must be refused (or answered) without
// changing anything stored.
TEST_F(HostileInput, RefusedCallsChangeNothingStored) {
    // The quote, semicolons and dashes would end a string literal and start a new statement if the
    // text were pasted into SQL. The expected message names only 'drop table words', so the
    // punctuation at both ends is dropped before the word is looked up, while the inner spaces
    // stay.
    const std::string sql = "'; drop table words; --";
    // If this text were used as a format when the error message is built, the conversions would be
    // expanded or would read arguments that do not exist. The expected message still holds "%n%d"
    // letter for letter.
    const std::string printf_text = "%s%n%d";
    // The parent directory does not exist, so opening must fail, and the quotes must pass unharmed
    // into the error message. The lambdas capture these strings by reference, which holds because
    // the table is run inside this same function.
    const std::string quoted = dir_.file("no such dir/it's \"quoted\".txt");
    const Case cases[] = {
        {"learn null handle", [](tesro_handle *) { return tesro_learn(nullptr, "കടൽ"); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"learn null word", [](tesro_handle *h) { return tesro_learn(h, nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"learn empty word", [](tesro_handle *h) { return tesro_learn(h, ""); },
         {TESRO_ARGS_ERROR}, "Nothing to learn: the word is empty"},
        {"learn invalid byte", [](tesro_handle *h) { return tesro_learn(h, "\xff\xfe"); },
         {TESRO_ERROR}, "Incorrect encoding. Expected UTF-8 string"},
        {"learn overlong form", [](tesro_handle *h) { return tesro_learn(h, "\xc0\xaf"); },
         {TESRO_ERROR}, "Incorrect encoding. Expected UTF-8 string"},
        {"learn cut sequence", [](tesro_handle *h) { return tesro_learn(h, "കട\xe0\xb4"); },
         {TESRO_ERROR}, "Incorrect encoding. Expected UTF-8 string"},
        {"learn surrogate", [](tesro_handle *h) { return tesro_learn(h, "\xed\xa0\x80"); },
         {TESRO_ERROR}, "Incorrect encoding. Expected UTF-8 string"},
        {"learn control byte", [](tesro_handle *h) { return tesro_learn(h, "ക\x01ട"); },
         {TESRO_ERROR}, "Incorrect encoding. Expected UTF-8 string"},
        {"learn escape byte", [](tesro_handle *h) { return tesro_learn(h, "ക\x1b[2Jട"); },
         {TESRO_ERROR}, "Incorrect encoding. Expected UTF-8 string"},
        {"learn printf conversions",
         [&](tesro_handle *h) { return tesro_learn(h, printf_text.c_str()); }, {TESRO_ERROR},
         "%n%d' are not known"},
        {"learn SQL text", [&](tesro_handle *h) { return tesro_learn(h, sql.c_str()); },
         {TESRO_ERROR}, "'drop table words' are not known"},
        {"learn quotes in a word", [](tesro_handle *h) { return tesro_learn(h, "ക'ട\"ൽ"); },
         {TESRO_ERROR}, "ക'ട\"ൽ"},
        {"learn LIKE wildcards", [](tesro_handle *h) { return tesro_learn(h, "%ക_%"); },
         {TESRO_ERROR}, "Nothing to learn from 'ക'"},
        {"learn only vowels", [](tesro_handle *h) { return tesro_learn(h, "ആആആ"); },
         {TESRO_ERROR}, "Word contains only vowels"},
        {"train null handle", [](tesro_handle *) { return tesro_train(nullptr, "ka", "ക"); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"train null pattern", [](tesro_handle *h) { return tesro_train(h, nullptr, "കടൽ"); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"train empty pattern", [](tesro_handle *h) { return tesro_train(h, "", "കടൽ"); },
         {TESRO_ARGS_ERROR}, "Nothing to train: the pattern is empty"},
        {"train invalid pattern", [](tesro_handle *h) { return tesro_train(h, "ka\xff", "കടൽ"); },
         {TESRO_ERROR}, "Incorrect encoding. Expected UTF-8 string"},
        {"train control pattern", [](tesro_handle *h) { return tesro_train(h, "ka\x1b[2J", "കടൽ"); },
         {TESRO_ERROR}, "Pattern holds a control character"},
        {"train null word", [](tesro_handle *h) { return tesro_train(h, "kaDal", nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"train SQL word", [&](tesro_handle *h) { return tesro_train(h, "x", sql.c_str()); },
         {TESRO_ERROR}, "'drop table words' are not known"},
        {"train invalid word", [](tesro_handle *h) { return tesro_train(h, "x", "\xff"); },
         {TESRO_ERROR}, "Incorrect encoding. Expected UTF-8 string"},
        {"delete null word", [](tesro_handle *h) { return tesro_delete_word(h, nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"delete SQL text", [&](tesro_handle *h) { return tesro_delete_word(h, sql.c_str()); },
         {TESRO_SUCCESS}, nullptr},
        {"delete LIKE wildcard", [](tesro_handle *h) { return tesro_delete_word(h, "%"); },
         {TESRO_SUCCESS}, nullptr},
        {"delete only punctuation", [](tesro_handle *h) { return tesro_delete_word(h, " .,"); },
         {TESRO_SUCCESS}, nullptr},
        {"known word null", [](tesro_handle *h) { return tesro_is_known_word(h, nullptr); }, {0},
         nullptr},
        {"known word wildcard", [](tesro_handle *h) { return tesro_is_known_word(h, "%"); }, {0},
         nullptr},
        {"known word null handle", [](tesro_handle *) { return tesro_is_known_word(nullptr, "x"); },
         {0}, nullptr},
        {"transliterate null input",
         [](tesro_handle *h) {
             varray *words = nullptr;
             return tesro_transliterate(h, nullptr, &words);
         },
         {TESRO_ARGS_ERROR}, nullptr},
        {"transliterate null output",
         [](tesro_handle *h) { return tesro_transliterate(h, "ka", nullptr); }, {TESRO_ARGS_ERROR},
         nullptr},
        {"transliterate null handle",
         [](tesro_handle *) {
             varray *words = nullptr;
             return tesro_transliterate(nullptr, "ka", &words);
         },
         {TESRO_ARGS_ERROR}, nullptr},
        {"reverse null input",
         [](tesro_handle *h) {
             char *out = nullptr;
             return tesro_reverse_transliterate(h, nullptr, &out);
         },
         {TESRO_ARGS_ERROR}, nullptr},
        {"reverse null output",
         [](tesro_handle *h) { return tesro_reverse_transliterate(h, "ക", nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"reverse invalid UTF-8",
         [](tesro_handle *h) {
             // Here malformed text is not an error: 0xff cannot start a character and 0xe0 0xb4 is
             // a three-byte character cut short, yet the expected status is success. Learning and
             // training refuse such bytes instead.
             char *out = nullptr;
             return tesro_reverse_transliterate(h, "\xff\xe0\xb4", &out);
         },
         {TESRO_SUCCESS}, nullptr},
        {"corpus null path",
         [](tesro_handle *h) { return tesro_learn_from_file(h, nullptr, nullptr, nullptr, nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"corpus missing, quoted path",
         [&](tesro_handle *h) {
             return tesro_learn_from_file(h, quoted.c_str(), nullptr, nullptr, nullptr);
         },
         {TESRO_ERROR}, "Couldn't open file '"},
        {"corpus path with printf conversions",
         [&](tesro_handle *h) {
             // The name holds conversions and the file does not exist, so the path ends up in the
             // error message. The expected text shows the name unexpanded there, followed by the
             // rest of the message.
             std::string path = dir_.file("%s%n%d.txt");
             return tesro_learn_from_file(h, path.c_str(), nullptr, nullptr, nullptr);
         },
         {TESRO_ERROR}, "%s%n%d.txt' for reading.\n"},
        {"export zero words per file",
         [&](tesro_handle *h) {
             // The directory exists, so the count of zero is the one bad argument and the expected
             // status can be traced to it.
             return tesro_export_words(h, 0, dir_.path().c_str(), TESRO_EXPORT_LEARNED, nullptr);
         },
         {TESRO_ARGS_ERROR}, nullptr},
        {"export null directory",
         [](tesro_handle *h) { return tesro_export_words(h, 10, nullptr, TESRO_EXPORT_FULL, nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"export into a missing directory",
         [&](tesro_handle *h) {
             // Neither "missing" nor "deeper" exists, so the export has no directory to write
             // into. It must fail with a message instead of creating the path.
             std::string missing = dir_.file("missing/deeper");
             return tesro_export_words(h, 10, missing.c_str(), TESRO_EXPORT_LEARNED, nullptr);
         },
         {TESRO_ERROR}, "Failed to open : "},
        {"config unknown key", [](tesro_handle *h) { return tesro_config(h, 99); },
         {TESRO_INVALID_CONFIG}, "Invalid configuration key"},
        {"config null handle",
         [](tesro_handle *) { return tesro_config(nullptr, TESRO_CONFIG_NATIVE_AS_TYPED, 1); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"corpus details null output",
         [](tesro_handle *h) { return tesro_get_corpus_details(h, nullptr); }, {TESRO_ARGS_ERROR},
         nullptr},
        {"tokens null output",
         [](tesro_handle *h) { return tesro_get_all_tokens(h, TESRO_TOKEN_VOWEL, nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"scheme details null output",
         [](tesro_handle *h) { return tesro_get_scheme_details(h, nullptr); }, {TESRO_ARGS_ERROR},
         nullptr},
        {"set scheme details null",
         [](tesro_handle *h) { return tesro_set_scheme_details(h, nullptr); }, {TESRO_ARGS_ERROR},
         nullptr},
        {"set scheme details bad language",
         [](tesro_handle *h) {
             // The language "mal'" has four characters where a two letter code is required, and
             // the quote would also matter if the value were pasted into SQL.
             scheme_details details{"mal'", "ml-unicode", "x", "y", "z", 1};
             return tesro_set_scheme_details(h, &details);
         },
         {TESRO_ERROR}, "Language code should be one of ISO 639-1 two letter codes."},
        {"info null output", [](tesro_handle *h) { return tesro_get_info(h, 0, nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"logging null handle",
         [](tesro_handle *) { return tesro_enable_logging(nullptr, TESRO_LOG_DEBUG, nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"renderer null handle",
         [](tesro_handle *) { return tesro_register_renderer(nullptr, "x", nullptr, nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"token null pattern",
         [](tesro_handle *h) {
             // The arguments other than the pattern are usable, so the args error has to come from
             // the null pattern. The next case does the same for the value.
             return tesro_create_token(h, nullptr, "ക", nullptr, nullptr, nullptr,
                                       TESRO_TOKEN_CONSONANT, TESRO_MATCH_EXACT, 0, 0, 0);
         },
         {TESRO_ARGS_ERROR}, nullptr},
        {"token null value",
         [](tesro_handle *h) {
             return tesro_create_token(h, "zz", nullptr, nullptr, nullptr, nullptr,
                                       TESRO_TOKEN_CONSONANT, TESRO_MATCH_EXACT, 0, 0, 0);
         },
         {TESRO_ARGS_ERROR}, nullptr},
        {"stem rule null texts",
         [](tesro_handle *h) { return tesro_create_stemrule(h, nullptr, nullptr); },
         {TESRO_ARGS_ERROR, TESRO_ERROR}, nullptr},
        {"flush null handle", [](tesro_handle *) { return tesro_flush_buffer(nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
        {"compact null handle", [](tesro_handle *) { return tesro_compact_learnings_file(nullptr); },
         {TESRO_ARGS_ERROR}, nullptr},
    };
    // The cases share one handle and one store, so each must leave both as it found them for the
    // next. The checks after every call pin a stray write to the case named by the trace, not to
    // the end of the table.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int rc = c.call(handle_);
        EXPECT_TRUE(c.statuses.count(rc)) << "status " << rc << ", last error: " << last_error(handle_);
        // The cases that pass a null handle have a null message: their failure cannot be recorded
        // on handle_, whose last error may still come from an earlier case.
        if (c.message != nullptr) {
            EXPECT_NE(last_error(handle_).find(c.message), std::string::npos)
                << "last error: " << last_error(handle_);
        }
        EXPECT_EQ(stored_rows(store_), before_);
        expect_handle_works(handle_);
    }
}

// Inputs that are read, never stored: printf conversions and LIKE wildcards
// are plain text to the queries, so they find no learned word.
TEST_F(HostileInput, ConversionsAndWildcardsInInputAreLiteral) {
    // Under LIKE, "k%" would match the pattern of a stored word such as "kaakka", and "pa_ttu"
    // would match "paattu" because "_" stands for one character. The stored words must not show
    // up, which proves that the input is compared as plain text. The last two entries add control
    // bytes and bytes that are not UTF-8.
    for (const char *input : {"%s%n%d", "%%%", "___", "k%", "pa%", "pa_ttu", "'; select 1; --",
                              "\x01\x02\x03", "\xff\xfe\xfd"}) {
        SCOPED_TRACE(input);
        std::vector<std::string> words = candidates(handle_, input);
        // Even these inputs must yield at least one candidate. The "error" entry that candidates()
        // gives for a failed call also makes the list non-empty, hence the separate check that
        // follows.
        ASSERT_FALSE(words.empty());
        EXPECT_NE(words.front(), "error") << last_error(handle_);
        for (const std::string &word : words) {
            EXPECT_NE(word, "പാട്ട്");
            EXPECT_NE(word, "കാക്ക");
        }
    }
    EXPECT_EQ(stored_rows(store_), before_);
}

// A corpus full of hostile lines fails those lines one by one, learns the
// good ones and keeps every word stored before.
TEST_F(HostileInput, HostileCorpusLinesFailOneByOne) {
    // The file name itself holds spaces and both kinds of quotes, so opening the corpus tests the
    // path handling along with the lines.
    std::string corpus = dir_.file("corpus with spaces 'and' \"quotes\".txt");
    write_file(corpus, "%s%n%d\n'; drop table words; --\n\xff\xfe\nക\x01ട\n\n"
                       "a b c\nവീട്\nകടൽ 1000000000000\n%ക_%\n");
    tesro_learning_status status{};
    ASSERT_EQ(tesro_learn_from_file(handle_, corpus.c_str(), &status, nullptr, nullptr),
              TESRO_SUCCESS)
        << last_error(handle_);
    // The file has nine lines and the empty one counts. The two good ones are "വീട്" and "കടൽ
    // 1000000000000"; the other seven fail: the conversions, the SQL text, the invalid bytes, the
    // control byte, the empty line, "a b c" and the wildcards. The call as a whole still succeeds.
    EXPECT_EQ(status.total_words, 9);
    EXPECT_EQ(status.failed, 7);
    EXPECT_EQ(tesro_is_known_word(handle_, "വീട്"), 1);
    // Earlier words keep their links and their confidence (or gain).
    std::vector<std::string> after = stored_rows(store_);
    for (const std::string &row : before_) {
        // Cutting at the last space tells the two kinds of row apart. "കടൽ 1" leaves "കടൽ", with
        // no space, so it is a word row; a link row such as "paattu 4 1" leaves "paattu 4", which
        // still holds one.
        size_t space = row.rfind(' ');
        std::string word = row.substr(0, space);
        if (word.find(' ') != std::string::npos) {  // a link row
            // Link rows must survive unchanged, so the whole row is looked up, its learned value
            // included.
            EXPECT_NE(std::find(after.begin(), after.end(), row), after.end()) << row;
            continue;
        }
        // rfind at position 0 is a starts-with test, and the added space keeps a word from
        // matching a longer one that begins with it. The second search starts just past that
        // space; finding another space means a link row with the same first field, which is
        // skipped.
        auto now = std::find_if(after.begin(), after.end(), [&](const std::string &r) {
            return r.rfind(word + " ", 0) == 0 && r.find(' ', word.size() + 1) == std::string::npos;
        });
        ASSERT_NE(now, after.end()) << word;
        // The confidences are compared as numbers, because as text "10" would sort before "9". A
        // gain is allowed, since the corpus repeats a word that was learned in SetUp.
        EXPECT_GE(std::stoll(now->substr(word.size() + 1)), std::stoll(row.substr(space + 1))) << row;
    }
    // The huge number on the corpus line must not end up as the confidence: the row is expected to
    // read exactly 2.
    EXPECT_NE(std::find(after.begin(), after.end(), "കടൽ 2"), after.end());
}

TEST_F(HostileInput, PathsWithSpacesAndQuotesWork) {
    // The directory name joins a space, both kinds of quotes and a printf conversion. The store,
    // the export and the copied scheme below all live under it, so each of these path uses meets
    // the same characters.
    std::string odd_dir = dir_.file("dir with space 'single' \"double\" %s");
    std::filesystem::create_directories(odd_dir);
    std::string store = odd_dir + "/it's \"my\" words.learnings";
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, store.c_str()), TESRO_SUCCESS)
        << last_error(handle_);
    // The path has to come back byte for byte, with no quoting or escaping left in it.
    EXPECT_STREQ(tesro_get_suggestions_file(handle_), store.c_str());
    ASSERT_EQ(tesro_learn(handle_, "കടൽ"), TESRO_SUCCESS) << last_error(handle_);
    ASSERT_EQ(tesro_export_words(handle_, 10, odd_dir.c_str(), TESRO_EXPORT_FULL, nullptr),
              TESRO_SUCCESS)
        << last_error(handle_);
    // With a limit of 10 words per file, the first file of the export is numbered 0. Finding it
    // under odd_dir shows that the export did not alter or expand the directory name.
    EXPECT_TRUE(std::filesystem::exists(odd_dir + "/0.words.txt"));

    std::string scheme = odd_dir + "/scheme 'x'.tsf";
    std::filesystem::copy_file(scheme_, scheme);
    tesro_handle *other = tesro::testing::open_scheme(scheme);
    ASSERT_NE(other, nullptr);
    // No suggestions file is set on this second handle, so the candidate has to come from the
    // copied scheme alone. handle_ stays open meanwhile on its own files.
    EXPECT_EQ(candidates(other, "kaakka").front(), "കാക്ക");
    tesro_destroy(other);
}

// Files that are not what they should be, given as the suggestions file of a
// working handle: the call fails with a message, the file itself is not
// touched, and nothing in the previous suggestions file is lost.
TEST_F(HostileInput, BadSuggestionsFilesAreRefused) {
    // The content does not begin with SQLite's file header, so SQLite itself rejects it as not
    // being a database.
    std::string garbage = dir_.file("garbage.learnings");
    std::string garbage_bytes(8192, '\x5a');
    write_file(garbage, garbage_bytes);
    std::string truncated = dir_.file("truncated.learnings");
    {
        // A checkpointed copy of the real store, cut in half.
        tesro_handle *copy = tesro::testing::open_scheme(dir_.file("copy.tsf"));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(store_.c_str(), &db), SQLITE_OK);
        // Recent changes may still be in the write-ahead log beside the store. The checkpoint
        // moves them into the main file, so that reading the one file gives the complete database
        // to cut.
        sqlite3_exec(db, "pragma wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::string bytes = read_file(store_);
        // More than 4096 bytes leaves over 2048 after halving, well past SQLite's 100-byte header.
        // The cut file therefore still looks like a database, but it is shorter than its header
        // says, which gives "malformed" instead of "not a database".
        ASSERT_GT(bytes.size(), 4096u);
        write_file(truncated, bytes.substr(0, bytes.size() / 2));
        tesro_destroy(copy);
    }
    struct BadFile {
        const char *name;
        std::string path;
        std::string message;
    };
    std::string foreign = dir_.file("foreign.learnings");
    {
        sqlite3 *db = nullptr;
        // This is a sound database that SQLite opens without complaint, so the refusal has to come
        // from the check for the 'words' table. The table has a row in it, as a user's own file
        // would.
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "create table notes (body text); insert into notes values ('mine');", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const BadFile files[] = {
        {"not a database", garbage, "Pragma setting failed. : file is not a database"},
        {"missing directory", dir_.file("no/such/dir/words.learnings"), "Can't open "},
        {"a directory", dir_.path(), "Can't open " + dir_.path() + ": unable to open database file"},
        {"truncated database", truncated, "Pragma setting failed. : database disk image is malformed"},
        {"another program's database", foreign,
         "'" + foreign + "' is not a learnings file: it has no table 'words'. It was left untouched."},
    };
    for (const BadFile &file : files) {
        SCOPED_TRACE(file.name);
        // False for the missing path and for the directory, whose contents cannot be read; the
        // comparison of bytes is skipped for those two.
        const bool exists = std::filesystem::is_regular_file(file.path);
        std::string bytes_before = exists ? read_file(file.path) : "";
        // Refused when it is given, not later when it is used.
        EXPECT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, file.path.c_str()), TESRO_ERROR);
        EXPECT_NE(last_error(handle_).find(file.message), std::string::npos) << last_error(handle_);
        // A refused file does not leave the previous store attached: the handle has no suggestions
        // file afterwards. That is why learning fails next, and why the following rounds start
        // from a handle without a store.
        EXPECT_EQ(tesro_get_suggestions_file(handle_), nullptr);
        EXPECT_EQ(tesro_learn(handle_, "വീട്"), TESRO_ERROR);
        EXPECT_EQ(last_error(handle_), "'words' store is not enabled.");
        if (exists) {
            EXPECT_EQ(read_file(file.path), bytes_before);
        }
        // A write-ahead log next to the refused file would mean that the call had begun to write
        // there, even if the file's own bytes were the same.
        EXPECT_FALSE(std::filesystem::exists(file.path + "-wal"));
        // Reading goes on from the scheme alone.
        std::vector<std::string> words = candidates(handle_, "kaDal");
        EXPECT_TRUE(!words.empty() && words.front() != "error") << last_error(handle_);
        // The old store is no longer attached to the handle, so it is read from disk through
        // stored_rows' own connection.
        EXPECT_EQ(stored_rows(store_), before_);
    }
    // Attaching the old store again must be enough to recover. The trained word answers once more,
    // so the refusals left no lasting state on the handle.
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, store_.c_str()), TESRO_SUCCESS)
        << last_error(handle_);
    expect_handle_works(handle_);
}

// SQLite takes a file of zero bytes for a new, empty database, so this one is filled in rather
// than refused. The foreign database in the test above differs in that it already holds somebody
// else's table.
TEST_F(HostileInput, ZeroByteSuggestionsFileBecomesAnEmptyStore) {
    std::string empty = dir_.file("empty.learnings");
    write_file(empty, "");
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, empty.c_str()), TESRO_SUCCESS)
        << last_error(handle_);
    corpus_details *details = nullptr;
    ASSERT_EQ(tesro_get_corpus_details(handle_, &details), TESRO_SUCCESS);
    EXPECT_EQ(details->learned_words_count, 0);
    // Learning succeeds only if opening the empty file also set up the storage that words need.
    EXPECT_EQ(tesro_learn(handle_, "കടൽ"), TESRO_SUCCESS) << last_error(handle_);
}

// A suggestions file the process may not write, in a directory it may not
// write: typing reads from it, learning fails with the reason, and the file
// keeps its words. Root may write anything, so the check runs in a child
// that has given up root.
TEST_F(HostileInput, ReadOnlySuggestionsFileRefusesWritesAndKeepsItsWords) {
    // The handle's connection is closed first, so that the checkpoint below can complete without
    // another user of the file and the main file alone holds the words when it becomes read-only.
    tesro_destroy(handle_);
    // Keeps TearDown from destroying the handle a second time.
    handle_ = nullptr;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "pragma wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // 0755 lets another user enter and list the directory but not create files in it, 0644 lets
    // that user read the scheme, and 0444 removes write permission from the store. The modes are
    // set before the fork, while this process still owns the files.
    chmod(dir_.path().c_str(), 0755);
    chmod(scheme_.c_str(), 0644);
    chmod(store_.c_str(), 0444);
    std::string scheme = scheme_, store = store_;
    EXPECT_TRUE(in_child_within(60, [&] {
        // The group goes first, because a process that has given up root through setuid may no
        // longer change its group. A failed switch fails the test, since root ignores the file
        // modes and the later checks would then mean nothing. A process that is not root skips the
        // switch.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
        tesro_handle *h = nullptr;
        char *message = nullptr;
        // The child needs a handle of its own, opened after the switch of user, so that the files
        // are opened with the reduced rights. Failures are printed to stderr because only the exit
        // status reaches the parent.
        if (tesro_init(scheme.c_str(), &h, &message) != TESRO_SUCCESS) {
            std::fprintf(stderr, "init: %s\n", message ? message : "");
            return false;
        }
        // Later failures only clear this flag, so one run reports all the checks that went wrong,
        // and the handle is still destroyed at the end.
        bool ok = true;
        // The store opens for reading (its directory is not writable either,
        // so there is no room for the journal's shared memory) ...
        int rc = tesro_config(h, TESRO_CONFIG_SUGGESTIONS_FILE, store.c_str());
        if (rc != TESRO_SUCCESS) {
            std::fprintf(stderr, "opening a read-only store gave %d '%s'\n", rc, last_error(h).c_str());
            ok = false;
        }
        // ... and answers from what it learned ...
        std::vector<std::string> words = candidates(h, "paattu");
        if (words.empty() || words.front() != "പാട്ട്") {
            std::fprintf(stderr, "reading a read-only store gave '%s'\n", words.empty() ? "" : words.front().c_str());
            ok = false;
        }
        // ... while learning, training and forgetting fail with the reason.
        const int writes[] = {tesro_learn(h, "വീട്"), tesro_train(h, "kadal", "കടൽ"), tesro_delete_word(h, "കടൽ")};
        for (int status : writes) {
            if (status != TESRO_ERROR || last_error(h).find("attempt to write a readonly database") == std::string::npos) {
                std::fprintf(stderr, "writing a read-only store gave %d '%s'\n", status, last_error(h).c_str());
                ok = false;
            }
        }
        tesro_destroy(h);
        return ok;
    }));
    // Read in the parent after the child has ended, from the file itself, so a write that did get
    // through would show up here.
    EXPECT_EQ(stored_rows(store_), before_);
}

// Scheme files that are not schemes: no handle, a status and a message.
TEST_F(HostileInput, BadSchemeFilesGiveNoHandle) {
    std::string garbage = dir_.file("garbage.tsf");
    write_file(garbage, std::string(4096, '\x01'));
    std::string truncated = dir_.file("truncated.tsf");
    std::string bytes = read_file(scheme_);
    // A third of the file still begins with a valid header, so it is recognised as a database and
    // fails as a damaged one, unlike the garbage file.
    write_file(truncated, bytes.substr(0, bytes.size() / 3));

    // h has to stay null through every failed call below, since there would be nothing to destroy.
    // The message belongs to the caller, who releases it with free(); it is set back to null each
    // time so that the next check cannot pass on an old pointer.
    tesro_handle *h = nullptr;
    char *message = nullptr;
    EXPECT_EQ(tesro_init(nullptr, &h, &message), TESRO_ARGS_ERROR);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(tesro_init(garbage.c_str(), &h, &message), TESRO_STORAGE_ERROR);
    EXPECT_EQ(h, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find("file is not a database"), std::string::npos) << message;
    free(message);
    message = nullptr;
    std::string missing = dir_.file("missing/dir/x.tsf");
    EXPECT_EQ(tesro_init(missing.c_str(), &h, &message), TESRO_STORAGE_ERROR);
    EXPECT_EQ(h, nullptr);
    ASSERT_NE(message, nullptr);
    // Only the beginning is compared: the text after the path is the reason for the failure, whose
    // wording is left open.
    EXPECT_EQ(std::string(message).rfind("Can't open " + missing + ": ", 0), 0u) << message;
    free(message);
    message = nullptr;

    // A scheme cut short is found out when it is opened.
    EXPECT_EQ(tesro_init(truncated.c_str(), &h, &message), TESRO_STORAGE_ERROR);
    EXPECT_EQ(h, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "Failed to initialize output file : database disk image is malformed");
    free(message);

    // The ids try to climb out of the directory, carry quotes and carry conversions. The whole
    // message is compared for equality, so an id that was altered or expanded as a format on its
    // way into the text would be noticed.
    for (const char *id : {"../../etc/passwd", "it's \"x\"", "%s%n%d", ""}) {
        SCOPED_TRACE(id);
        message = nullptr;
        EXPECT_EQ(tesro_init_from_id(id, &h, &message), TESRO_ERROR);
        EXPECT_EQ(h, nullptr);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::string(message), std::string("Failed to find symbols file for: ") + id);
        free(message);
    }
    EXPECT_EQ(tesro_init_from_id(nullptr, &h, &message), TESRO_ARGS_ERROR);
}

// As with the suggestions file, zero bytes count as a new database. The handle works but has no
// tokens, and learning is refused because no suggestions file has been set on it.
TEST_F(HostileInput, ZeroByteSchemeFileIsAnEmptyScheme) {
    std::string empty = dir_.file("empty.tsf");
    write_file(empty, "");
    tesro_handle *h = tesro::testing::open_scheme(empty);
    ASSERT_NE(h, nullptr);
    varray *tokens = nullptr;
    ASSERT_EQ(tesro_get_all_tokens(h, TESRO_TOKEN_VOWEL, &tokens), TESRO_SUCCESS);
    EXPECT_EQ(varray_length(tokens), 0);
    EXPECT_EQ(tesro_learn(h, "കടൽ"), TESRO_ERROR);
    EXPECT_EQ(last_error(h), "'words' store is not enabled.");
    tesro_destroy(h);
}

// A 1 MiB word or input must come back in bounded time with a defined
// status; the handle stays usable and the store keeps what it had.
TEST_F(HostileInput, MebibyteInputsReturnInBoundedTime) {
    // Both texts are built once, ahead of the timing, and the lambdas below capture them by
    // reference.
    const std::string word = mebibyte_word();
    const std::string latin = mebibyte_input();
    struct Big {
        const char *name;
        std::function<int(tesro_handle *)> call;
    };
    const Big calls[] = {
        {"learn", [&](tesro_handle *h) { return tesro_learn(h, word.c_str()); }},
        {"train", [&](tesro_handle *h) { return tesro_train(h, latin.c_str(), "കടൽ"); }},
        {"transliterate",
         [&](tesro_handle *h) {
             varray *words = nullptr;
             return tesro_transliterate(h, latin.c_str(), &words);
         }},
        {"reverse",
         [&](tesro_handle *h) {
             char *out = nullptr;
             return tesro_reverse_transliterate(h, word.c_str(), &out);
         }},
        {"delete", [&](tesro_handle *h) { return tesro_delete_word(h, word.c_str()); }},
        {"known", [&](tesro_handle *h) { return tesro_is_known_word(h, word.c_str()); }},
    };
    for (const Big &big : calls) {
        SCOPED_TRACE(big.name);
        tesro_handle *h = handle_;
        auto started = std::chrono::steady_clock::now();
        // Each call runs in a child, so a hang or a crash costs one entry and the loop goes on.
        // Changes to the handle's memory stay in the child, so every entry starts from the same
        // handle in the parent; changes to the store file do persist.
        EXPECT_TRUE(in_child_within(20, [&] {
            int rc = big.call(h);
            // 1 is let through as well because tesro_is_known_word answers with a truth value
            // instead of a status.
            if (!tesro_fuzz::is_status(rc) && rc != 1) return false;
            // A refusal has to say why. Argument errors are exempt, as the calls in the table
            // above may also return them without a message to check.
            if (rc != TESRO_SUCCESS && rc != TESRO_ARGS_ERROR && rc != 0 && last_error(h).empty())
                return false;
            // A transaction left open would keep later writes from being committed, so the call
            // must have finished or rolled back its own.
            return tesro_fuzz::no_open_transaction(h);
        }));
        std::printf("%s of 1 MiB: %.1f s\n", big.name,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        // Sizes are compared, not contents: the learn and train calls may really have stored
        // something, so rows may be added but their number must not drop.
        EXPECT_EQ(stored_rows(store_).size() >= before_.size(), true);
    }
    expect_handle_works(handle_);
}

// The foundation functions tolerate the null arguments they document and
// treat conversions in data as data.
TEST(HostileFoundation, NullsAndConversionsAreHarmless) {
    strbuf *text = strbuf_init(4);
    strbuf_add(text, nullptr);
    strbuf_add(nullptr, "x");
    EXPECT_STREQ(strbuf_to_s(text), "");
    // Two arguments are passed for three conversions, so %n must neither take an argument nor
    // write through one: "a" goes to %s and 7 to %d, which gives "a7". The result 1 means success.
    // The bounded printf further down treats %n differently.
    EXPECT_EQ(strbuf_addf(text, "%s%n%d", "a", 7), 1);
    EXPECT_STREQ(strbuf_to_s(text), "a7");
    // A null string for %s is reported as a failure with 0 instead of being read.
    EXPECT_EQ(strbuf_addf(text, "%s", static_cast<const char *>(nullptr)), 0);
    EXPECT_EQ(strbuf_is_eq(nullptr, "x"), 0);
    EXPECT_EQ(strbuf_replace(text, nullptr, "y"), 0);
    EXPECT_EQ(strbuf_endswith(text, nullptr), 0);
    strbuf_destroy(text);

    // The suffix test looks only at the tail yet keeps to character
    // boundaries: a suffix never matches the end of a multi-byte character.
    struct Suffix {
        // "\xb4\x95" is the last two of the three bytes of "ക", so a plain byte comparison would
        // match, but the suffix starts inside a character and the answer is 0. A 0x80 after the
        // letter "a" belongs to no character and may match alone; after 0xc0 it counts as part of
        // one. An empty suffix matches, and one longer than the text does not.
        const char *text, *suffix;
        int ends;
    } suffixes[] = {
        {"ക്ക", "ക", 1},         {"ക്ക", "\xb4\x95", 0}, {"ക്ക", "", 1},
        {"a\x80\x80", "\x80", 1}, {"\xc0\x80\x80", "\x80", 0}, {"ക", "കക", 0},
    };
    for (const Suffix &s : suffixes) {
        strbuf *buffer = strbuf_create_from(s.text);
        EXPECT_EQ(strbuf_endswith(buffer, s.suffix), s.ends) << s.text << " / " << s.suffix;
        strbuf_destroy(buffer);
    }
    strbuf_destroy(nullptr);

    char out[16];
    // Here an unsupported conversion loses its percent sign and is printed as its letter, again
    // without taking an argument: "x", "n" and "5" make "xn5", hence the length 3.
    EXPECT_EQ(portable_snprintf(out, sizeof out, "%s%n%d", "x", 5), 3);
    EXPECT_STREQ(out, "xn5");
    // With size 0 nothing may be written, so a null buffer is allowed, and a null format counts as
    // empty.
    EXPECT_EQ(portable_snprintf(nullptr, 0, nullptr), 0);

    EXPECT_EQ(trie_lookup(nullptr, "a"), nullptr);
    EXPECT_EQ(trie_add_child(nullptr, "a", nullptr), nullptr);
    EXPECT_EQ(trie_free(nullptr, nullptr), 0);
    trie *root = trie_create();
    // Two outcomes are accepted for a key of 64 bytes: it is refused with null, or it is stored as
    // exactly one child. A half-made entry, reported as added but not counted, would fail.
    EXPECT_EQ(trie_add_child(root, std::string(64, 'k').c_str(), nullptr) == nullptr ||
                  trie_children_count(root) == 1,
              true);
    trie_free(root, nullptr);

    // The JSON functions have two ways to report a null argument: those that return a pointer give
    // null, and those that change a container give -1.
    EXPECT_EQ(jnode_new_string(nullptr), nullptr);
    EXPECT_EQ(jobject_put(nullptr, "k", nullptr), -1);
    EXPECT_EQ(jarray_append(nullptr, nullptr), -1);
    EXPECT_EQ(jnode_to_text(nullptr), nullptr);
    jnode_free(nullptr);

    varray *array = varray_init();
    // The array is empty, so an index below zero, one far past the end and the removal at 5 are
    // all out of range. Reads give null and the removal must leave the array usable for
    // varray_free.
    EXPECT_EQ(varray_get(array, -1), nullptr);
    EXPECT_EQ(varray_get(array, 1 << 30), nullptr);
    varray_remove_at(array, 5);
    varray_free(array, nullptr);

    tesro_destroy(nullptr);
    EXPECT_EQ(tesro_get_scheme_file(nullptr), nullptr);
    EXPECT_EQ(tesro_get_suggestions_file(nullptr), nullptr);
}

}  // namespace

namespace {

// Linux lists a process's open descriptors under /proc/self/fd. The directory iterator holds one
// open itself while it counts, so the result is one too high, but equally so in every call, and
// the callers compare only two such counts.
int open_descriptors() {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Many handles made, used and destroyed: no file descriptor and no SQLite
// memory stays behind (the sanitizer builds also check the heap).
TEST(HandleLifecycle, DestroyReleasesConnectionsAndMemory) {
    TempDir dir;
    const std::string scheme = dir.file("ml.tsf");
    // Creates the scheme file and closes it at once; the rounds below reopen the same file, so
    // they measure opening and not creation.
    tesro_destroy(tesro_fuzz::make_fixture_scheme(scheme));
    // One full life of a handle: open, attach a store, learn, look up, attach again, destroy.
    // ASSERT returns from the lambda only, so a failed round does not stop the loop that calls it.
    auto use_once = [&](int round) {
        tesro_handle *handle = tesro::testing::open_scheme(scheme);
        ASSERT_NE(handle, nullptr);
        // Three store files take turns: round 1 uses words1, round 2 words2, round 3 words0 again.
        // The rounds thus cover both a new store and one that already holds the word.
        std::string store = dir.file("words" + std::to_string(round % 3) + ".learnings");
        ASSERT_EQ(tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, store.c_str()), TESRO_SUCCESS);
        EXPECT_EQ(tesro_learn(handle, "കാക്ക"), TESRO_SUCCESS);
        EXPECT_FALSE(candidates(handle, "kaakka").empty());
        char *latin = nullptr;
        EXPECT_EQ(tesro_reverse_transliterate(handle, "കാക്ക", &latin), TESRO_SUCCESS);
        // Reconfiguring closes the first connection before opening the next.
        ASSERT_EQ(tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, store.c_str()), TESRO_SUCCESS);
        tesro_destroy(handle);
    };
    // A first round runs before the counts are taken, so that memory SQLite sets up once and keeps
    // is part of the baseline and does not look like a leak.
    use_once(0);
    const int descriptors = open_descriptors();
    const sqlite3_int64 memory = sqlite3_memory_used();
    for (int round = 1; round <= 100; ++round) use_once(round);
    // Descriptors must match exactly, since even one connection left open in 100 rounds would
    // raise the count.
    EXPECT_EQ(open_descriptors(), descriptors);
    // Memory gets 65536 bytes of slack for what SQLite may keep for itself. Spread over 100 rounds
    // that is about 655 bytes each, so a leak of 1 KiB per round would add 102400 bytes and fail.
    EXPECT_LE(sqlite3_memory_used(), memory + 64 * 1024);
}

}  // namespace
