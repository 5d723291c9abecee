/*
 * Gives the tests scratch directories, scheme handles, whole-file reading and writing, and query
 * results as plain strings. Failures in the scheme and query helpers are reported through
 * GoogleTest, with the library's or SQLite's message attached.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tesro::testing {

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string rather
    // than a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "tesro-test-XXXXXX").string();
    char *made = mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing, which matters because an exception
    // leaving a destructor ends the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

tesro_handle *open_scheme(const std::string &path) {
    tesro_handle *handle = nullptr;
    char *message = nullptr;
    int rc = tesro_init(path.c_str(), &handle, &message);
    // EXPECT is used because ASSERT returns without a value and so needs a void function; on
    // failure the caller still gets the handle as tesro_init left it.
    EXPECT_EQ(rc, TESRO_SUCCESS) << (message ? message : "");
    free(message);
    return handle;
}

void create_tokens(tesro_handle *handle, const std::vector<TokenSpec> &tokens) {
    for (const TokenSpec &t : tokens) {
        int rc = tesro_create_token(handle, t.pattern, t.value1, t.value2, t.value3, t.tag, t.type,
                                    t.match_type, t.priority, t.accept_condition, 1);
        ASSERT_EQ(rc, TESRO_SUCCESS) << t.pattern << ": " << tesro_get_last_error(handle);
    }
    // The tokens were created buffered, so without this flush they would not be written yet.
    ASSERT_EQ(tesro_flush_buffer(handle), TESRO_SUCCESS) << tesro_get_last_error(handle);
}

void set_scheme_id(tesro_handle *handle, const char *identifier) {
    scheme_details details{"ml", identifier, "Test", "tests", "today", 1};
    ASSERT_EQ(tesro_set_scheme_details(handle, &details), TESRO_SUCCESS)
        << tesro_get_last_error(handle);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void write_file(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::vector<std::string> joined_rows(sqlite3 *db, const std::string &sql) {
    std::vector<std::string> result;
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // A failed prepare leaves the statement null: the loop is skipped, finalizing null does
    // nothing, and the result is empty.
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // The separator goes before each column but the first, so a row of 'a' and null
            // becomes "a|NULL".
            if (i > 0) row += "|";
            const unsigned char *text = sqlite3_column_text(stmt, i);
            row += text != nullptr ? reinterpret_cast<const char *>(text) : "NULL";
        }
        result.push_back(row);
    }
    sqlite3_finalize(stmt);
    return result;
}

}  // namespace tesro::testing
