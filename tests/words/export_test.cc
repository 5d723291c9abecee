/*
 * Checks what tesro_export_words leaves on disk and reports through its return code, last error
 * and progress callback. Most tests fill a scratch store through the fixture's LearningScheme,
 * export into an empty subdirectory, then compare the directory listing and file contents with
 * exact expectations. The callback can reach only globals, so the recorded progress is shared
 * state that the fixture clears before each of its tests. Later tests disturb the run itself, with
 * a file size limit, a store switched from inside the callback or damaged pages, and check that no
 * partial output appears.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "learn_fixture.h"

namespace tesro::testing {
namespace {

using Rows = std::vector<std::string>;

// One call of the progress callback. The word is copied into a std::string, so the record does not
// depend on how long the callback's pointer stays valid.
struct Progress {
    int total;
    int processed;
    std::string word;
    // Lets EXPECT_EQ compare a whole vector of calls, and so their order and number as well as
    // their values.
    bool operator==(const Progress &other) const {
        return total == other.total && processed == other.processed && word == other.word;
    }
};
// Used by gtest to print readable values when a comparison of Progress fails.
std::ostream &operator<<(std::ostream &out, const Progress &p) {
    return out << "(" << p.total << ", " << p.processed << ", " << p.word << ")";
}

// Global because the export callback is a plain function with no user-data argument through which
// a test object could be passed.
std::vector<Progress> progress;
void record_progress(int total, int processed, const char *word) { progress.push_back({total, processed, word}); }

// The names of the files in `directory`, sorted.
Rows files_in(const std::string &directory) {
    Rows names;
    // Hidden names are listed too, so a leftover temporary file such as ".1.txt.tmp-..." makes an
    // exact comparison fail.
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no specified order. Sorting is bytewise, so "0.txt"
    // comes before "0.words.txt".
    std::sort(names.begin(), names.end());
    return names;
}

// Counts occurrences by searching again one byte after each hit, so overlapping matches count:
// "aa" is found twice in "aaa".
size_t count_of(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Gives each test its own store and an empty output directory beside it. gtest builds a new
// fixture object per test, so only the global progress list needs clearing by hand.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        progress.clear();
        out_ = scheme_.dir().file("out");
        std::filesystem::create_directory(out_);
    }

    // Five words of two positions (no prefixes), confidences 5 down to 1.
    void learn_five_words() {
        const std::string corpus = scheme_.dir().file("corpus.txt");
        write_file(corpus, "കല 5\nമല 4\nപല 3\nടല 2\nഗല 1\n");
        // A failing ASSERT returns from this helper only; the calling test carries on and fails at
        // its own checks.
        ASSERT_EQ(tesro_learn_from_file(scheme_.handle(), corpus.c_str(), nullptr, nullptr, nullptr),
                  TESRO_SUCCESS);
    }
    // Exports with recording switched on. Tests that need a null argument or another callback call
    // tesro_export_words directly.
    int export_words(int words_per_file, int type, const std::string &directory) {
        return tesro_export_words(scheme_.handle(), words_per_file, directory.c_str(), type, record_progress);
    }
    std::string out(const std::string &name) const { return out_ + "/" + name; }

    LearningScheme scheme_;
    std::string out_;
};

TEST_F(ExportTest, LearnedWordsAreSplitIntoNumberedTextFiles) {
    learn_five_words();
    // If the export wrote over the old file without truncating it, the tail of this longer text
    // would remain after the new lines.
    write_file(out("0.txt"), "an earlier export that is longer than the new one\n");
    ASSERT_EQ(export_words(2, TESRO_EXPORT_LEARNED, out_), TESRO_SUCCESS) << tesro_get_last_error(scheme_.handle());
    // Five words at two per file make files of 2, 2 and 1 words, numbered from 0 in order of
    // falling confidence.
    EXPECT_EQ(files_in(out_), (Rows{"0.txt", "1.txt", "2.txt"}));
    EXPECT_EQ(read_file(out("0.txt")), "കല 5\nമല 4\n");
    EXPECT_EQ(read_file(out("1.txt")), "പല 3\nടല 2\n");
    EXPECT_EQ(read_file(out("2.txt")), "ഗല 1\n");
    // The total is the word count of the whole export, and the processed count starts at 1 and
    // runs on across file boundaries.
    EXPECT_EQ(progress, (std::vector<Progress>{{5, 1, "കല"}, {5, 2, "മല"}, {5, 3, "പല"}, {5, 4, "ടല"}, {5, 5, "ഗല"}}));
}

TEST_F(ExportTest, NothingLearnedWritesNoFile) {
    // An empty result is a success for both kinds, with no empty "0.txt", no "[]" document and no
    // callback.
    for (int type : {TESRO_EXPORT_LEARNED, TESRO_EXPORT_FULL}) {
        EXPECT_EQ(export_words(2, type, out_), TESRO_SUCCESS) << type;
    }
    EXPECT_EQ(files_in(out_), Rows{});
    EXPECT_TRUE(progress.empty());
}

TEST_F(ExportTest, PrefixWordsAreOnlyInTheFullExport) {
    // Learning this word also stores its prefix കല, as a word whose patterns are all unlearned.
    // That prefix is what tells the two exports apart.
    scheme_.learn("കലി");
    ASSERT_EQ(export_words(10, TESRO_EXPORT_LEARNED, out_), TESRO_SUCCESS);
    EXPECT_EQ(read_file(out("0.txt")), "കലി 1\n");
    ASSERT_EQ(export_words(10, TESRO_EXPORT_FULL, out_), TESRO_SUCCESS);
    std::string json = read_file(out("0.words.txt"));
    // The text stops before the first pattern, so the check does not depend on which of the
    // prefix's patterns is written first.
    EXPECT_NE(json.find("{\"word\":\"കല\",\"confidence\":1,\"patterns\":[{\"pattern\":\""), std::string::npos);
    EXPECT_EQ(count_of(json, "\"learned\":0"), 3u);  // kl, cl, ql
    // The full word has two spellings of its vowel sign for each of three consonant patterns: 3 x
    // 2 = 6 learned links.
    EXPECT_EQ(count_of(json, "\"learned\":1"), 6u);
}

TEST_F(ExportTest, FullExportWritesCompactJson) {
    scheme_.learn("മല");
    // A word without links still appears, with an empty pattern list.
    LearningScheme::exec(scheme_.words_db(), "insert into words (word, confidence) values ('പപ', 0)");
    ASSERT_EQ(export_words(10, TESRO_EXPORT_FULL, out_), TESRO_SUCCESS) << tesro_get_last_error(scheme_.handle());
    // Compares the complete file, so any added whitespace, a final newline or a change in key
    // order fails here.
    EXPECT_EQ(read_file(out("0.words.txt")),
              "[{\"word\":\"മല\",\"confidence\":1,\"patterns\":[{\"pattern\":\"ml\",\"learned\":1}]},"
              "{\"word\":\"പപ\",\"confidence\":0,\"patterns\":[]}]");
    // The temporary index is gone again.
    EXPECT_EQ(scheme_.rows("select count(*) from sqlite_master where type = 'index' and "
                           "name = 'tmp_patterns_content_word_id'"),
              Rows{"0"});
}

TEST_F(ExportTest, FullExportIsSplitIntoNumberedDocuments) {
    learn_five_words();
    ASSERT_EQ(export_words(2, TESRO_EXPORT_FULL, out_), TESRO_SUCCESS);
    EXPECT_EQ(files_in(out_), (Rows{"0.words.txt", "1.words.txt", "2.words.txt"}));
    // Each word object opens with this key, so counting it counts the words in a document without
    // parsing the JSON.
    EXPECT_EQ(count_of(read_file(out("0.words.txt")), "{\"word\":"), 2u);
    EXPECT_EQ(count_of(read_file(out("1.words.txt")), "{\"word\":"), 2u);
    EXPECT_EQ(count_of(read_file(out("2.words.txt")), "{\"word\":"), 1u);
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress.front(), (Progress{5, 1, "കല"}));
    EXPECT_EQ(progress.back(), (Progress{5, 5, "ഗല"}));
}

TEST_F(ExportTest, DocumentNeverHoldsMoreThanAJsonArrayCan) {
    // Rows are inserted directly because learning this many words would be slow and would add
    // prefixes. The 122881 rows are one more than the array limit, which the last two checks pin
    // down: one full document and one word left over.
    LearningScheme::exec(scheme_.words_db(),
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 122881) "
                         "insert into words (word, confidence) select 'w' || i, 1 from n");
    // The requested 200000 words per file exceeds the row count, so only the array limit can cause
    // the split. The null callback shows that progress reporting is optional.
    ASSERT_EQ(tesro_export_words(scheme_.handle(), 200000, out_.c_str(), TESRO_EXPORT_FULL, nullptr), TESRO_SUCCESS)
        << tesro_get_last_error(scheme_.handle());
    EXPECT_EQ(files_in(out_), (Rows{"0.words.txt", "1.words.txt"}));
    EXPECT_EQ(count_of(read_file(out("0.words.txt")), "{\"word\":"), static_cast<size_t>(JARRAY_MAX_ELEMENTS));
    EXPECT_EQ(count_of(read_file(out("1.words.txt")), "{\"word\":"), 1u);
}

TEST_F(ExportTest, ExportTypeOtherThanFullSelectsTheLearnedWords) {
    scheme_.learn("മല");
    for (int type : {0, 2, -1}) {
        // Without a fresh directory, the "0.txt" from the previous type would satisfy the check
        // even if this export wrote nothing.
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
        ASSERT_EQ(export_words(1, type, out_), TESRO_SUCCESS) << type;
        EXPECT_EQ(files_in(out_), Rows{"0.txt"}) << type;
    }
}

TEST_F(ExportTest, FailuresAreReportedWithTheirReason) {
    learn_five_words();
    const std::string missing = scheme_.dir().file("missing");
    // The export does not create a missing directory; opening its first file fails, and the
    // message carries that path and the system's reason.
    EXPECT_EQ(export_words(2, TESRO_EXPORT_LEARNED, missing), TESRO_ERROR);
    EXPECT_EQ(tesro_get_last_error(scheme_.handle()),
              "Failed to open : " + missing + "/0.txt: No such file or directory");
    EXPECT_EQ(export_words(2, TESRO_EXPORT_FULL, missing), TESRO_ERROR);
    EXPECT_EQ(tesro_get_last_error(scheme_.handle()),
              "Failed to open : " + missing + "/0.words.txt: No such file or directory");
}

// Writes that stop part way (a full disk; here a file size limit) leave the
// directory as it was: no cut-off file that looks like an export, and an
// earlier export untouched.
TEST_F(ExportTest, ExportThatCannotBeWrittenLeavesTheEarlierOne) {
    learn_five_words();
    for (int type : {TESRO_EXPORT_LEARNED, TESRO_EXPORT_FULL}) {
        SCOPED_TRACE(type == TESRO_EXPORT_FULL ? "full export" : "learned-words export");
        ASSERT_EQ(export_words(2, type, out_), TESRO_SUCCESS) << tesro_get_last_error(scheme_.handle());
        const Rows earlier = files_in(out_);
        const std::string first = out_ + "/" + earlier.front();
        const std::string earlier_text = read_file(first);
        // Changes the store, so an export that did replace the earlier file would give different
        // text and be noticed below.
        scheme_.learn("കലി");

        struct rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        // Ten bytes hold the first learned line (two letters of three bytes each, a space, a digit
        // and a newline, 9 in all) but not the second, so the write fails part way. Only the soft
        // limit is lowered, since an unprivileged process could not raise the hard one again.
        small.rlim_cur = 10;
        // Exceeding the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
        // the write fail with EFBIG instead.
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        int rc = export_words(2, type, out_);
        // The limit covers the whole process, so it is lifted before any check can write test
        // output to a file.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        EXPECT_EQ(rc, TESRO_ERROR);
        const std::string message = tesro_get_last_error(scheme_.handle());
        // Searching backwards from position 0 tests for a prefix. Stopping at "/0." lets the same
        // check match both "0.txt" and "0.words.txt".
        EXPECT_EQ(message.rfind("Failed to write : " + out_ + "/0.", 0), 0u) << message;
        EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
        EXPECT_EQ(files_in(out_), earlier);
        EXPECT_EQ(read_file(first), earlier_text);
        // Clears the learned-words files, otherwise "0.txt" would sort first in the full round and
        // be compared in place of "0.words.txt".
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
    }
}

// A second export into the same directory replaces the first one whole:
// numbered files the new one does not need go, other files stay.
TEST_F(ExportTest, NumberedFilesOfAnEarlierExportAreRemoved) {
    learn_five_words();
    write_file(out_ + "/notes.txt", "mine");
    // What an export killed while writing left: its process is gone.
    pid_t gone = fork();
    // _exit skips the exit handlers and buffer flushes inherited from the test process, so the
    // child prints nothing twice.
    if (gone == 0) _exit(0);
    // Reaping matters: until then the child is a zombie and its process id still exists.
    waitpid(gone, nullptr, 0);
    write_file(out_ + "/.1.txt.tmp-" + std::to_string(gone) + "-0", "cut off");
    ASSERT_EQ(export_words(1, TESRO_EXPORT_LEARNED, out_), TESRO_SUCCESS);
    ASSERT_EQ(export_words(1, TESRO_EXPORT_FULL, out_), TESRO_SUCCESS);
    // Five learned files, five full documents and notes.txt make 11, so the cut-off temporary file
    // has been removed.
    EXPECT_EQ(files_in(out_).size(), 11u);
    ASSERT_EQ(tesro_delete_word(scheme_.handle(), "ടല"), TESRO_SUCCESS);
    ASSERT_EQ(tesro_delete_word(scheme_.handle(), "ഗല"), TESRO_SUCCESS);
    // Three words remain, two per file, so "0.txt" and "1.txt" are rewritten while "2.txt" to
    // "4.txt" of the earlier export must go.
    ASSERT_EQ(export_words(2, TESRO_EXPORT_LEARNED, out_), TESRO_SUCCESS);
    // The full export's files are another kind of backup and stay.
    EXPECT_EQ(files_in(out_), (Rows{"0.txt", "0.words.txt", "1.txt", "1.words.txt", "2.words.txt", "3.words.txt",
                                    "4.words.txt", "notes.txt"}));
    EXPECT_EQ(read_file(out_ + "/0.txt") + read_file(out_ + "/1.txt"), "കല 5\nമല 4\nപല 3\n");
}

// An export into the directory that holds the suggestions file under an
// export file's name would write over it.
TEST_F(ExportTest, ExportOverTheSuggestionsFileIsRefused) {
    const std::string store = out_ + "/0.txt";
    // The store takes exactly the name that the first learned-words file would have.
    scheme_.open_words(store);
    scheme_.learn("കല");
    EXPECT_EQ(export_words(2, TESRO_EXPORT_LEARNED, out_), TESRO_ERROR);
    EXPECT_NE(std::string(tesro_get_last_error(scheme_.handle())).find("is the suggestions file"), std::string::npos)
        << tesro_get_last_error(scheme_.handle());
    // The word can still be looked up, so the refusal came before anything touched the store.
    EXPECT_EQ(tesro_is_known_word(scheme_.handle(), "കല"), 1);
    // The other kind of export has other names and goes ahead.
    EXPECT_EQ(export_words(2, TESRO_EXPORT_FULL, out_), TESRO_SUCCESS) << tesro_get_last_error(scheme_.handle());
}

// A progress callback that closes or replaces the suggestions file ends the
// export with an error (and no files) instead of reading a closed file.
tesro_handle *g_switched = nullptr;
// Empty stands for switching the store off, which is passed to tesro_config as a null path.
std::string g_switch_to;
void switch_store(int, int processed, const char *) {
    // Acts on the second of five words, so the export still has words to read when its store
    // changes.
    if (processed == 2)
        tesro_config(g_switched, TESRO_CONFIG_SUGGESTIONS_FILE, g_switch_to.empty() ? nullptr : g_switch_to.c_str());
}

TEST_F(ExportTest, SuggestionsFileSwitchedFromTheCallbackStopsTheExport) {
    learn_five_words();
    g_switched = scheme_.handle();
    for (int type : {TESRO_EXPORT_LEARNED, TESRO_EXPORT_FULL}) {
        for (const std::string &target : {std::string(), scheme_.dir().file("other.db")}) {
            SCOPED_TRACE(std::to_string(type) + (target.empty() ? " switched off" : " switched to another file"));
            // The previous round left the handle with no store or with other.db, so the one
            // holding the five words is opened again.
            scheme_.open_words(scheme_.dir().file("words.db"));
            g_switch_to = target;
            EXPECT_EQ(tesro_export_words(scheme_.handle(), 2, out_.c_str(), type, switch_store), TESRO_ERROR);
            EXPECT_NE(std::string(tesro_get_last_error(scheme_.handle())).find("the export callback changed"),
                      std::string::npos)
                << tesro_get_last_error(scheme_.handle());
            EXPECT_EQ(files_in(out_), Rows{});
        }
    }
}

// A store whose pages cannot be read is not exported as an empty one.
TEST_F(ExportTest, DamagedStoreIsReported) {
    learn_five_words();
    const std::string store = scheme_.dir().file("words.db");
    // Moves the handle to another file, so that the store is not open there while its bytes are
    // changed.
    scheme_.open_words(scheme_.dir().file("other.db"));
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        // Copies pages still in the write-ahead log into the main file and empties the log.
        // Otherwise SQLite could read intact copies from the log instead of the damaged pages.
        LearningScheme::exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
        sqlite3_close(db);
    }
    // Every page after the first (the schema) overwritten.
    std::string bytes = read_file(store);
    // Makes sure there is something beyond the first 4096 bytes to overwrite; otherwise the store
    // would stay intact.
    ASSERT_GT(bytes.size(), 4096u);
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
    write_file(store, bytes);
    scheme_.open_words(store);
    for (int type : {TESRO_EXPORT_LEARNED, TESRO_EXPORT_FULL}) {
        EXPECT_EQ(export_words(2, type, out_), TESRO_ERROR);
        // Part of SQLite's own text for a corrupt database, which shows that the read error itself
        // is passed on.
        EXPECT_NE(std::string(tesro_get_last_error(scheme_.handle())).find("malformed"), std::string::npos)
            << tesro_get_last_error(scheme_.handle());
        EXPECT_EQ(files_in(out_), Rows{});
    }
}

// The full export's helper lives in the connection's TEMP schema: nothing is
// added to the file, and an index left in it by an older, killed export
// neither stops the export nor stays.
TEST_F(ExportTest, FullExportLeavesNothingInTheStore) {
    learn_five_words();
    // Has the same name as the export's temporary helper, but sits in the main schema of the
    // store.
    LearningScheme::exec(scheme_.words_db(), "create index tmp_patterns_content_word_id on patterns_content (word_id)");
    // The planted index is left out, so the comparison after the export passes only if that index
    // has been dropped and all else is unchanged.
    const Rows schema_before = scheme_.rows("select name from sqlite_master where name != 'tmp_patterns_content_word_id' order by 1");
    ASSERT_EQ(export_words(2, TESRO_EXPORT_FULL, out_), TESRO_SUCCESS) << tesro_get_last_error(scheme_.handle());
    EXPECT_EQ(scheme_.rows("select name from sqlite_master order by 1"), schema_before);
    // sqlite_temp_master lists the TEMP schema of the connection that runs the query, so the
    // helper must be dropped, not merely left to vanish when the connection closes.
    EXPECT_EQ(scheme_.rows("select name from sqlite_temp_master"), Rows{});
    EXPECT_EQ(files_in(out_), (Rows{"0.words.txt", "1.words.txt", "2.words.txt"}));
}

TEST_F(ExportTest, MissingArgumentsAreRefused) {
    tesro_handle *handle = scheme_.handle();
    // Zero and negative sizes are refused as bad arguments, as are a null directory and a null
    // handle, with a different status from an export that fails while running.
    EXPECT_EQ(tesro_export_words(handle, 0, out_.c_str(), TESRO_EXPORT_LEARNED, nullptr), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_export_words(handle, -3, out_.c_str(), TESRO_EXPORT_FULL, nullptr), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_export_words(handle, 2, nullptr, TESRO_EXPORT_LEARNED, nullptr), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_export_words(nullptr, 2, out_.c_str(), TESRO_EXPORT_LEARNED, nullptr), TESRO_ARGS_ERROR);
}

// Uses a bare handle with no suggestions file. The two messages differ because the kinds start
// differently: the learned export fails on its word query, the full export on counting the words.
TEST(ExportWithoutStoreTest, FailsAtItsFirstStatement) {
    TempDir dir;
    tesro_handle *handle = open_scheme(dir.file("scheme.tsf"));
    EXPECT_EQ(tesro_export_words(handle, 2, dir.path().c_str(), TESRO_EXPORT_LEARNED, nullptr), TESRO_ERROR);
    EXPECT_EQ(std::string(tesro_get_last_error(handle)).rfind("Failed to export words : ", 0), 0u);
    EXPECT_EQ(tesro_export_words(handle, 2, dir.path().c_str(), TESRO_EXPORT_FULL, nullptr), TESRO_ERROR);
    EXPECT_EQ(std::string(tesro_get_last_error(handle)).rfind("Failed to get all words count : ", 0), 0u);
    tesro_destroy(handle);
}

}  // namespace
}  // namespace tesro::testing
