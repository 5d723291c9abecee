// Telling whether an SQLite database is one of ours before anything is
// written to it, so that a file given by mistake is refused untouched.
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <string>

namespace tesro {

// A table the file must have, with the columns the library reads and writes
// (more columns are allowed).
struct RequiredTable {
    const char *name;
    std::initializer_list<const char *> columns;
};

enum class FileKind {
    empty,       // no tables or other schema objects yet: ours to set up
    ours,        // every required table with its columns
    foreign,     // something else: `reason` says what is missing
    unreadable,  // not a database, damaged, or not readable: `reason` has SQLite's text
};

// Reads only the schema of the main database of `db`. For an unreadable
// file, `error_code` (when given) gets SQLite's extended result code.
FileKind classify_file(sqlite3 *db, std::initializer_list<RequiredTable> required, std::string &reason,
                       int *error_code = nullptr);

// Whether a failed read only lacked room to write the journal's shared
// memory: a write-ahead database in a directory this process cannot write.
// Such a file can still be read when opened as immutable.
bool needs_immutable_open(int error_code);

// The URI that opens `path` read-only as an immutable file.
std::string immutable_uri(const char *path);

}  // namespace tesro
