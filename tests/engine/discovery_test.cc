/*
 * Checks how scheme and suggestions files are found and opened, and how a handle moves between
 * suggestions files. DiscoveryTest depends on process-wide directory settings and the working
 * directory; tesro_init_from_id uses them to find a scheme, open it and attach its suggestions
 * file. ConfigTest drives tesro_config on one handle and observes the outcome through the
 * words_store calls. SharedFileTest adds a second handle on the same file to produce real lock
 * contention. Because settings, environment and working directory belong to the whole process,
 * these tests cannot run side by side in threads.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/discovery.h"
#include "core/handle.h"
#include "base/platform.h"
#include "test_support.h"
#include "words/words_store.h"

using tesro::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Puts an environment variable back as it was when the guard goes away.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        // The value is copied because setenv may invalidate the pointer getenv returned. The
        // optional keeps a variable that was unset apart from one that was set to an empty string.
        if (const char *old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    // A copy would restore the variable a second time, possibly undoing a later change.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    void set(const char *value) {
        if (value != nullptr) {
            // The last argument makes setenv replace an existing value; with 0 it would leave the
            // old one in place.
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the guard. The tests pass string
    // literals.
    const char *name_;
    std::optional<std::string> old_;
};

// Saves the two process-wide directory settings and the working directory,
// starts each test from unset settings inside a temporary working directory
// (so the relative "schemes" default is under the test's control), and puts
// everything back afterwards.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cwd_ = fs::current_path();
        fs::current_path(cwd_.path());
        // The getter returns the live record, which the next line changes, so the path is copied
        // out of it first.
        if (strbuf *symbols = tesro_get_symbols_dir()) saved_symbols_ = strbuf_to_s(symbols);
        unset_directory_settings();
    }
    void TearDown() override {
        // Handles are destroyed here, while the TempDir members that hold their files still exist;
        // those members go away only after TearDown.
        for (tesro_handle *handle : handles_) tesro_destroy(handle);
        unset_directory_settings();
        if (saved_symbols_) tesro_set_symbols_dir(saved_symbols_->c_str());
        // Leaves the temporary working directory before its TempDir is destroyed.
        fs::current_path(saved_cwd_);
    }

    // Installed schemes on this machine would take precedence over "schemes".
    static bool default_dirs_installed() {
        // Tests that expect no scheme directory, or the relative default, skip themselves when
        // this is true, since their result would depend on the machine.
        return tesro::platform::is_directory("/usr/local/share/tesro/tsf") ||
               tesro::platform::is_directory("/usr/share/tesro/tsf");
    }

    // A small valid scheme file, made by the library itself.
    static void make_scheme(const std::string &path) {
        tesro_handle *handle = tesro::testing::open_scheme(path);
        ASSERT_NE(handle, nullptr);
        tesro_destroy(handle);
    }

    // Registers a handle for destruction in TearDown and passes it through. Null is let through
    // unregistered, so the result of a failed call can be wrapped too.
    tesro_handle *keep(tesro_handle *handle) {
        if (handle != nullptr) handles_.push_back(handle);
        return handle;
    }

    struct FromId {
        int status;
        tesro_handle *handle;
        std::string message;
    };
    FromId init_from_id(const char *id) {
        tesro_handle *handle = nullptr;
        char *message = nullptr;
        int status = tesro_init_from_id(id, &handle, &message);
        // A null message becomes an empty string, so tests can compare the text directly in both
        // cases. The original can then be freed at once, and the handle is already registered for
        // cleanup.
        FromId result{status, keep(handle), message != nullptr ? message : ""};
        free(message);
        return result;
    }

    TempDir cwd_;
    TempDir dir_;
    fs::path saved_cwd_;
    std::optional<std::string> saved_symbols_;
    std::vector<tesro_handle *> handles_;
};

TEST_F(DiscoveryTest, SymbolsDirIsOneRecordHoldingTheLatestPath) {
    EXPECT_EQ(tesro_get_symbols_dir(), nullptr);
    tesro_set_symbols_dir("/first");
    strbuf *record = tesro_get_symbols_dir();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(strbuf_to_s(record), "/first");
    // This path is much longer than the first, so the text has to grow while the record keeps its
    // address. A caller holding the record sees the new path through it.
    tesro_set_symbols_dir("/a/much/longer/second/directory/path");
    EXPECT_EQ(tesro_get_symbols_dir(), record);
    EXPECT_STREQ(strbuf_to_s(record), "/a/much/longer/second/directory/path");
    // Setting null empties the record and does not remove it, so from now on the getter returns an
    // empty string, not null.
    tesro_set_symbols_dir(nullptr);
    EXPECT_EQ(tesro_get_symbols_dir(), record);
    EXPECT_STREQ(strbuf_to_s(record), "");
}

TEST_F(DiscoveryTest, SchemeDirectoryIsTheSymbolsDirOrTheFirstDefaultPresent) {
    if (default_dirs_installed()) GTEST_SKIP() << "schemes are installed on this machine";
    // Nothing is set and the temporary working directory has no "schemes" yet, so no candidate is
    // left.
    EXPECT_EQ(find_scheme_dir(), std::nullopt);

    tesro::testing::write_file(dir_.file("plain-file"), "x");
    tesro_set_symbols_dir(dir_.file("plain-file").c_str());
    // The setting names a regular file, so it is ignored as if it were not set.
    EXPECT_EQ(find_scheme_dir(), std::nullopt);

    fs::create_directory("schemes");
    // The setting still names the plain file, so the search moves on and picks the relative
    // default as soon as it exists.
    EXPECT_EQ(find_scheme_dir(), std::optional<std::string>("schemes"));

    tesro_set_symbols_dir(dir_.path().c_str());
    // A setting that names a real directory wins over "schemes", which is still there.
    EXPECT_EQ(find_scheme_dir(), std::optional<std::string>(dir_.path()));
}

TEST_F(DiscoveryTest, SchemeFileIsLookedForOnlyInTheChosenDirectory) {
    if (default_dirs_installed()) GTEST_SKIP() << "schemes are installed on this machine";
    fs::create_directory("schemes");
    make_scheme("schemes/ml.tsf");
    EXPECT_EQ(find_scheme_file("ml"), std::optional<std::string>("schemes/ml.tsf"));

    tesro_set_symbols_dir(dir_.path().c_str());
    // The file schemes/ml.tsf still exists, but the directory is chosen first and only that one is
    // searched. A file missing there does not send the search back to the defaults.
    EXPECT_EQ(find_scheme_file("ml"), std::nullopt);
    make_scheme(dir_.file("ml.tsf"));
    EXPECT_EQ(find_scheme_file("ml"), std::optional<std::string>(dir_.file("ml.tsf")));
}

TEST_F(DiscoveryTest, InitFromIdRejectsANullIdentifierWithoutTouchingTheOutputs) {
    // The two different junk values must survive the call. This is unlike tesro_init, which sets
    // both outputs to null when its path is null.
    tesro_handle *handle = reinterpret_cast<tesro_handle *>(1);
    char *message = reinterpret_cast<char *>(2);
    EXPECT_EQ(tesro_init_from_id(nullptr, &handle, &message), TESRO_ARGS_ERROR);
    EXPECT_EQ(handle, reinterpret_cast<tesro_handle *>(1));
    EXPECT_EQ(message, reinterpret_cast<char *>(2));
}

TEST_F(DiscoveryTest, InitFromIdReportsAMissingSchemeFile) {
    if (default_dirs_installed()) GTEST_SKIP() << "schemes are installed on this machine";
    FromId none = init_from_id("ml");
    EXPECT_EQ(none.status, TESRO_ERROR);
    EXPECT_EQ(none.handle, nullptr);
    EXPECT_EQ(none.message, "Failed to find symbols file for: ml");

    tesro_set_symbols_dir(dir_.path().c_str());
    make_scheme(dir_.file("ta.tsf"));
    // The directory exists this time and only the file is missing, yet the message has the same
    // form. The percent signs show that the identifier is inserted as text and never used as a
    // format.
    FromId other = init_from_id("%s%d");
    EXPECT_EQ(other.status, TESRO_ERROR);
    EXPECT_EQ(other.message, "Failed to find symbols file for: %s%d");
}

TEST_F(DiscoveryTest, InitFromIdPassesOnTheSchemeOpeningFailure) {
    tesro_set_symbols_dir(dir_.path().c_str());
    tesro::testing::write_file(dir_.file("ml.tsf"), std::string(4096, 'x'));
    tesro_handle *direct = nullptr;
    char *direct_message = nullptr;
    // Opening the same bad file directly supplies the reference: tesro_init_from_id must return
    // the same status and text. Comparing the two avoids spelling out the message here.
    int direct_status = tesro_init(dir_.file("ml.tsf").c_str(), &direct, &direct_message);
    ASSERT_NE(direct_status, TESRO_SUCCESS);
    ASSERT_NE(direct_message, nullptr);
    std::string expected = direct_message;
    free(direct_message);

    FromId result = init_from_id("ml");
    EXPECT_EQ(result.status, direct_status);
    EXPECT_EQ(result.handle, nullptr);
    EXPECT_EQ(result.message, expected);
}

TEST_F(DiscoveryTest, SuggestionsLocationIsUsedAsTheFileItselfAndShared) {
    tesro_set_symbols_dir(dir_.path().c_str());
    make_scheme(dir_.file("ml.tsf"));
    make_scheme(dir_.file("ta.tsf"));
    std::string shared = dir_.file("shared.db");
    // Despite the setter's name, this path is used as the database file itself. No name per scheme
    // is added to it, so both handles below end up on one file.
    tesro_set_suggestions_dir(shared.c_str());

    FromId ml = init_from_id("ml");
    FromId ta = init_from_id("ta");
    ASSERT_EQ(ml.status, TESRO_SUCCESS) << ml.message;
    ASSERT_EQ(ta.status, TESRO_SUCCESS) << ta.message;
    EXPECT_EQ(ml.message, "");
    EXPECT_STREQ(tesro_get_scheme_file(ml.handle), dir_.file("ml.tsf").c_str());
    EXPECT_STREQ(tesro_get_suggestions_file(ml.handle), shared.c_str());
    EXPECT_STREQ(tesro_get_suggestions_file(ta.handle), shared.c_str());

    // A word stored through one handle and found through the other proves that both opened the
    // same file. As the first word in a new file it gets id 1.
    ASSERT_EQ(words_store_add_word(ml.handle, "കടൽ", 1), TESRO_SUCCESS);
    int64_t id = -1;
    ASSERT_EQ(words_store_find_word(ta.handle, "കടൽ", &id), TESRO_SUCCESS);
    EXPECT_EQ(id, 1);
}

TEST_F(DiscoveryTest, SuggestionsLocationThatIsADirectoryCannotBeOpened) {
    tesro_set_symbols_dir(dir_.path().c_str());
    make_scheme(dir_.file("ml.tsf"));
    // The path names an existing directory, which SQLite cannot open as a database.
    tesro_set_suggestions_dir(cwd_.path().c_str());
    FromId result = init_from_id("ml");
    EXPECT_EQ(result.status, TESRO_ERROR);
    // The scheme itself opened without trouble, but a failure in the suggestions step fails the
    // whole call and gives no handle.
    EXPECT_EQ(result.handle, nullptr);
    EXPECT_EQ(result.message, "Can't open " + cwd_.path() + ": unable to open database file\n");
}

TEST_F(DiscoveryTest, SuggestionsFileThatIsNotADatabaseFailsTheHandle) {
    tesro_set_symbols_dir(dir_.path().c_str());
    make_scheme(dir_.file("ml.tsf"));
    tesro::testing::write_file(dir_.file("junk.db"), std::string(4096, 'x'));
    tesro_set_suggestions_dir(dir_.file("junk.db").c_str());
    FromId result = init_from_id("ml");
    EXPECT_EQ(result.status, TESRO_ERROR);
    EXPECT_EQ(result.handle, nullptr);
    EXPECT_EQ(result.message,
              "Failed to initialize file for storing known words. Pragma setting failed. : "
              "file is not a database");
}

TEST_F(DiscoveryTest, DefaultSuggestionsFileIsInTheCurrentDirectoryWithoutAppdata) {
    ScopedEnv no_appdata("APPDATA", nullptr);
    tesro_set_symbols_dir(dir_.path().c_str());
    make_scheme(dir_.file("ml.tsf"));
    FromId result = init_from_id("ml");
    ASSERT_EQ(result.status, TESRO_SUCCESS) << result.message;
    // The name is the identifier followed by .tsf.learnings, with no directory in front. It
    // therefore lands in the working directory, which the fixture has pointed at a temporary one.
    EXPECT_STREQ(tesro_get_suggestions_file(result.handle), "ml.tsf.learnings");
    EXPECT_TRUE(fs::exists(cwd_.file("ml.tsf.learnings")));
}

TEST_F(DiscoveryTest, DefaultSuggestionsFileUsesAppdataOnlyWhenItsDirectoryExists) {
    std::string appdata = dir_.file("appdata");
    ScopedEnv set_appdata("APPDATA", appdata.c_str());
    // APPDATA is set, but the suggestions directory under it does not exist. The function falls
    // back to the relative name and does not create the directory.
    EXPECT_EQ(default_suggestions_path("ml"), "ml.tsf.learnings");

    // On a POSIX system a backslash is an ordinary character in a file name, so this is one
    // directory inside dir_ whose name contains the backslashes. The learnings file is then
    // created beside it, under a name that starts with the same characters, and not inside it.
    std::string suggestions_dir = appdata + "\\tesro\\suggestions\\";
    fs::create_directory(suggestions_dir);
    EXPECT_EQ(default_suggestions_path("ml"), suggestions_dir + "ml.tsf.learnings");

    tesro_set_symbols_dir(dir_.path().c_str());
    make_scheme(dir_.file("ml.tsf"));
    FromId result = init_from_id("ml");
    ASSERT_EQ(result.status, TESRO_SUCCESS) << result.message;
    EXPECT_TRUE(fs::exists(suggestions_dir + "ml.tsf.learnings"));
}

TEST_F(DiscoveryTest, AllHandlesOpensEveryFileWithTheTsfExtension) {
    tesro_set_symbols_dir(dir_.path().c_str());
    // The directory exists but holds no files yet. The result is null, not an empty array.
    EXPECT_EQ(tesro_get_all_handles(), nullptr);

    // Only a.tsf and b.tsf qualify. The others have the extension in upper case, have more text
    // after it, or lack the dot. The last entry creates a directory called y.tsf, which must be
    // neither opened as a scheme nor searched for the file inside it.
    for (const char *name : {"a.tsf", "b.tsf", "x.TSF", "x.tsf.learnings", "tsf", "y.tsf/inner.tsf"}) {
        fs::create_directories(fs::path(dir_.file(name)).parent_path());
        make_scheme(dir_.file(name));
    }
    // This name has the right extension but the file cannot be opened as a scheme. It is left out
    // of the result without failing the whole call.
    tesro::testing::write_file(dir_.file("junk.tsf"), std::string(4096, 'x'));

    varray *all = tesro_get_all_handles();
    ASSERT_NE(all, nullptr);
    std::vector<std::string> opened;
    for (int i = 0; i < varray_length(all); ++i) {
        auto *handle = static_cast<tesro_handle *>(varray_get(all, i));
        keep(handle);
        opened.push_back(fs::path(tesro_get_scheme_file(handle)).filename().string());
        // These handles come without suggestions storage; only the scheme files are opened.
        EXPECT_EQ(tesro_get_suggestions_file(handle), nullptr);
        EXPECT_EQ(handle->internal->known_words, nullptr);
    }
    // The null second argument releases the array alone. The handles in it were registered with
    // keep and are destroyed in TearDown.
    varray_free(all, nullptr);
    // A directory listing has no guaranteed order, so the names are sorted before the comparison.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"a.tsf", "b.tsf"}));
}

TEST_F(DiscoveryTest, AllHandlesIsNullWithoutASchemeDirectory) {
    if (default_dirs_installed()) GTEST_SKIP() << "schemes are installed on this machine";
    EXPECT_EQ(tesro_get_all_handles(), nullptr);
}

// Configuration on one handle with a suggestions file.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = tesro::testing::open_scheme(dir_.file("scheme.tsf"));
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override { tesro_destroy(handle_); }

    int use_file(const std::string &path) {
        return tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, path.c_str());
    }
    int use_none() {
        // The same argument position carries integers for other keys, so the compiler cannot
        // supply the pointer type here. The cast states it.
        return tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr));
    }
    int64_t find(const char *word) {
        // A value the store does not return: -1 means the word was not found, so -2 would show
        // that the output was never written.
        int64_t id = -2;
        EXPECT_EQ(words_store_find_word(handle_, word, &id), TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
        return id;
    }
    void store(const char *word) {
        ASSERT_EQ(words_store_add_word(handle_, word, 1), TESRO_SUCCESS) << tesro_get_last_error(handle_);
        // The pattern needs the id of the word, so the word is stored first and then looked up.
        ASSERT_EQ(words_store_add_pattern(handle_, "pattern", find(word), 0), TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
    }
    int count(int learned_only) {
        int n = -1;
        EXPECT_EQ(words_store_count(handle_, learned_only, &n), TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
        return n;
    }

    TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

TEST_F(ConfigTest, IntegerKeysAreStoredUnchanged) {
    tesro_internal *internal = handle_->internal;
    EXPECT_EQ(internal->auto_dead_consonants, 0);
    EXPECT_EQ(internal->skip_duplicate_tokens, 1);
    EXPECT_EQ(internal->native_as_typed, 0);
    // 7 and -1 are neither 0 nor 1, so they show that the value is kept as given and not reduced
    // to a flag. For the middle key, 0 is the value that differs from its default of 1.
    EXPECT_EQ(tesro_config(handle_, TESRO_CONFIG_AUTO_DEAD_CONSONANTS, 7), TESRO_SUCCESS);
    EXPECT_EQ(tesro_config(handle_, TESRO_CONFIG_SKIP_DUPLICATE_TOKENS, 0), TESRO_SUCCESS);
    EXPECT_EQ(tesro_config(handle_, TESRO_CONFIG_NATIVE_AS_TYPED, -1), TESRO_SUCCESS);
    EXPECT_EQ(internal->auto_dead_consonants, 7);
    EXPECT_EQ(internal->skip_duplicate_tokens, 0);
    EXPECT_EQ(internal->native_as_typed, -1);
}

TEST_F(ConfigTest, UnknownKeysAreRefusedAndChangeNothing) {
    for (int key : {99, 105, 0, -1}) {
        SCOPED_TRACE(key);
        // The value 5 differs from all three defaults, so a key that was wrongly accepted would
        // show up in the checks after the loop.
        EXPECT_EQ(tesro_config(handle_, key, 5), TESRO_INVALID_CONFIG);
        EXPECT_STREQ(tesro_get_last_error(handle_), "Invalid configuration key");
    }
    EXPECT_EQ(handle_->internal->auto_dead_consonants, 0);
    EXPECT_EQ(handle_->internal->skip_duplicate_tokens, 1);
    EXPECT_EQ(handle_->internal->native_as_typed, 0);
    EXPECT_EQ(handle_->internal->known_words, nullptr);

    // A good call starts by clearing the previous error.
    EXPECT_EQ(tesro_config(handle_, TESRO_CONFIG_NATIVE_AS_TYPED, 1), TESRO_SUCCESS);
    EXPECT_STREQ(tesro_get_last_error(handle_), "");
    EXPECT_EQ(tesro_config(nullptr, TESRO_CONFIG_NATIVE_AS_TYPED, 1), TESRO_ARGS_ERROR);
}

TEST_F(ConfigTest, NullPathTurnsSuggestionsOffAndKeepsTheFileName) {
    std::string path = dir_.file("words.db");
    ASSERT_EQ(use_file(path), TESRO_SUCCESS) << tesro_get_last_error(handle_);
    EXPECT_EQ(use_none(), TESRO_SUCCESS);
    EXPECT_EQ(handle_->internal->known_words, nullptr);
    EXPECT_EQ(words_store_enabled(handle_), 0);
    // The file name stays although the store is closed, so a non-null name does not mean that
    // suggestions are on. words_store_enabled answers that question.
    EXPECT_STREQ(tesro_get_suggestions_file(handle_), path.c_str());
}

TEST_F(ConfigTest, SwitchingFilesClosesTheOldOneAndKeepsWorking) {
    std::string first = dir_.file("first.db");
    std::string second = dir_.file("second.db");
    ASSERT_EQ(use_file(first), TESRO_SUCCESS);
    store("കടൽ");
    EXPECT_EQ(find("കടൽ"), 1);

    ASSERT_EQ(use_file(second), TESRO_SUCCESS) << tesro_get_last_error(handle_);
    EXPECT_STREQ(tesro_get_suggestions_file(handle_), second.c_str());
    // The old connection really closed: its journal was folded back.
    EXPECT_FALSE(fs::exists(first + "-wal"));
    // Nothing of the first file answers here, not even the cached last word.
    EXPECT_EQ(find("കടൽ"), -1);
    EXPECT_EQ(count(0), 0);
    store("മല");
    store("പുഴ");
    // Ids are counted in each file separately: this is the second word of second.db and gets 2,
    // regardless of the word already stored in first.db.
    EXPECT_EQ(find("പുഴ"), 2);

    ASSERT_EQ(use_file(first), TESRO_SUCCESS) << tesro_get_last_error(handle_);
    // In write-ahead logging mode SQLite removes the -wal file when the last connection closes
    // cleanly. One left behind would mean that something still held the old database open.
    EXPECT_FALSE(fs::exists(second + "-wal"));
    EXPECT_EQ(find("മല"), -1);
    // The word kept its id through the switch, so the next new one gets 2 and both counts below
    // reach 2.
    EXPECT_EQ(find("കടൽ"), 1);
    store("ആകാശം");
    EXPECT_EQ(find("ആകാശം"), 2);
    EXPECT_EQ(count(0), 2);
    EXPECT_EQ(count(1), 2);
}

TEST_F(ConfigTest, FailedOpenLeavesTheHandleWithoutAStore) {
    std::string good = dir_.file("words.db");
    ASSERT_EQ(use_file(good), TESRO_SUCCESS);
    std::string bad = dir_.file("missing/dir/words.db");
    EXPECT_EQ(use_file(bad), TESRO_ERROR);
    EXPECT_EQ(std::string(tesro_get_last_error(handle_)),
              "Can't open " + bad + ": unable to open database file\n");
    // The earlier store is not kept as a fallback: a failed switch leaves the handle with no store
    // at all. The reported name still is that of the last file that opened.
    EXPECT_EQ(handle_->internal->known_words, nullptr);
    EXPECT_STREQ(tesro_get_suggestions_file(handle_), good.c_str());
}

TEST_F(ConfigTest, SchemaFailureIsReported) {
    std::string path = dir_.file("taken.db");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "create table t (a); create index words on t (a);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(use_file(path), TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(handle_),
                 "Failed to initialize file for storing known words. Schema creation failed. : "
                 "there is already an index named words");
}

// Two handles on one suggestions file, as two processes would have.
class SharedFileTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        path_ = dir_.file("shared.db");
        ASSERT_EQ(use_file(path_), TESRO_SUCCESS);
    }
    void TearDown() override {
        // Stays null in a test that never called open_other, which tesro_destroy accepts.
        tesro_destroy(other_);
        ConfigTest::TearDown();
    }
    // The second handle opens the shared file only here, not in SetUp, so a test can set
    // TESRO_BUSY_TIMEOUT_MS beforehand and have it apply to this connection.
    void open_other() {
        other_ = tesro::testing::open_scheme(dir_.file("other.tsf"));
        ASSERT_NE(other_, nullptr);
        ASSERT_EQ(tesro_config(other_, TESRO_CONFIG_SUGGESTIONS_FILE, path_.c_str()), TESRO_SUCCESS);
    }
    // Leaves this handle inside a transaction that holds the write lock.
    void hold_write_lock() {
        ASSERT_EQ(words_store_begin(handle_), TESRO_SUCCESS);
        ASSERT_EQ(words_store_add_word(handle_, "കടൽ", 1), TESRO_SUCCESS);
    }

    std::string path_;
    tesro_handle *other_ = nullptr;
};

TEST_F(SharedFileTest, WriterWaitsForTheOtherWriter) {
    // Removes any value from the surrounding environment. The built-in waiting time has to outlast
    // the 200 ms below for the write to succeed.
    ScopedEnv default_timeout("TESRO_BUSY_TIMEOUT_MS", nullptr);
    open_other();
    hold_write_lock();
    // While this thread runs it alone uses handle_, and the main thread uses only other_. The join
    // below comes before any further use of handle_.
    std::thread committer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        words_store_commit(handle_);
    });
    auto start = std::chrono::steady_clock::now();
    int rc = words_store_add_word(other_, "മല", 1);
    auto waited = std::chrono::steady_clock::now() - start;
    committer.join();
    EXPECT_EQ(rc, TESRO_SUCCESS) << tesro_get_last_error(other_);
    // The clock starts after the thread does, so the measured wait can be a little under 200 ms;
    // 150 leaves room for that.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    int n = 0;
    ASSERT_EQ(words_store_count(other_, 0, &n), TESRO_SUCCESS);
    // One word from each handle, so the waiting write was added to the committed one and replaced
    // nothing.
    EXPECT_EQ(n, 2);
}

TEST_F(SharedFileTest, WaitingTimeComesFromTheEnvironment) {
    ScopedEnv short_timeout("TESRO_BUSY_TIMEOUT_MS", "50");
    open_other();
    hold_write_lock();
    auto start = std::chrono::steady_clock::now();
    // Nothing releases the lock during this call, so the write has to give up once its 50 ms have
    // passed.
    EXPECT_EQ(words_store_add_word(other_, "മല", 1), TESRO_ERROR);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_STREQ(tesro_get_last_error(other_), "Failed to learn word : database is locked");
    EXPECT_GE(waited, std::chrono::milliseconds(40));
    // The upper limit is generous for slow machines, and the lower one of 40 ms shows that the
    // write did wait before failing.
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    // The failed write on the other handle leaves this transaction open and still able to end
    // normally.
    EXPECT_EQ(words_store_rollback(handle_), TESRO_SUCCESS);
}

}  // namespace
