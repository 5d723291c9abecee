// Building scheme files: token creation, duplicates, generated values,
// buffering, flag generation and stem rules.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "test_support.h"

namespace {

using tesro::testing::TempDir;
using tesro::testing::TokenSpec;

using Rows = std::vector<std::vector<std::string>>;

// Every row of `sql`, each column as text (null as empty).
Rows query_rows(sqlite3 *db, const std::string &sql) {
    Rows rows;
    sqlite3_stmt *statement = nullptr;
    // EXPECT_EQ lets the test go on after bad SQL. The statement is then null, the loop below is
    // skipped, and the caller gets no rows plus a recorded failure with SQLite's message.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            // SQLite returns a null pointer for a NULL column, which std::string can't be built
            // from. Since both come back as "", an expected "" in these tests doesn't tell NULL
            // from an empty string.
            const unsigned char *text = sqlite3_column_text(statement, column);
            row.emplace_back(text != nullptr ? reinterpret_cast<const char *>(text) : "");
        }
        rows.push_back(row);
    }
    // Finalizing a null statement is a harmless no-op, so the failed-prepare path needs no branch
    // of its own.
    sqlite3_finalize(statement);
    return rows;
}

// Reads a file through its own connection: sees only committed data.
class SeparateConnection {
public:
    explicit SeparateConnection(const std::string &path) { sqlite3_open(path.c_str(), &db_); }
    ~SeparateConnection() { sqlite3_close(db_); }
    Rows rows(const std::string &sql) { return query_rows(db_, sql); }

private:
    sqlite3 *db_ = nullptr;
};

// The log callback is a plain function that receives only the message, so the lines are collected
// in one list shared by all tests. SetUp empties it to keep the tests independent.
std::vector<std::string> &log_lines() {
    static std::vector<std::string> lines;
    return lines;
}
// Copies the text into a std::string, so the message need not outlive the callback.
void collect_log(const char *message) { log_lines().emplace_back(message); }

const std::string kKa = "\xE0\xB4\x95";      // MALAYALAM LETTER KA
const std::string kKha = "\xE0\xB4\x96";     // MALAYALAM LETTER KHA
const std::string kVirama = "\xE0\xB5\x8D";  // MALAYALAM SIGN VIRAMA
const std::string kNonJoiner = "\xE2\x80\x8C";
const std::string kJoiner = "\xE2\x80\x8D";

// Gives each test its own scheme file and an open handle. Tests write through the public tesro_*
// calls, then check the tables with rows(), which uses the handle's own connection, or with a
// SeparateConnection, which shows only what was committed.
class CompileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.file("scheme.tsf");
        handle_ = tesro::testing::open_scheme(path_);
        ASSERT_NE(handle_, nullptr);
        // Cleared after opening and before the callback is installed, so a test sees only the
        // lines its own calls cause.
        log_lines().clear();
        ASSERT_EQ(tesro_enable_logging(handle_, TESRO_LOG_DEFAULT, collect_log), TESRO_SUCCESS);
    }
    // Runs before the members are destroyed, so the handle is closed while dir_ still exists. A
    // test that replaces handle_ must leave a handle here that it has not destroyed already.
    void TearDown() override { tesro_destroy(handle_); }

    // Rows as the handle sees them, buffered writes included.
    Rows rows(const std::string &sql) { return query_rows(handle_->internal->db, sql); }
    // Counts through the handle's connection, so tokens of a still open buffering transaction are
    // included.
    size_t symbol_count() { return rows("select id from symbols").size(); }

    // Shortens tesro_create_token for the common case: no value3, no tag, priority 0 and accepted
    // anywhere. It returns the raw status without checking it, so that tests can expect failures
    // too.
    int create(const char *pattern, const char *value1, int type = TESRO_TOKEN_CONSONANT,
               int match_type = TESRO_MATCH_EXACT, int buffered = 0, const char *value2 = nullptr) {
        return tesro_create_token(handle_, pattern, value1, value2, nullptr, nullptr, type,
                                  match_type, 0, TESRO_TOKEN_ACCEPT_ANYWHERE, buffered);
    }

    TempDir dir_;
    std::string path_;
    tesro_handle *handle_ = nullptr;
};

TEST_F(CompileTest, ArgumentChecksRunInOrderAndWriteNothing) {
    // 29 bytes is the longest accepted text and 30 the shortest refused one; the last check of
    // this test stores the 29-byte pattern and value1.
    const std::string b29(29, 'b');
    const std::string b30(30, 'b');
    // 28 letters and two spaces make 30 bytes, but only 28 once trimmed. The token would be
    // accepted if its length were measured after trimming.
    const std::string padded30 = std::string(28, 'c') + "  ";  // checked before trimming
    const char *kLength =
        "Length of pattern, tag, value1 or value2, value3 should be less than TESRO_SYMBOL_MAX";
    const char *kMatch = "match_type should be either TESRO_MATCH_EXACT or TESRO_MATCH_POSSIBILITY";
    const char *kAccept =
        "Invalid accept condition specified. It should be one of TESRO_TOKEN_ACCEPT_XXX";
    struct Case {
        const char *name;
        const char *pattern;
        const char *value1;
        const char *value2;
        const char *value3;
        const char *tag;
        int type;
        int match_type;
        int accept_condition;
        int status;
        const char *message;
    };
    // The numbers before the status are type, match type and accept condition. 2, 1, 0 are valid,
    // so a row breaks only the argument it names. Rows with "before" in their name break two at
    // once, and the message shows which check ran first.
    const Case cases[] = {
        {"null pattern", nullptr, "x", nullptr, nullptr, nullptr, 2, 1, 0, TESRO_ARGS_ERROR, ""},
        {"null value1", "p", nullptr, nullptr, nullptr, nullptr, 2, 1, 0, TESRO_ARGS_ERROR, ""},
        {"null pattern before length", nullptr, b30.c_str(), nullptr, nullptr, nullptr, 2, 1, 0,
         TESRO_ARGS_ERROR, ""},
        {"30-byte pattern", b30.c_str(), "x", nullptr, nullptr, nullptr, 2, 1, 0, TESRO_ARGS_ERROR,
         kLength},
        {"30 bytes with spaces", padded30.c_str(), "x", nullptr, nullptr, nullptr, 2, 1, 0,
         TESRO_ARGS_ERROR, kLength},
        {"30-byte value1", "p", b30.c_str(), nullptr, nullptr, nullptr, 2, 1, 0, TESRO_ARGS_ERROR,
         kLength},
        {"30-byte value2", "p", "x", b30.c_str(), nullptr, nullptr, 2, 1, 0, TESRO_ARGS_ERROR,
         kLength},
        {"30-byte value3", "p", "x", nullptr, b30.c_str(), nullptr, 2, 1, 0, TESRO_ARGS_ERROR,
         kLength},
        {"30-byte tag", "p", "x", nullptr, nullptr, b30.c_str(), 2, 1, 0, TESRO_ARGS_ERROR, kLength},
        {"length before match type", b30.c_str(), "x", nullptr, nullptr, nullptr, 2, 0, 0,
         TESRO_ARGS_ERROR, kLength},
        {"match type 0", "p", "x", nullptr, nullptr, nullptr, 2, 0, 0, TESRO_ARGS_ERROR, kMatch},
        {"match type 3", "p", "x", nullptr, nullptr, nullptr, 2, 3, 0, TESRO_ARGS_ERROR, kMatch},
        {"accept 4", "p", "x", nullptr, nullptr, nullptr, 2, 1, 4, TESRO_ARGS_ERROR, kAccept},
        {"accept -1", "p", "x", nullptr, nullptr, nullptr, 2, 1, -1, TESRO_ARGS_ERROR, kAccept},
        {"match type before accept", "p", "x", nullptr, nullptr, nullptr, 2, 3, 4, TESRO_ARGS_ERROR,
         kMatch},
        {"type 0", "p", "x", nullptr, nullptr, nullptr, 0, 1, 0, TESRO_ARGS_ERROR, ""},
        {"accept before type", "p", "x", nullptr, nullptr, nullptr, 0, 1, 9, TESRO_ARGS_ERROR,
         kAccept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Plants an old error text. The rows that expect "" then prove that a rejected call clears
        // the previous message even when it sets none of its own.
        set_last_error(handle_, "stale");
        // The last argument asks for buffering, so the check on the buffering field below shows
        // that arguments are rejected before a transaction is opened.
        EXPECT_EQ(tesro_create_token(handle_, c.pattern, c.value1, c.value2, c.value3, c.tag,
                                     c.type, c.match_type, 0, c.accept_condition, 1),
                  c.status);
        EXPECT_STREQ(tesro_get_last_error(handle_), c.message);
        EXPECT_EQ(handle_->internal->buffering, 0);
        EXPECT_EQ(symbol_count(), 0u);
    }

    EXPECT_EQ(tesro_create_token(nullptr, "p", "x", nullptr, nullptr, nullptr, 2, 1, 0, 0, 0),
              TESRO_ARGS_ERROR);
    // The loop left the table empty, so the query after this must return exactly this one row.
    EXPECT_EQ(create(b29.c_str(), b29.c_str()), TESRO_SUCCESS);
    EXPECT_EQ(rows("select pattern, value1 from symbols"), (Rows{{b29, b29}}));
}

TEST_F(CompileTest, UnbufferedTokenIsStoredTrimmedAndStamped) {
    // The surrounding spaces must be gone in the stored row, and the negative priority must be
    // kept as given.
    ASSERT_EQ(tesro_create_token(handle_, " ka ", " X ", nullptr, nullptr, nullptr,
                                 TESRO_TOKEN_CONSONANT, TESRO_MATCH_POSSIBILITY, -4,
                                 TESRO_TOKEN_ACCEPT_AT_END, 0),
              TESRO_SUCCESS);
    ASSERT_EQ(tesro_create_token(handle_, "ki", "Y", "y2", "y3", "tg", TESRO_TOKEN_VOWEL,
                                 TESRO_MATCH_EXACT, 7, TESRO_TOKEN_ACCEPT_AT_START, 0),
              TESRO_SUCCESS);

    // Committed at once: another connection sees the rows and the stamp.
    SeparateConnection other(path_);
    // Both flags are 0 because neither "ka" nor "ki" begins the other, and the same holds for the
    // values "X" and "Y". The null value2, value3 and tag of the first token read back as "".
    EXPECT_EQ(other.rows("select type, pattern, value1, value2, value3, tag, match_type, "
                         "priority, accept_condition, flags from symbols order by id"),
              (Rows{{"2", "ka", "X", "", "", "", "2", "-4", "3", "0"},
                    {"1", "ki", "Y", "y2", "y3", "tg", "1", "7", "1", "0"}}));
    EXPECT_EQ(other.rows("pragma user_version"), (Rows{{"20140815"}}));
    // The messages about writing and compacting belong to a flush that ends buffering; an
    // unbuffered creation stays silent.
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(CompileTest, DuplicateIsSkippedAndLoggedByDefault) {
    ASSERT_EQ(create("ka", "X"), TESRO_SUCCESS);
    // The duplicate counts as success, yet the first value stays: the table keeps "ka" with "X",
    // and "Y" appears only in the log line.
    EXPECT_EQ(create("ka", "Y"), TESRO_SUCCESS);
    EXPECT_EQ(rows("select pattern, value1 from symbols"), (Rows{{"ka", "X"}}));
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{"ka => Y is already available. Ignoring duplicate tokens"}));
}

TEST_F(CompileTest, DuplicateRulesDependOnMatchType) {
    // Turns the silent skip into an error, so each duplicate shows up in the return status.
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SKIP_DUPLICATE_TOKENS, 0), TESRO_SUCCESS);
    // Two rules are at work. An exact token is refused when its pattern already has an exact
    // token, whatever the value. A possibility is refused when the same pattern and value are
    // stored already, under either match type. "ka" can thus hold exact X and possibility Y, but
    // neither a second Y nor an exact Z.
    struct Case {
        const char *name;
        const char *pattern;
        const char *value1;
        int match_type;
        bool duplicate;
    };
    // Applied in order to one scheme.
    const Case cases[] = {
        {"first exact", "ka", "X", TESRO_MATCH_EXACT, false},
        {"possibility with another value", "ka", "Y", TESRO_MATCH_POSSIBILITY, false},
        {"possibility with the exact token's value", "ka", "X", TESRO_MATCH_POSSIBILITY, true},
        {"possibility with a possibility's value", "ka", "Y", TESRO_MATCH_POSSIBILITY, true},
        {"possibility compared after trimming", " ka ", " X", TESRO_MATCH_POSSIBILITY, true},
        {"second exact with another value", "ka", "Z", TESRO_MATCH_EXACT, true},
        {"exact compared after trimming", "ka ", "Z", TESRO_MATCH_EXACT, true},
        {"exact of a possibility-only pattern", "ca", "Y", TESRO_MATCH_POSSIBILITY, false},
        {"exact next to a possibility", "ca", "W", TESRO_MATCH_EXACT, false},
    };
    // Grows only on accepted rows: 1 and 2 for the first two, still 2 through the duplicates, then
    // 3 and 4 for the two "ca" tokens. Reordering the rows changes which ones are duplicates.
    size_t expected_rows = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int rc = create(c.pattern, c.value1, TESRO_TOKEN_CONSONANT, c.match_type);
        if (c.duplicate) {
            EXPECT_EQ(rc, TESRO_ERROR);
            // The comparison uses trimmed texts, but the message quotes the arguments as passed,
            // so " ka " appears with its spaces.
            EXPECT_EQ(tesro_get_last_error(handle_),
                      "There is already a match available for '" + std::string(c.pattern) +
                          " => " + c.value1 + "'. Duplicate entries are not allowed");
        } else {
            EXPECT_EQ(rc, TESRO_SUCCESS) << tesro_get_last_error(handle_);
            ++expected_rows;
        }
        EXPECT_EQ(symbol_count(), expected_rows);
    }
}

TEST_F(CompileTest, FailedBufferedCreationRollsBackTheWholeTransaction) {
    // With the default setting the second "a" would be skipped as a success, and nothing would be
    // rolled back.
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SKIP_DUPLICATE_TOKENS, 0), TESRO_SUCCESS);
    // This buffered creation opens the transaction. The stem rule, the exception and the scheme
    // identifier that follow are written on the same connection and so become part of it.
    ASSERT_EQ(create("a", "A", TESRO_TOKEN_VOWEL, TESRO_MATCH_EXACT, 1), TESRO_SUCCESS);
    ASSERT_EQ(tesro_create_stemrule(handle_, "old", "new"), TESRO_SUCCESS);
    ASSERT_EQ(tesro_create_stem_exception(handle_, "old", "exc"), TESRO_SUCCESS);
    tesro::testing::set_scheme_id(handle_, "xx-test");
    ASSERT_EQ(symbol_count(), 1u);
    ASSERT_EQ(handle_->internal->buffering, 1);

    // The error undoes everything since the transaction began, not just the refused token. A
    // caller that gets an error while buffering must therefore repeat its earlier writes as well.
    EXPECT_EQ(create("a", "B", TESRO_TOKEN_VOWEL, TESRO_MATCH_EXACT, 1), TESRO_ERROR);
    EXPECT_EQ(handle_->internal->buffering, 0);
    EXPECT_EQ(symbol_count(), 0u);
    EXPECT_TRUE(rows("select * from stemrules").empty());
    EXPECT_TRUE(rows("select * from stem_exceptions").empty());
    EXPECT_TRUE(rows("select * from metadata").empty());

    // The next buffered creation opens a new transaction that a flush commits.
    ASSERT_EQ(create("e", "E", TESRO_TOKEN_VOWEL, TESRO_MATCH_EXACT, 1), TESRO_SUCCESS);
    ASSERT_EQ(tesro_flush_buffer(handle_), TESRO_SUCCESS);
    // Only "e" may appear: the "a" from the abandoned transaction must not come back with the
    // later commit.
    SeparateConnection other(path_);
    EXPECT_EQ(other.rows("select pattern from symbols"), (Rows{{"e"}}));
}

TEST_F(CompileTest, BufferedWritesBecomeDurableOnlyThroughFlush) {
    ASSERT_EQ(create("ka", "X", TESRO_TOKEN_CONSONANT, TESRO_MATCH_EXACT, 1), TESRO_SUCCESS);
    {
        // The inner scope closes this reader before the flush writes to the file.
        SeparateConnection other(path_);
        EXPECT_TRUE(other.rows("select * from symbols").empty());
    }
    EXPECT_TRUE(log_lines().empty());
    ASSERT_EQ(tesro_flush_buffer(handle_), TESRO_SUCCESS);
    EXPECT_EQ(handle_->internal->buffering, 0);
    // Both messages come from the flush, in this order; the buffered creation itself logged
    // nothing.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Writing changes to file...", "Compacting file..."}));
    SeparateConnection other(path_);
    EXPECT_EQ(other.rows("select pattern from symbols"), (Rows{{"ka"}}));
    EXPECT_EQ(other.rows("pragma user_version"), (Rows{{"20140815"}}));
}

TEST_F(CompileTest, DestroyingWhileBufferingDiscardsTheTokens) {
    ASSERT_EQ(create("ka", "X", TESRO_TOKEN_CONSONANT, TESRO_MATCH_EXACT, 1), TESRO_SUCCESS);
    // Destroying the handle does not flush, so the open transaction is lost. handle_ gets a new
    // handle at once because TearDown destroys whatever it holds.
    tesro_destroy(handle_);
    handle_ = tesro::testing::open_scheme(path_);
    EXPECT_EQ(symbol_count(), 0u);
}

TEST_F(CompileTest, FlushWithoutBufferingStampsButNeitherCommitsNorCompacts) {
    ASSERT_EQ(tesro_flush_buffer(handle_), TESRO_SUCCESS);
    // The empty log shows that the commit and compacting steps were skipped, while the version
    // stamp below is still written and visible to another connection.
    EXPECT_TRUE(log_lines().empty());
    SeparateConnection other(path_);
    EXPECT_EQ(other.rows("pragma user_version"), (Rows{{"20140815"}}));
    EXPECT_EQ(tesro_flush_buffer(nullptr), TESRO_ARGS_ERROR);
}

TEST_F(CompileTest, JoinerTypesForceTheirValues) {
    // The caller's "x" and "y" are both replaced by the non-joiner. The joiner below passes no
    // value2 at all and still gets one, so both columns are filled from the type alone.
    ASSERT_EQ(create("_", "x", TESRO_TOKEN_NON_JOINER, TESRO_MATCH_EXACT, 0, "y"), TESRO_SUCCESS);
    ASSERT_EQ(create("__", "x", TESRO_TOKEN_JOINER), TESRO_SUCCESS);
    EXPECT_EQ(rows("select pattern, value1, value2 from symbols order by id"),
              (Rows{{"_", kNonJoiner, kNonJoiner}, {"__", kJoiner, kJoiner}}));
}

TEST_F(CompileTest, DeadConsonantsNeedAVirama) {
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_AUTO_DEAD_CONSONANTS, 1), TESRO_SUCCESS);
    // The scheme has no virama token yet, so there is nothing to append to the consonant. The call
    // fails as a whole, and not even the plain "ka" is stored.
    EXPECT_EQ(create("ka", kKa.c_str()), TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(handle_),
                 "Virama needs to be set before auto generating dead consonants");
    EXPECT_EQ(symbol_count(), 0u);
    // Other types are not affected.
    EXPECT_EQ(create("a", "A", TESRO_TOKEN_VOWEL), TESRO_SUCCESS);
}

TEST_F(CompileTest, DeadConsonantGeneration) {
    struct Case {
        const char *name;
        const char *pattern;
        std::string value1;
        const char *value2;
        Rows stored;  // pattern, type, value1, value2 in id order, virama excluded
    };
    // A dead form is the consonant's value followed by the virama, here two characters of three
    // bytes each.
    const std::string dead_ka = kKa + kVirama;
    const std::string dead_kha = kKha + kVirama;
    // For "ka" the final a is dropped, giving "k" of type 3 with the virama appended to value1; it
    // is stored before "ka" and so has the lower id. A null value2 stays null, but an empty one
    // becomes the bare virama. "kaa", "a" and "kh" get no dead form. A value1 that already ends
    // with the virama yields one row, stored as type 3 although a consonant was asked for.
    const Case cases[] = {
        {"single final a", "ka", kKa, nullptr, {{"k", "3", dead_ka, ""}, {"ka", "2", kKa, ""}}},
        {"value2 given empty", "kha", kKha, "", {{"kh", "3", dead_kha, kVirama}, {"kha", "2", kKha, ""}}},
        {"value2 given", "ka", kKa, "v", {{"k", "3", dead_ka, "v" + kVirama}, {"ka", "2", kKa, "v"}}},
        {"double final a", "kaa", kKa, nullptr, {{"kaa", "2", kKa, ""}}},
        {"pattern a alone", "a", kKa, nullptr, {{"a", "2", kKa, ""}}},
        {"no final a", "kh", kKha, nullptr, {{"kh", "2", kKha, ""}}},
        {"already ends with the virama", "ka", dead_ka, nullptr, {{"ka", "3", dead_ka, ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases use the pattern "ka", which would collide as duplicates in a shared
        // scheme.
        TempDir dir;
        tesro_handle *handle = tesro::testing::open_scheme(dir.file("s.tsf"));
        // The virama has to be stored before the consonant, since generation fails without one.
        ASSERT_EQ(tesro_create_token(handle, "~", kVirama.c_str(), nullptr, nullptr, nullptr,
                                     TESRO_TOKEN_VIRAMA, TESRO_MATCH_EXACT, 0, 0, 0),
                  TESRO_SUCCESS);
        ASSERT_EQ(tesro_config(handle, TESRO_CONFIG_AUTO_DEAD_CONSONANTS, 1), TESRO_SUCCESS);
        // Buffered and not flushed, so the result has to be read through the same handle below;
        // destroying that handle discards it.
        EXPECT_EQ(tesro_create_token(handle, c.pattern, c.value1.c_str(), c.value2, nullptr, nullptr,
                                     TESRO_TOKEN_CONSONANT, TESRO_MATCH_EXACT, 0, 0, 1),
                  TESRO_SUCCESS)
            << tesro_get_last_error(handle);
        // Type 9 is the virama token created above. Ordering by id also checks that the dead form
        // is inserted ahead of its consonant.
        EXPECT_EQ(query_rows(handle->internal->db,
                             "select pattern, type, value1, value2 from symbols where type != 9 "
                             "order by id"),
                  c.stored);
        tesro_destroy(handle);
    }
}

// The flags add 1 when a token's pattern begins a longer pattern, and 2 when its value1 or value2
// begins a longer text in the same column. For "ka" both hold: the pattern begins "kaa", and KA
// begins KA with virama and KA with sign AA, so 1 + 2 = 3.
TEST_F(CompileTest, FlagsMarkProperPrefixesPerColumn) {
    const std::string ka_aa = kKa + "\xE0\xB4\xBE";  // KA + SIGN AA
    const std::string i = "\xE0\xB4\x87";            // LETTER I (shares two bytes with II)
    const std::string ii = "\xE0\xB4\x88";           // LETTER II
    const std::string sign_i = "\xE0\xB4\xBF";       // SIGN I
    // Some pointers come from temporary strings such as kKa + kVirama. They are valid only until
    // this statement ends, so the list is built inside the call.
    tesro::testing::create_tokens(handle_, {
                                               {"k", (kKa + kVirama).c_str()},
                                               {"ka", kKa.c_str()},
                                               {"kaa", ka_aa.c_str()},
                                               {"K", kKha.c_str()},
                                               {"i", i.c_str(), sign_i.c_str()},
                                               {"I", ii.c_str(), (sign_i + sign_i).c_str()},
                                           });
    const Rows expected = {
        {"k", "1"},    // pattern prefix of ka, kaa
        {"ka", "3"},   // pattern prefix of kaa; value prefix of k's and kaa's
        {"kaa", "0"},  //
        {"K", "0"},    // equal ignoring case is no prefix
        {"i", "2"},    // value2 prefix only; value1 shares bytes, not a character
        {"I", "0"},
    };
    const std::string flags = "select pattern, flags from symbols order by id";
    EXPECT_EQ(rows(flags), expected);
    // Generating again adds nothing.
    ASSERT_EQ(tesro_flush_buffer(handle_), TESRO_SUCCESS);
    EXPECT_EQ(rows(flags), expected);
}

TEST_F(CompileTest, UnbufferedCreationRegeneratesFlagsEachTime) {
    ASSERT_EQ(create("k", "K"), TESRO_SUCCESS);
    // When "k" was stored alone it had nothing to be a prefix of. This second creation must update
    // the older row too: "k" begins "ka" and "K" begins "KA", which gives 3.
    ASSERT_EQ(create("ka", "KA"), TESRO_SUCCESS);
    EXPECT_EQ(rows("select pattern, flags from symbols order by id"),
              (Rows{{"k", "3"}, {"ka", "0"}}));
}

TEST_F(CompileTest, StorageFailuresAreReported) {
    // SQLite does not nest transactions, so one opened by hand on the handle's connection makes
    // the start of buffering fail.
    ASSERT_EQ(sqlite3_exec(handle_->internal->db, "BEGIN;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(create("ka", "X", TESRO_TOKEN_CONSONANT, TESRO_MATCH_EXACT, 1), TESRO_STORAGE_ERROR);
    EXPECT_STREQ(tesro_get_last_error(handle_),
                 "Failed to start buffering : cannot start a transaction within a transaction");
    // Ends the transaction opened by hand, then removes the table. The next creation now fails at
    // its duplicate lookup, before any insert, and reports TESRO_ERROR instead of
    // TESRO_STORAGE_ERROR.
    ASSERT_EQ(sqlite3_exec(handle_->internal->db, "ROLLBACK; drop table symbols;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    EXPECT_EQ(create("ka", "X"), TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(handle_),
                 "Failed to check already persisted : no such table: symbols");
}

TEST_F(CompileTest, StemRulesAndExceptions) {
    // Either ending of a rule may be empty; only null is refused. Exceptions are stricter: the
    // cases below refuse an empty stem or text as well.
    EXPECT_EQ(tesro_create_stemrule(handle_, "", "n"), TESRO_SUCCESS);
    EXPECT_EQ(tesro_create_stemrule(handle_, "o", ""), TESRO_SUCCESS);
    EXPECT_EQ(tesro_create_stem_exception(handle_, "o", "e"), TESRO_SUCCESS);

    struct Case {
        const char *name;
        std::function<int()> call;
        const char *message;
    };
    // The lambdas capture this local copy, because a member such as handle_ can't be captured by
    // name.
    tesro_handle *h = handle_;
    const Case cases[] = {
        {"rule without old ending", [h] { return tesro_create_stemrule(h, nullptr, "n"); },
         "No ending supplied"},
        {"rule without new ending", [h] { return tesro_create_stemrule(h, "o", nullptr); },
         "No ending supplied"},
        {"exception with null stem", [h] { return tesro_create_stem_exception(h, nullptr, "e"); },
         "No rule"},
        {"exception with empty stem", [h] { return tesro_create_stem_exception(h, "", "e"); },
         "No rule"},
        {"exception with null text", [h] { return tesro_create_stem_exception(h, "o", nullptr); },
         "Invalid exception supplied"},
        {"exception with empty text", [h] { return tesro_create_stem_exception(h, "o", ""); },
         "Invalid exception supplied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), TESRO_ERROR);
        EXPECT_STREQ(tesro_get_last_error(handle_), c.message);
    }
    // A null handle gives TESRO_ERROR here, whereas tesro_create_token and tesro_flush_buffer
    // answer TESRO_ARGS_ERROR.
    EXPECT_EQ(tesro_create_stemrule(nullptr, "o", "n"), TESRO_ERROR);
    EXPECT_EQ(tesro_create_stem_exception(nullptr, "o", "e"), TESRO_ERROR);

    // No buffering was started, so the accepted rows are committed without a flush, and the
    // refused calls must have left none.
    SeparateConnection other(path_);
    EXPECT_EQ(other.rows("select old_ending, new_ending from stemrules order by id"),
              (Rows{{"", "n"}, {"o", ""}}));
    EXPECT_EQ(other.rows("select stem, exception from stem_exceptions"), (Rows{{"o", "e"}}));
}

TEST_F(CompileTest, FailedStemRuleIsReportedOnStandardOutput) {
    // Without its table the insert can't even be prepared, which forces the failure path.
    ASSERT_EQ(sqlite3_exec(handle_->internal->db, "drop table stemrules;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(tesro_create_stemrule(handle_, "o", "n"), TESRO_ERROR);
    // Fetching the text also ends the capture. The short line goes to standard output, while the
    // detailed SQLite reason is kept as the handle's last error.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error at persist stemrule\n");
    EXPECT_STREQ(tesro_get_last_error(handle_), "Failed to prepare statement : no such table: stemrules");
}

}  // namespace
