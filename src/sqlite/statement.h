// RAII owners for SQLite statements.
#pragma once

#include <sqlite3.h>

namespace tesro {

// A prepared statement that is finalized when the owner goes away. Used both
// for the handle's cached statements (prepared once, kept) and for one-off
// statements finalized within a call.
class Statement {
public:
    Statement() = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { finalize(); }

    // Prepares `sql` on `db`; returns the SQLite result code.
    int prepare(sqlite3 *db, const char *sql) {
        finalize();
        return sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    void finalize() {
        if (stmt_ != nullptr) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    bool prepared() const { return stmt_ != nullptr; }
    sqlite3_stmt *get() const { return stmt_; }
    operator sqlite3_stmt *() const { return stmt_; }

private:
    sqlite3_stmt *stmt_ = nullptr;
};

// Resets a statement (and clears its bindings) when the scope ends, on every
// path, so a cached statement is always left ready for its next use.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt *stmt, bool clear_bindings = true)
        : stmt_(stmt), clear_(clear_bindings) {}
    ResetOnExit(const ResetOnExit &) = delete;
    ResetOnExit &operator=(const ResetOnExit &) = delete;
    ~ResetOnExit() {
        if (stmt_ == nullptr) return;
        sqlite3_reset(stmt_);
        if (clear_) sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3_stmt *stmt_;
    bool clear_;
};

}  // namespace tesro
