#include "words/log_checkpoints.h"

#include <cstring>

namespace tesro {

namespace {

// SQLite's default for its automatic checkpoint.
constexpr int kSqliteAutomaticPages = 1000;

}  // namespace

std::unique_ptr<LogCheckpoints> LogCheckpoints::install(sqlite3 *db) {
    const char *path = sqlite3_db_filename(db, "main");
    if (path == nullptr || path[0] == '\0' || sqlite3_db_readonly(db, "main") != 0) return nullptr;
    std::unique_ptr<LogCheckpoints> checkpoints(new LogCheckpoints(db));
    // SQLite's automatic checkpoint is itself a log hook: this one replaces it.
    sqlite3_wal_hook(db, &LogCheckpoints::on_commit, checkpoints.get());
    return checkpoints;
}

LogCheckpoints::~LogCheckpoints() { sqlite3_wal_autocheckpoint(db_, kSqliteAutomaticPages); }

int LogCheckpoints::copy_back() {
    if (pages_ == 0) return SQLITE_OK;
    int rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        pages_ = 0;
        ++copies_;
    }
    // Another connection's checkpoint running now does the same work.
    return rc == SQLITE_BUSY ? SQLITE_OK : rc;
}

int LogCheckpoints::on_commit(void *self, sqlite3 * /*db*/, const char *name, int pages) {
    if (std::strcmp(name, "main") != 0) return SQLITE_OK;
    auto *checkpoints = static_cast<LogCheckpoints *>(self);
    checkpoints->pages_ = pages;
    if (pages >= kPagesAtMost && !checkpoints->paused_) checkpoints->copy_back();
    // The commit itself has succeeded whatever the copy did.
    return SQLITE_OK;
}

}  // namespace tesro
