// Helpers shared by the tests: temporary directories and small schemes.
#pragma once

#include <string>
#include <vector>

#include "tesro.h"

struct sqlite3;

namespace tesro::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct TokenSpec {
    const char *pattern;
    const char *value1;
    const char *value2 = nullptr;
    const char *value3 = nullptr;
    const char *tag = nullptr;
    int type = TESRO_TOKEN_CONSONANT;
    int match_type = TESRO_MATCH_EXACT;
    int priority = 0;
    int accept_condition = TESRO_TOKEN_ACCEPT_ANYWHERE;
};

// Opens a handle on `path` (created when absent); fails the test on error.
tesro_handle *open_scheme(const std::string &path);
// Creates the tokens buffered and flushes once; fails the test on error.
void create_tokens(tesro_handle *handle, const std::vector<TokenSpec> &tokens);
// Sets the scheme identifier (and a language code) in the scheme details.
void set_scheme_id(tesro_handle *handle, const char *identifier);

// The rows of a query, each row's columns joined by '|' (null as "NULL").
std::vector<std::string> joined_rows(sqlite3 *db, const std::string &sql);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);

}  // namespace tesro::testing
