/*
 * Checks how a scheme file is created and how its metadata and symbols are stored, read and
 * cached. Each test opens a handle on a file in its own temporary directory, and often works past
 * the library by running SQL on the handle's database, either to plant rows or to see what was
 * written. Caching is the recurring theme: details and a found virama are kept with the handle, so
 * a test calls reopen() when it needs to see what is really in the file. The last test drops
 * tables to provoke query errors.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <set>
#include <string>

#include "scheme/scheme_store.h"
#include "test_support.h"

using tesro::testing::TempDir;

namespace {

// sqlite_master also lists objects SQLite makes for itself, so the result can hold more names than
// the scheme code created.
std::set<std::string> names_of(sqlite3 *db, const char *type) {
    std::set<std::string> names;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "select name from sqlite_master where type = ?1", -1, &stmt, nullptr);
    // SQLITE_STATIC means SQLite keeps the pointer without copying, so `type` has to stay valid
    // until the statement is finalized below.
    sqlite3_bind_text(stmt, 1, type, -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names.insert(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return names;
}

int pragma_int(sqlite3 *db, const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    int value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return value;
}

// A failed ASSERT returns only from this helper; the calling test is marked as failed but carries
// on.
void exec(sqlite3 *db, const char *sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

class SchemeStoreTest : public ::testing::Test {
protected:
    void SetUp() override { handle_ = tesro::testing::open_scheme(dir_.file("s.tsf")); }
    void TearDown() override { tesro_destroy(handle_); }
    // Reads the connection from the current handle on each call, so it stays right after reopen()
    // replaces the handle.
    sqlite3 *db() { return handle_->internal->db; }
    // Closes the handle before opening the same file again, which discards what was cached and
    // leaves only what was saved. Results taken from the old handle should be fetched anew.
    tesro_handle *reopen() {
        tesro_destroy(handle_);
        handle_ = tesro::testing::open_scheme(dir_.file("s.tsf"));
        return handle_;
    }

    TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

TEST_F(SchemeStoreTest, NewFileBecomesAnEmptyScheme) {
    // sqlite_sequence is made by SQLite itself when a table uses AUTOINCREMENT, so it belongs in
    // an exact comparison of table names.
    EXPECT_EQ(names_of(db(), "table"),
              (std::set<std::string>{"metadata", "symbols", "stemrules", "stem_exceptions",
                                     "sqlite_sequence"}));
    std::set<std::string> indexes = names_of(db(), "index");
    for (const char *name :
         {"index_metadata", "index_pattern", "index_value1", "index_value2", "index_value3"})
        EXPECT_TRUE(indexes.count(name)) << name;
    EXPECT_EQ(pragma_int(db(), "pragma page_size"), 4096);

    // Opening a file that already holds a scheme must not set it up afresh, so the row has to
    // survive.
    exec(db(), "insert into symbols (type, pattern, value1) values (2, 'ka', 'K')");
    reopen();
    EXPECT_EQ(pragma_int(db(), "select count(*) from symbols"), 1);
}

// A flag that was never stored reads as -1, which keeps it distinct from a stored 0; absent texts
// are null.
TEST_F(SchemeStoreTest, DetailsAbsentUntilStored) {
    scheme_details *details = nullptr;
    ASSERT_EQ(tesro_get_scheme_details(handle_, &details), TESRO_SUCCESS);
    EXPECT_EQ(details->lang_code, nullptr);
    EXPECT_EQ(details->identifier, nullptr);
    EXPECT_EQ(details->is_stable, -1);
    EXPECT_EQ(tesro_get_scheme_details(handle_, nullptr), TESRO_ARGS_ERROR);
}

TEST_F(SchemeStoreTest, StableFlagReadsOnlyExactOne) {
    const struct {
        const char *stored;
        int expected;
    } cases[] = {{"1", 1}, {"0", 0}, {"2", 0}, {"", 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(store_metadata(handle_, "scheme-stable", c.stored), TESRO_SUCCESS);
        // Details are loaded once per handle, so without reopening, the later rounds would still
        // see the flag from the first.
        reopen();
        scheme_details *details = nullptr;
        ASSERT_EQ(tesro_get_scheme_details(handle_, &details), TESRO_SUCCESS);
        EXPECT_EQ(details->is_stable, c.expected) << "stored '" << c.stored << "'";
    }
}

std::vector<std::string> g_log;
void record_log(const char *message) { g_log.emplace_back(message); }

TEST_F(SchemeStoreTest, SetDetailsWritesGivenFieldsAndLogs) {
    g_log.clear();
    tesro_enable_logging(handle_, TESRO_LOG_DEFAULT, record_log);
    scheme_details given{"ml", "ml-unicode", "Malayalam", "someone", "2026-12-22", 1};
    ASSERT_EQ(tesro_set_scheme_details(handle_, &given), TESRO_SUCCESS);
    // Six fields are given but five messages are expected: storing the stable flag logs nothing.
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "Set language code to : ml", "Set language identifier to : ml-unicode",
                         "Set language display name to : Malayalam", "Set author to : someone",
                         "Set compiled date to : 2026-12-22"}));
    reopen();
    scheme_details *read = nullptr;
    ASSERT_EQ(tesro_get_scheme_details(handle_, &read), TESRO_SUCCESS);
    EXPECT_STREQ(read->lang_code, "ml");
    EXPECT_STREQ(read->identifier, "ml-unicode");
    EXPECT_STREQ(read->display_name, "Malayalam");
    EXPECT_STREQ(read->author, "someone");
    EXPECT_STREQ(read->compiled_date, "2026-12-22");
    EXPECT_EQ(read->is_stable, 1);
}

// "mal" has three letters and is refused before anything is written, so the valid identifier
// beside it is not stored either. The stale error set first shows that the message is replaced.
TEST_F(SchemeStoreTest, BadLanguageCodeWritesNothing) {
    set_last_error(handle_, "stale");
    scheme_details bad{"mal", "x", nullptr, nullptr, nullptr, 1};
    EXPECT_EQ(tesro_set_scheme_details(handle_, &bad), TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(handle_),
                 "Language code should be one of ISO 639-1 two letter codes.");
    EXPECT_EQ(pragma_int(db(), "select count(*) from metadata"), 0);
}

// Null and empty texts are both skipped, but the stable flag has no "not given" value and is
// written, which makes the single row.
TEST_F(SchemeStoreTest, EmptyTextsWriteOnlyStable) {
    scheme_details empty{"", "", "", nullptr, "", 0};
    ASSERT_EQ(tesro_set_scheme_details(handle_, &empty), TESRO_SUCCESS);
    EXPECT_EQ(pragma_int(db(), "select count(*) from metadata"), 1);
    EXPECT_EQ(pragma_int(db(), "select value from metadata where key = 'scheme-stable'"), 0);
}

// The first read caches empty details, and setting new ones updates the file but not that cache.
// The identifier is therefore still null until the handle is reopened.
TEST_F(SchemeStoreTest, LoadedDetailsAreNotRefreshed) {
    scheme_details *first = nullptr;
    ASSERT_EQ(tesro_get_scheme_details(handle_, &first), TESRO_SUCCESS);
    scheme_details given{nullptr, "later", nullptr, nullptr, nullptr, 1};
    ASSERT_EQ(tesro_set_scheme_details(handle_, &given), TESRO_SUCCESS);
    scheme_details *again = nullptr;
    ASSERT_EQ(tesro_get_scheme_details(handle_, &again), TESRO_SUCCESS);
    EXPECT_EQ(again->identifier, nullptr);
    reopen();
    ASSERT_EQ(tesro_get_scheme_details(handle_, &again), TESRO_SUCCESS);
    EXPECT_STREQ(again->identifier, "later");
}

TEST_F(SchemeStoreTest, ViramaIsLookedUpUntilFoundThenCached) {
    // Starts from an invalid non-null address, so the check below proves that a miss writes null
    // instead of leaving the pointer alone.
    vtoken *virama = reinterpret_cast<vtoken *>(1);
    ASSERT_EQ(get_virama(handle_, &virama), TESRO_SUCCESS);
    EXPECT_EQ(virama, nullptr);
    exec(db(), "insert into symbols (type, pattern, value1, match_type) values (9, '~', 'V', 2)");
    ASSERT_EQ(get_virama(handle_, &virama), TESRO_SUCCESS);
    EXPECT_EQ(virama, nullptr) << "a possibility virama does not count";
    // The two misses above were not remembered, so a virama added later is still found, provided
    // its match type is exact.
    exec(db(), "insert into symbols (type, pattern, value1, match_type) values (9, '~~', 'W', 1)");
    ASSERT_EQ(get_virama(handle_, &virama), TESRO_SUCCESS);
    ASSERT_NE(virama, nullptr);
    EXPECT_STREQ(virama->value1, "W");
    // With the rows gone, a fresh query would find nothing; getting the same pointer shows that
    // the found token is cached.
    exec(db(), "delete from symbols");
    vtoken *cached = nullptr;
    ASSERT_EQ(get_virama(handle_, &cached), TESRO_SUCCESS);
    EXPECT_EQ(cached, virama);
}

// A text of exactly 29 bytes is kept whole and one of 40 loses its last 11. A null value2 is read
// as an empty string, not as a null pointer.
TEST_F(SchemeStoreTest, TokenTextsAreCutTo29Bytes) {
    std::string exact(29, 'p');
    std::string longer(40, 'v');
    std::string sql = "insert into symbols (type, pattern, value1, value2, value3, tag, match_type, "
                      "priority, accept_condition, flags) values (2, '" + exact + "', '" + longer +
                      "', null, '', 'chill', 1, -3, 2, 1)";
    exec(db(), sql.c_str());
    varray *tokens = nullptr;
    ASSERT_EQ(tesro_get_all_tokens(handle_, TESRO_TOKEN_CONSONANT, &tokens), TESRO_SUCCESS);
    ASSERT_EQ(varray_length(tokens), 1);
    auto *token = static_cast<vtoken *>(varray_get(tokens, 0));
    EXPECT_EQ(token->pattern, exact);
    EXPECT_EQ(token->value1, std::string(29, 'v'));
    EXPECT_STREQ(token->value2, "");
    EXPECT_STREQ(token->tag, "chill");
    EXPECT_EQ(token->type, TESRO_TOKEN_CONSONANT);
    EXPECT_EQ(token->match_type, TESRO_MATCH_EXACT);
    EXPECT_EQ(token->priority, -3);
    EXPECT_EQ(token->accept_condition, 2);
    EXPECT_EQ(token->flags, 1);
}

// The result list belongs to the handle and is refilled by each call: asking for viramas empties
// the list that `vowels` points to. Callers must finish with one result before asking for the
// next. Both exact and possibility matches are listed.
TEST_F(SchemeStoreTest, AllTokensRefillsTheSameList) {
    exec(db(), "insert into symbols (type, pattern, value1, match_type) values (1, 'a', 'A', 1),"
               "(1, 'aa', 'AA', 2), (2, 'ka', 'K', 1)");
    varray *vowels = nullptr;
    ASSERT_EQ(tesro_get_all_tokens(handle_, TESRO_TOKEN_VOWEL, &vowels), TESRO_SUCCESS);
    ASSERT_EQ(varray_length(vowels), 2);
    EXPECT_STREQ(static_cast<vtoken *>(varray_get(vowels, 0))->pattern, "a");
    EXPECT_STREQ(static_cast<vtoken *>(varray_get(vowels, 1))->pattern, "aa");
    varray *none = nullptr;
    ASSERT_EQ(tesro_get_all_tokens(handle_, TESRO_TOKEN_VIRAMA, &none), TESRO_SUCCESS);
    EXPECT_EQ(none, vowels);
    EXPECT_EQ(varray_length(none), 0);
    EXPECT_EQ(tesro_get_all_tokens(nullptr, 1, &none), TESRO_ARGS_ERROR);
}

TEST_F(SchemeStoreTest, BrokenSchemeReportsQueryErrors) {
    exec(db(), "drop table symbols");
    varray *tokens = nullptr;
    EXPECT_EQ(tesro_get_all_tokens(handle_, 1, &tokens), TESRO_ERROR);
    // rfind with position 0 is a test for a prefix; the rest of the message is left open because
    // it holds the error detail.
    EXPECT_EQ(std::string(tesro_get_last_error(handle_)).rfind("Failed to get all tokens : ", 0), 0u);
    vtoken *virama = nullptr;
    // The query really runs here because no virama has been found on this handle; a cached one
    // would hide the missing table.
    EXPECT_EQ(get_virama(handle_, &virama), TESRO_ERROR);
    EXPECT_EQ(std::string(tesro_get_last_error(handle_))
                  .rfind("Failed to get token by type. Error preparing : ", 0), 0u);
    exec(db(), "drop table metadata");
    scheme_details *details = nullptr;
    // Details have not been loaded yet in this test, so this call has to read the dropped table.
    EXPECT_EQ(tesro_get_scheme_details(handle_, &details), TESRO_ERROR);
    EXPECT_EQ(std::string(tesro_get_last_error(handle_)).rfind("Failed to load scheme details: ", 0), 0u);
    // The null language code is skipped, so the identifier is the first text to reach the missing
    // table.
    scheme_details given{nullptr, "x", nullptr, nullptr, nullptr, 1};
    EXPECT_EQ(tesro_set_scheme_details(handle_, &given), TESRO_ERROR);
    EXPECT_EQ(std::string(tesro_get_last_error(handle_)).rfind("Failed to add metadata : ", 0), 0u);
}

}  // namespace
