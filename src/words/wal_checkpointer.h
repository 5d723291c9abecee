// Checkpoints of a suggestions file's write-ahead log, off the caller's
// thread: a learn commits to the log and returns; copying the log back
// into the file (and syncing both) happens on a thread of its own, on a
// connection of its own, so no learn between two keystrokes waits for it.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tesro {

class WalCheckpointer {
public:
    // Log pages after which a commit asks for a checkpoint (SQLite's own
    // automatic checkpoint uses the same figure).
    static constexpr int kPagesBeforeCheckpoint = 1000;

    // Takes over checkpointing of `db`'s main database: SQLite's automatic
    // checkpoint inside the commit is switched off and commits wake the
    // thread instead. Null (and `db` left as it was) where the file has no
    // path, cannot be opened a second time for writing, or no thread starts.
    static std::unique_ptr<WalCheckpointer> start(sqlite3 *db);
    // Stops the thread and closes its connection; `db` gets SQLite's
    // automatic checkpoint back. Call before `db` is closed, so that closing
    // it, as the last connection, checkpoints and removes the log.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Checkpoints run so far (for tests).
    int checkpoints() const;

private:
    WalCheckpointer(sqlite3 *db, sqlite3 *own);
    static int on_commit(void *self, sqlite3 *db, const char *name, int pages);
    void run();

    sqlite3 *db_;   // the caller's connection
    sqlite3 *own_;  // this thread's connection to the same file
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool stopping_ = false;
    int checkpoints_ = 0;
    std::thread thread_;
};

}  // namespace tesro
