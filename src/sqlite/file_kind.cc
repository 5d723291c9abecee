/*
 * Sorts an open database by its schema alone, and builds the URI for a read that must not touch
 * the file's surroundings. The checks run from general to specific: a readable schema, then
 * whether it holds anything, then each required table and its columns, and the first one that
 * fails decides the result. The extended error code from an unreadable result is what
 * needs_immutable_open tests, and immutable_uri then gives the name to reopen with.
 */
#include "sqlite/file_kind.h"

#include "sqlite/statement.h"

namespace tesro {

namespace {

// Whether `table` has `column`; false with SQLite's text when the query fails.
bool has_column(sqlite3 *db, const char *table, const char *column, bool &failed) {
    Statement query;
    failed = query.prepare(db, "select 1 from pragma_table_info(?1) where name = ?2;") != SQLITE_OK;
    if (failed) return false;
    sqlite3_bind_text(query, 1, table, -1, SQLITE_STATIC);
    sqlite3_bind_text(query, 2, column, -1, SQLITE_STATIC);
    int rc = sqlite3_step(query);
    // No row is an answer too, so only other codes count as failure.
    failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    return rc == SQLITE_ROW;
}

}  // namespace

FileKind classify_file(sqlite3 *db, std::initializer_list<RequiredTable> required, std::string &reason,
                       int *error_code) {
    reason.clear();
    auto unreadable = [&] {
        reason = sqlite3_errmsg(db);
        if (error_code != nullptr) *error_code = sqlite3_extended_errcode(db);
        return FileKind::unreadable;
    };
    // Reading the schema is the first read of the file: a file that is not a
    // database, or whose header promises pages it lacks, fails here.
    Statement objects;
    if (objects.prepare(db, "select count(*) from main.sqlite_master;") != SQLITE_OK ||
        sqlite3_step(objects) != SQLITE_ROW) {
        return unreadable();
    }
    // Any schema object counts, so a file holding just a view is not empty.
    if (sqlite3_column_int64(objects, 0) == 0) return FileKind::empty;

    for (const RequiredTable &table : required) {
        Statement found;
        // The comparison is case-sensitive, and a view of the right name does not match.
        if (found.prepare(db, "select 1 from main.sqlite_master where type = 'table' and name = ?1;") != SQLITE_OK) {
            return unreadable();
        }
        sqlite3_bind_text(found, 1, table.name, -1, SQLITE_STATIC);
        int rc = sqlite3_step(found);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return unreadable();
        }
        if (rc == SQLITE_DONE) {
            reason = std::string("it has no table '") + table.name + "'";
            return FileKind::foreign;
        }
        for (const char *column : table.columns) {
            bool failed = false;
            if (!has_column(db, table.name, column, failed)) {
                // A false result is ambiguous until this flag is checked.
                if (failed) return unreadable();
                reason = std::string("its table '") + table.name + "' has no column '" + column + "'";
                return FileKind::foreign;
            }
        }
    }
    return FileKind::ours;
}

bool needs_immutable_open(int error_code) {
    return error_code == SQLITE_READONLY_DIRECTORY || error_code == SQLITE_READONLY_CANTINIT;
}

std::string immutable_uri(const char *path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char *p = path; *p != '\0'; ++p) {
        // Unsigned, so that bytes from 0x80 up give a kHex index of 0 to 15.
        const auto byte = static_cast<unsigned char>(*p);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' || byte == '.' || byte == '-' ||
                           byte == '_' || byte == '~';
        if (plain) {
            uri += static_cast<char>(byte);
        } else {
            // A space (0x20) becomes %20 and '?' (0x3F) becomes %3F, so a '?' in the path cannot
            // start the query part early.
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0F];
        }
    }
    return uri + "?immutable=1";
}

}  // namespace tesro
