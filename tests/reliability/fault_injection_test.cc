// Every writing operation driven through a VFS that fails its N-th write or
// sync, for every N up to the number the operation makes, with a full disk
// and with an I/O error, once and from then on. After each run the file
// passes SQLite's integrity check, holds no link to a missing word, and holds
// exactly what it held before the call or exactly what the call leaves when
// nothing fails; a call that reports success leaves the latter.
#include <filesystem>
#include <functional>

#include "core/handle.h"
#include "words/link_stage.h"
#include "reliability_support.h"
#include "support/fault_vfs.h"

namespace tesro::testing {
namespace {

namespace fs = std::filesystem;

// Words and links with their texts (ids may differ between runs), and the
// links whose word is missing.
struct Content {
    std::vector<std::string> words;
    std::vector<std::string> links;
    std::vector<std::string> dangling;
    bool operator==(const Content &other) const { return words == other.words && links == other.links; }
};

std::ostream &operator<<(std::ostream &out, const Content &content) {
    return out << content.words.size() << " words, " << content.links.size() << " links";
}

Content read_content(const std::string &store) {
    sqlite3 *db = nullptr;
    Content content;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        content.words = joined_rows(db, "select word, confidence from words order by word");
        content.links = joined_rows(db,
                                    "select w.word, p.pattern, p.learned from patterns_content p "
                                    "join words w on w.id = p.word_id order by 1, 2");
        content.dangling = joined_rows(
            db, "select pattern, word_id from patterns_content where word_id not in (select id from words)");
    }
    sqlite3_close(db);
    return content;
}

// The numbered export files and anything else in the directory.
std::vector<std::string> directory_entries(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Operation = std::function<int(tesro_handle *, const std::string &work_dir)>;

class FaultInjection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        scheme_ = dir_->file("ml.tsf");
        base_ = dir_->file("base.learnings");
        tesro_destroy(tesro_fuzz::make_fixture_scheme(scheme_));
        words_ = make_words(60, 7);
        tesro_handle *handle = open_store(scheme_, base_);
        ASSERT_NE(handle, nullptr);
        for (size_t i = 0; i < 20; ++i)
            ASSERT_EQ(tesro_learn(handle, words_[i].c_str()), TESRO_SUCCESS) << tesro_get_last_error(handle);
        tesro_destroy(handle);  // the last connection: the log is folded into the file
        ASSERT_FALSE(fs::exists(base_ + "-wal"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Runs `operation` on a fresh copy of the base store; the number of
    // writes and syncs it made, and the status it gave.
    struct Run {
        int status;
        uint64_t operations;
        std::string message;
        bool fired;
    };
    Run run_once(const Operation &operation, const std::string &store, const std::string &work,
                 uint64_t fail_at, Fault fault, bool persistent) {
        fs::remove_all(work);
        fs::create_directories(work);
        fs::remove(store + "-wal");
        fs::remove(store + "-shm");
        fs::copy_file(base(), store, fs::copy_options::overwrite_existing);
        tesro_handle *handle = open_store(scheme_, store);
        EXPECT_NE(handle, nullptr);
        if (handle == nullptr) return {TESRO_ERROR, 0, "", false};
        if (fail_at == 0) vfs_.reset();
        else vfs_.arm(fail_at, fault, persistent);
        Run run{operation(handle, work), 0, tesro_get_last_error(handle), false};
        run.operations = vfs_.operations();
        run.fired = vfs_.fired();
        vfs_.disarm();
        tesro_destroy(handle);
        return run;
    }

    // The whole sweep for one operation. `check_work` looks at what the
    // operation left in its work directory, given whether it succeeded.
    void sweep(const Operation &operation,
               const std::function<void(const std::string &, bool)> &check_work = nullptr) {
        const std::string store = dir_->file("run.learnings");
        const std::string work = dir_->file("work");
        const Content before = read_content(base());
        Run clean = run_once(operation, store, work, 0, Fault::kFull, false);
        ASSERT_EQ(clean.status, TESRO_SUCCESS) << clean.message;
        const Content after = read_content(store);
        if (check_work) check_work(work, true);
        ASSERT_GT(clean.operations, 0u) << "the operation writes nothing";

        int failures = 0;
        for (Fault fault : {Fault::kFull, Fault::kIoError}) {
            for (bool persistent : {true, false}) {
                for (uint64_t n = 1; n <= clean.operations; ++n) {
                    SCOPED_TRACE(std::string(fault == Fault::kFull ? "full disk" : "I/O error") +
                                 (persistent ? " from" : " at") + " operation " + std::to_string(n) + " of " +
                                 std::to_string(clean.operations));
                    Run run = run_once(operation, store, work, n, fault, persistent);
                    ASSERT_EQ(integrity(store), "ok");
                    Content now = read_content(store);
                    EXPECT_TRUE(now.dangling.empty()) << now.dangling.size() << " links to missing words";
                    if (run.status == TESRO_SUCCESS) {
                        EXPECT_EQ(now, after) << "success reported, but the store is not as after the call";
                    } else {
                        ++failures;
                        EXPECT_FALSE(run.message.empty()) << "a failure without a reason";
                        EXPECT_TRUE(now == before || now == after) << now << "; before: " << before
                                                                   << ", after: " << after;
                    }
                    if (check_work) check_work(work, run.status == TESRO_SUCCESS);
                    if (HasFatalFailure()) return;
                }
            }
        }
        // Where every write matters, failing one must show.
        EXPECT_GT(failures, 0);
    }

    // The store each run starts from.
    const std::string &base() const { return bigger_base_.empty() ? base_ : bigger_base_; }

    static TempDir *dir_;
    static std::string scheme_, base_;
    std::string bigger_base_;
    static std::vector<std::string> words_;
    FaultVfs vfs_;
};

TempDir *FaultInjection::dir_ = nullptr;
std::string FaultInjection::scheme_, FaultInjection::base_;
std::vector<std::string> FaultInjection::words_;

TEST_F(FaultInjection, Learn) {
    sweep([](tesro_handle *handle, const std::string &) { return tesro_learn(handle, words_[30].c_str()); });
}

TEST_F(FaultInjection, LearnAgain) {
    sweep([](tesro_handle *handle, const std::string &) { return tesro_learn(handle, words_[3].c_str()); });
}

// A page cache under memory pressure writes pages out while the corpus is
// still being read, so that writes fail between its lines, not only at its
// commit.
TEST_F(FaultInjection, LearnFromFileUnderMemoryPressure) {
    std::string corpus = dir_->file("corpus-long.txt");
    std::vector<std::string> words = make_words(100, 11);
    words.insert(words.begin() + 40, words_.begin(), words_.begin() + 10);
    write_corpus(corpus, words);
    const sqlite3_int64 previous = sqlite3_soft_heap_limit64(1);
    sweep([corpus](tesro_handle *handle, const std::string &) {
        tesro_learning_status status{};
        return tesro_learn_from_file(handle, corpus.c_str(), &status, nullptr, nullptr);
    });
    sqlite3_soft_heap_limit64(previous);
}

// The same with a stage of two links, which writes staged links to the
// table in the middle of the corpus as well.
TEST_F(FaultInjection, LearnFromFileWritingStagedLinksMidway) {
    std::string corpus = dir_->file("corpus-staged.txt");
    std::vector<std::string> words = make_words(8, 19);
    words.insert(words.begin() + 4, words_.begin(), words_.begin() + 2);
    write_corpus(corpus, words);
    const sqlite3_int64 previous = sqlite3_soft_heap_limit64(1);
    sweep([corpus](tesro_handle *handle, const std::string &) {
        handle->internal->link_stage = std::make_shared<LinkStage>(2);
        tesro_learning_status status{};
        return tesro_learn_from_file(handle, corpus.c_str(), &status, nullptr, nullptr);
    });
    sqlite3_soft_heap_limit64(previous);
}

TEST_F(FaultInjection, LearnFromFile) {
    // New words, words stored already, a word twice and a malformed line.
    std::string corpus = dir_->file("corpus.txt");
    std::string text;
    for (size_t i = 15; i < 45; ++i) text += words_[i] + (i % 3 == 0 ? " 7\n" : "\n");
    text += words_[40] + "\n" + "a b c\n";
    write_file(corpus, text);
    sweep([corpus](tesro_handle *handle, const std::string &) {
        tesro_learning_status status{};
        return tesro_learn_from_file(handle, corpus.c_str(), &status, nullptr, nullptr);
    });
}

TEST_F(FaultInjection, Train) {
    sweep([](tesro_handle *handle, const std::string &) { return tesro_train(handle, "kadalppuram", words_[50].c_str()); });
}

TEST_F(FaultInjection, DeleteWord) {
    sweep([](tesro_handle *handle, const std::string &) { return tesro_delete_word(handle, words_[5].c_str()); });
}

TEST_F(FaultInjection, Compact) {
    sweep([](tesro_handle *handle, const std::string &) { return tesro_compact_learnings_file(handle); });
}

// The corpus's commit, made with syncing off, must not be followed by a
// checkpoint that writes the file before the log is on disk: a power cut
// then could damage what was stored before.
TEST_F(FaultInjection, CorpusWritesTheFileOnlyOnceTheLogIsSynced) {
    std::string corpus = dir_->file("corpus-sync.txt");
    write_corpus(corpus, make_words(300, 13));
    const std::string store = dir_->file("run.learnings"), work = dir_->file("work");
    Run run = run_once(
        [corpus](tesro_handle *handle, const std::string &) {
            // Small enough that the corpus's commit passes it.
            sqlite3_wal_autocheckpoint(handle->internal->known_words, 10);
            return tesro_learn_from_file(handle, corpus.c_str(), nullptr, nullptr, nullptr);
        },
        store, work, 0, Fault::kFull, false);
    ASSERT_EQ(run.status, TESRO_SUCCESS) << run.message;
    bool log_unsynced = false;
    int file_writes = 0;
    for (const FaultVfs::Event &event : vfs_.events()) {
        if (event.file == FaultVfs::File::kLog) log_unsynced = !event.is_sync;
        if (event.file == FaultVfs::File::kDatabase && !event.is_sync) {
            ++file_writes;
            EXPECT_FALSE(log_unsynced) << "the file was written before the log was synced";
        }
    }
    EXPECT_GT(file_writes, 0) << "no checkpoint after the corpus";
}

// An export writes through SQLite only for its helper table, in the TEMP
// schema (made to spill to its file here); a failed export leaves no file
// behind, a successful one all of them.
TEST_F(FaultInjection, ExportWords) {
    bigger_base_ = dir_->file("bigger.learnings");
    {
        fs::copy_file(base_, bigger_base_);
        std::string corpus = dir_->file("corpus-export.txt");
        write_corpus(corpus, make_words(60, 17));
        tesro_handle *handle = open_store(scheme_, bigger_base_);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(tesro_learn_from_file(handle, corpus.c_str(), nullptr, nullptr, nullptr), TESRO_SUCCESS);
        tesro_destroy(handle);
    }
    for (int type : {TESRO_EXPORT_LEARNED, TESRO_EXPORT_FULL}) {
        SCOPED_TRACE(type == TESRO_EXPORT_FULL ? "full export" : "learned-words export");
        std::vector<std::string> expected;
        auto check = [&](const std::string &work, bool succeeded) {
            std::vector<std::string> entries = directory_entries(work);
            if (expected.empty()) expected = entries;
            EXPECT_EQ(entries, succeeded ? expected : std::vector<std::string>{});
        };
        Operation operation = [type](tesro_handle *handle, const std::string &work) {
            sqlite3_exec(handle->internal->known_words, "PRAGMA temp.cache_size = 1;", nullptr, nullptr, nullptr);
            return tesro_export_words(handle, 40, work.c_str(), type, nullptr);
        };
        if (type == TESRO_EXPORT_LEARNED) {
            // Nothing of it goes through SQLite's writes: one clean run.
            const std::string store = dir_->file("run.learnings"), work = dir_->file("work");
            Run run = run_once(operation, store, work, 0, Fault::kFull, false);
            EXPECT_EQ(run.status, TESRO_SUCCESS) << run.message;
            check(work, true);
            EXPECT_EQ(expected.size(), 2u);
            continue;
        }
        sweep(operation, check);
        EXPECT_FALSE(expected.empty());
    }
}

// Making a new suggestions file, failed at each of its writes and syncs:
// whatever is left holds all of the store's tables or none, so that another
// process never finds a file that looks like someone else's.
TEST_F(FaultInjection, ANewStoreGetsAllItsTablesOrNone) {
    const std::string store = dir_->file("new.learnings");
    auto remove_store = [&] {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(store + suffix);
    };
    auto tables = [&] {
        sqlite3 *db = nullptr;
        std::vector<std::string> names;
        if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            names = joined_rows(db, "select name from sqlite_master where type = 'table' order by name");
        sqlite3_close(db);
        return names;
    };
    remove_store();
    vfs_.reset();
    tesro_destroy(open_store(scheme_, store));
    const uint64_t operations = vfs_.operations();
    const std::vector<std::string> all = tables();
    ASSERT_EQ(all, (std::vector<std::string>{"metadata", "patterns_content", "words"}));
    for (uint64_t n = 1; n <= operations; ++n) {
        SCOPED_TRACE("I/O error at operation " + std::to_string(n) + " of " + std::to_string(operations));
        remove_store();
        vfs_.arm(n, Fault::kIoError, false);
        tesro_handle *handle = open_store(scheme_, store);
        vfs_.disarm();
        tesro_destroy(handle);
        const std::vector<std::string> left = tables();
        EXPECT_TRUE(left.empty() || left == all) << left.size() << " of the tables";
    }
    remove_store();
}

}  // namespace
}  // namespace tesro::testing
