// Commits only grow the suggestions file's log; it is copied back into the
// file when the host is idle, past a cap, after a corpus and at close.
#include "words/log_checkpoints.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/handle.h"
#include "test_support.h"

namespace {

using tesro::LogCheckpoints;
using tesro::testing::TempDir;

// ASSERT_EQ returns from this helper alone: a failing statement fails the test, but the calling
// test body still runs on.
void exec(sqlite3 *db, const std::string &sql) {
    char *error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
}

// Commits about `pages` pages of log, 100 rows of 4 KB a commit.
void write_pages(sqlite3 *db, int pages) {
    // The count is rounded up to whole commits of 100 rows. A 4000-byte blob leaves no room for a
    // second one in a 4096-byte page, so a row costs about one page of log.
    for (int done = 0; done < pages; done += 100) {
        exec(db, "insert into filler (data) select randomblob(4000) from "
                 "(with recursive n(i) as (select 1 union all select i + 1 from n where i < 100) select i from n);");
    }
}

class LogCheckpointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = tesro::testing::open_scheme(dir_.file("scheme.tsf"));
        ASSERT_NE(handle_, nullptr);
        // Setting the file is what gives the handle its connection and its LogCheckpoints; the
        // accessors below depend on it.
        ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, store_.c_str()), TESRO_SUCCESS);
        ASSERT_NE(checkpoints(), nullptr);
        exec(db(), "create table filler (data blob);");
    }
    void TearDown() override { tesro_destroy(handle_); }

    // The handle owns what these accessors return. They read it afresh, so a test that switches
    // files must not hold on to an earlier pointer.
    sqlite3 *db() { return handle_->internal->known_words; }
    LogCheckpoints *checkpoints() { return handle_->internal->log_checkpoints.get(); }
    uintmax_t file_size() { return std::filesystem::file_size(store_); }

    TempDir dir_;
    // Built from dir_, so it must stay declared after it.
    std::string store_ = dir_.file("words.db");
    tesro_handle *handle_ = nullptr;
};

TEST_F(LogCheckpointsTest, CommitsOnlyGrowTheLogUntilTheHostIsIdle) {
    // Copies are compared with this starting count, so the commits made while opening the store do
    // not matter.
    const int copies = checkpoints()->copies();
    const uintmax_t before = file_size();
    write_pages(db(), 1500);  // past SQLite's own 1,000 pages
    EXPECT_EQ(checkpoints()->copies(), copies) << "no commit copied the log back";
    EXPECT_EQ(file_size(), before) << "the file itself is untouched";
    EXPECT_GT(checkpoints()->pages(), 1000);

    ASSERT_EQ(tesro_idle(handle_), TESRO_SUCCESS);
    EXPECT_EQ(checkpoints()->copies(), copies + 1);
    // About 1,500 pages were written, so 1,000 pages of growth is a loose lower bound.
    EXPECT_GT(file_size(), before + 1000u * 4096u) << "the log was copied into the file";
    // Nothing left to copy: an idle call does nothing.
    ASSERT_EQ(tesro_idle(handle_), TESRO_SUCCESS);
    EXPECT_EQ(checkpoints()->copies(), copies + 1);
    // The next commit starts the log from its beginning, cut to the limit.
    exec(db(), "insert into filler (data) values (x'00');");
    // 1,500 pages of 4096 bytes make about 6 MB of log, so staying within 4 MB shows that the file
    // really was cut.
    EXPECT_LE(std::filesystem::file_size(store_ + "-wal"), 4u * 1024 * 1024);
}

TEST_F(LogCheckpointsTest, ACommitCopiesTheLogBackPastTheCapUnlessPaused) {
    checkpoints()->pause();
    write_pages(db(), LogCheckpoints::kPagesAtMost + 200);
    EXPECT_EQ(checkpoints()->copies(), 0) << "paused: the file must not change";
    checkpoints()->resume();
    // The log is already past the cap, so these 100 rows are enough. The expected total of 1
    // covers resume() and this commit together.
    write_pages(db(), 100);
    EXPECT_EQ(checkpoints()->copies(), 1);
}

TEST_F(LogCheckpointsTest, IdleWithoutAStoreOrInsideATransactionIsHarmless) {
    EXPECT_EQ(tesro_idle(nullptr), TESRO_ARGS_ERROR);
    write_pages(db(), 100);
    // The pages just written give the idle call something to copy; with the transaction open it
    // must succeed and still copy nothing.
    exec(db(), "begin;");
    EXPECT_EQ(tesro_idle(handle_), TESRO_SUCCESS);
    EXPECT_EQ(checkpoints()->copies(), 0);
    exec(db(), "commit;");
    // A null path closes the store, so checkpoints() is not used after this.
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, nullptr), TESRO_SUCCESS);
    EXPECT_EQ(tesro_idle(handle_), TESRO_SUCCESS);
}

TEST_F(LogCheckpointsTest, ClosingTheFileLeavesNoLogBehind) {
    EXPECT_EQ(tesro::testing::joined_rows(db(), "pragma journal_size_limit"), std::vector<std::string>{"4194304"});
    write_pages(db(), 100);
    // Switching files closes the first one as its last connection.
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, dir_.file("other.db").c_str()), TESRO_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(store_ + "-wal"));
    sqlite3 *reader = nullptr;
    // With the log gone, a new connection can find the rows in the main file alone.
    ASSERT_EQ(sqlite3_open(store_.c_str(), &reader), SQLITE_OK);
    EXPECT_EQ(tesro::testing::joined_rows(reader, "select count(*) >= 100 from filler"), std::vector<std::string>{"1"});
    sqlite3_close(reader);
}

TEST(LogCheckpoints, NoneForAStoreWithoutAFile) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // An in-memory database has no log file to copy back, so there is nothing to install.
    EXPECT_EQ(LogCheckpoints::install(db), nullptr);
    sqlite3_close(db);
}

}  // namespace
