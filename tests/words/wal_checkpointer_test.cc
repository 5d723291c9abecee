// The suggestions file's log is checkpointed on a thread of its own, cut
// back after a checkpoint, and gone once the handle is closed.
#include "words/wal_checkpointer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/handle.h"
#include "test_support.h"

namespace {

using tesro::WalCheckpointer;
using tesro::testing::TempDir;

void exec(sqlite3 *db, const std::string &sql) {
    char *error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
}

// Commits about `pages` pages of log in commits of 100 rows of 4 KB.
void write_pages(sqlite3 *db, int pages) {
    for (int done = 0; done < pages; done += 100) {
        exec(db, "insert into filler (data) select randomblob(4000) from "
                 "(with recursive n(i) as (select 1 union all select i + 1 from n where i < 100) select i from n);");
    }
}

bool wait_for(const WalCheckpointer &checkpointer, int checkpoints) {
    for (int tries = 0; tries < 1000 && checkpointer.checkpoints() < checkpoints; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return checkpointer.checkpoints() >= checkpoints;
}

TEST(WalCheckpointerTest, CheckpointsOnItsOwnThreadAndTheLogIsCutBack) {
    TempDir dir;
    std::string path = dir.file("store.db");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    exec(db, "pragma journal_mode=wal; pragma journal_size_limit=65536;"
             "create table filler (data blob);");
    auto checkpointer = WalCheckpointer::start(db);
    ASSERT_NE(checkpointer, nullptr);

    write_pages(db, WalCheckpointer::kPagesBeforeCheckpoint / 2);
    EXPECT_EQ(checkpointer->checkpoints(), 0) << "a short log is left alone";
    write_pages(db, WalCheckpointer::kPagesBeforeCheckpoint);
    ASSERT_TRUE(wait_for(*checkpointer, 1));
    // Once a checkpoint has copied the whole log, the next commit starts it
    // again from its beginning and cuts the file back to the size limit.
    // (Commits still running while a checkpoint runs leave it incomplete;
    // each later commit asks for another.)
    auto log_size = [&] { return std::filesystem::file_size(path + "-wal"); };
    for (int tries = 0; tries < 500 && log_size() > 65536u; ++tries) {
        exec(db, "insert into filler (data) values (x'00');");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(log_size(), 65536u);

    checkpointer.reset();
    sqlite3 *reader = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &reader), SQLITE_OK);
    EXPECT_EQ(tesro::testing::joined_rows(reader, "select count(*) > 1500 from filler"),
              std::vector<std::string>{"1"});
    sqlite3_close(reader);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << "the last connection removes the log";
}

TEST(WalCheckpointerTest, NoThreadForAStoreWithoutAFile) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_EQ(WalCheckpointer::start(db), nullptr);
    sqlite3_close(db);
}

TEST(WalCheckpointerTest, ClosingTheHandleLeavesNoLogBehind) {
    TempDir dir;
    tesro_handle *handle = tesro::testing::open_scheme(dir.file("scheme.tsf"));
    ASSERT_NE(handle, nullptr);
    std::string store = dir.file("words.db");
    ASSERT_EQ(tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, store.c_str()), TESRO_SUCCESS);
    EXPECT_NE(handle->internal->wal_checkpointer, nullptr);
    EXPECT_EQ(tesro::testing::joined_rows(handle->internal->known_words,
                                          "pragma journal_size_limit"),
              std::vector<std::string>{"4194304"});
    exec(handle->internal->known_words, "insert into words (word) values ('x');");
    // Switching files closes the first one as its last connection.
    ASSERT_EQ(tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, dir.file("other.db").c_str()),
              TESRO_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(store + "-wal"));
    tesro_destroy(handle);
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.db") + "-wal"));
}

}  // namespace
