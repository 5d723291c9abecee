// When a suggestions file's write-ahead log is copied back into the file.
//
// SQLite's own rule copies it inside the commit that brings the log to 1,000
// pages: roughly one learn in two hundred then waits for the file to be
// written and synced, which an input method feels between two keys. Instead
// commits only grow the log, and the copy is made when the host says it is
// idle (tesro_idle), when the connection closes (SQLite does that for the
// last one), or inside a commit only once the log has grown past a cap that
// a host which never says it is idle still keeps.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace tesro {

class LogCheckpoints {
public:
    // Log pages past which a commit copies the log back itself.
    static constexpr int kPagesAtMost = 8000;

    // Takes over checkpointing of `db`'s main database. Null (and `db` left
    // with SQLite's rule) where the file has no path or is read-only.
    static std::unique_ptr<LogCheckpoints> install(sqlite3 *db);
    // Gives `db` SQLite's automatic checkpoint back.
    ~LogCheckpoints();
    LogCheckpoints(const LogCheckpoints &) = delete;
    LogCheckpoints &operator=(const LogCheckpoints &) = delete;

    // Copies what the log holds back into the file, passively: it never
    // waits for a lock and leaves what a reader still needs. SQLITE_OK when
    // there was nothing to copy.
    int copy_back();
    // While paused (a corpus with syncing off) no commit copies the log back,
    // whatever its size: the file must not change before the log is synced.
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }

    // Pages the log held at the last commit, and copies made (for tests).
    int pages() const { return pages_; }
    int copies() const { return copies_; }

private:
    explicit LogCheckpoints(sqlite3 *db) : db_(db) {}
    static int on_commit(void *self, sqlite3 *db, const char *name, int pages);

    sqlite3 *db_;
    int pages_ = 0;
    int copies_ = 0;
    bool paused_ = false;
};

}  // namespace tesro
