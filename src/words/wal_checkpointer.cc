#include "words/wal_checkpointer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "sqlite/statement.h"

namespace tesro {

namespace {

int64_t journal_size_limit(sqlite3 *db) {
    Statement query;
    if (query.prepare(db, "pragma journal_size_limit;") != SQLITE_OK || sqlite3_step(query) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(query, 0);
}

}  // namespace

std::unique_ptr<WalCheckpointer> WalCheckpointer::start(sqlite3 *db) {
    const char *path = sqlite3_db_filename(db, "main");
    if (path == nullptr || path[0] == '\0' || sqlite3_db_readonly(db, "main") != 0) return nullptr;
    sqlite3 *own = nullptr;
    if (sqlite3_open_v2(path, &own, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(own);
        return nullptr;
    }
    // A connection finds the log at its first read; a checkpoint before
    // that would see no log. The size limit is the caller's.
    std::string setup = "pragma journal_size_limit = " + std::to_string(journal_size_limit(db)) +
                        "; select count(*) from sqlite_master;";
    if (sqlite3_exec(own, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(own);
        return nullptr;
    }
    std::unique_ptr<WalCheckpointer> checkpointer(new WalCheckpointer(db, own));
    try {
        checkpointer->thread_ = std::thread(&WalCheckpointer::run, checkpointer.get());
    } catch (const std::system_error &) {
        return nullptr;  // the destructor closes `own` and leaves `db` as it was
    }
    // The hook replaces SQLite's automatic checkpoint (which is itself a WAL
    // hook) for this connection.
    sqlite3_wal_hook(db, &WalCheckpointer::on_commit, checkpointer.get());
    return checkpointer;
}

WalCheckpointer::WalCheckpointer(sqlite3 *db, sqlite3 *own) : db_(db), own_(own) {}

WalCheckpointer::~WalCheckpointer() {
    if (thread_.joinable()) {
        sqlite3_wal_autocheckpoint(db_, kPagesBeforeCheckpoint);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    sqlite3_close_v2(own_);
}

int WalCheckpointer::checkpoints() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return checkpoints_;
}

int WalCheckpointer::on_commit(void *self, sqlite3 * /*db*/, const char *name, int pages) {
    if (pages < kPagesBeforeCheckpoint || std::strcmp(name, "main") != 0) return SQLITE_OK;
    auto *checkpointer = static_cast<WalCheckpointer *>(self);
    {
        std::lock_guard<std::mutex> lock(checkpointer->mutex_);
        checkpointer->pending_ = true;
    }
    checkpointer->wake_.notify_one();
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        if (stopping_) return;
        pending_ = false;
        lock.unlock();
        // Passive: copies what no reader still needs and never waits for a
        // lock, so the caller's connection goes on reading and writing.
        sqlite3_wal_checkpoint_v2(own_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        ++checkpoints_;
    }
}

}  // namespace tesro
