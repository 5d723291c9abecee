/*
 * Tests learning from a corpus file, training a pattern for a word, deleting words and compacting
 * the suggestions file. Most tests act through the library's public calls and then query the
 * database directly, comparing rows as strings. The equivalence tests learn the same words twice,
 * once through the corpus call and once word by word inside a single transaction, and require
 * equal contents. Log lines and the last corpus path are kept in globals, which CorpusTest and
 * learn_corpus refresh.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "words/learn.h"
#include "learn_fixture.h"
#include "scheme/stem.h"
#include "words/words_store.h"

namespace tesro::testing {
namespace {

using Rows = std::vector<std::string>;

// Global because the logging callback receives only the message and has no user data to carry a
// destination.
std::vector<std::string> log_lines;
void record_log(const char *message) { log_lines.emplace_back(message); }

// One call of the line callback. Equality lets whole vectors be compared, and the stream operator
// makes GoogleTest print readable lines when they differ.
struct Line {
    std::string text;
    int status;
    bool operator==(const Line &other) const { return text == other.text && status == other.status; }
};
std::ostream &operator<<(std::ostream &out, const Line &line) {
    return out << "(" << line.text << ", " << line.status << ")";
}

// Expects user_data to be the vector given to learn_corpus. The word is copied into a string, so
// the record does not depend on the pointer after the callback returns.
void record_line(tesro_handle *, const char *word, int status, void *user_data) {
    static_cast<std::vector<Line> *>(user_data)->push_back({word, status});
}

// Kept outside learn_corpus so that a test can build the "Starting to learn from" log line it
// expects.
std::string corpus_path;  // of the last corpus learned

// Learns `contents` as a corpus; the lines the callback saw go to `lines`.
int learn_corpus(LearningScheme &scheme, const std::string &contents, tesro_learning_status *progress,
                 std::vector<Line> *lines) {
    // The number grows with each call, so a test that learns two corpora gets two files, such as
    // corpus0.txt and corpus1.txt, and neither overwrites the other.
    static int file_number = 0;
    corpus_path = scheme.dir().file("corpus" + std::to_string(file_number++) + ".txt");
    const std::string &path = corpus_path;
    write_file(path, contents);
    // Without a vector no callback is passed either, so record_line is not called with a null
    // destination.
    return tesro_learn_from_file(scheme.handle(), path.c_str(), progress, lines != nullptr ? record_line : nullptr,
                                 lines);
}

// Every link with its word's text, so that stores with different ids compare.
Rows dump(const LearningScheme &scheme) {
    // Ordering by word and then pattern makes the result independent of insertion order, so two
    // stores can be compared directly.
    Rows rows = scheme.rows(
        "select w.word, w.confidence, p.pattern, p.learned from patterns_content p "
        "join words w on w.id = p.word_id order by 1, 3");
    // The word rows are appended because a word without any link would be missing from the join
    // above.
    for (const std::string &row : scheme.words()) rows.push_back(row);
    return rows;
}

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list outlives each test, so lines logged by an earlier one have to be dropped before
        // logging is switched on.
        log_lines.clear();
        ASSERT_EQ(tesro_enable_logging(scheme_.handle(), TESRO_LOG_DEFAULT, record_log), TESRO_SUCCESS);
    }
    LearningScheme scheme_;
};

TEST_F(CorpusTest, LearnsWordsAndCountsAndReportsEveryLine) {
    // Starting from -1 shows that the call sets the counters: adding to them would give 6 and 2
    // instead of 7 and 3.
    tesro_learning_status progress{-1, -1};
    std::vector<Line> lines;
    // Seven lines: a bare word, a word with a count, an empty line, one with too many fields, a
    // count that is no number, a single letter, and a word with stray blanks. The empty line, the
    // three fields and the single letter are the three failures.
    std::string corpus = "കലി\nകടമ 25\n\na b c\nമല abc\nക\n  പല   3 \t\n";
    const Rows synchronous_before = scheme_.rows("PRAGMA synchronous");
    ASSERT_EQ(learn_corpus(scheme_, corpus, &progress, &lines), TESRO_SUCCESS);

    EXPECT_EQ(progress.total_words, 7);
    EXPECT_EQ(progress.failed, 3);
    EXPECT_EQ(lines, (std::vector<Line>{{"കലി", TESRO_SUCCESS},
                                        {"കടമ", TESRO_SUCCESS},
                                        {"", TESRO_ERROR},
                                        {"a b c", TESRO_ERROR},
                                        {"മല", TESRO_SUCCESS},
                                        {"ക", TESRO_ERROR},
                                        {"പല", TESRO_SUCCESS}}));
    // A count sets the confidence of a new word; one that is not a number
    // gives 0. Prefix words come along with confidence 1.
    EXPECT_EQ(scheme_.words(), (Rows{"കട|1", "കടമ|25", "കല|1", "കലി|1", "പല|3", "മല|0"}));
    EXPECT_EQ(log_lines, (Rows{"Starting to learn from " + corpus_path, "Writing changes to disk",
                               "Ensuring file integrity"}));

    // The page cache the corpus enlarged is back to its size, and disk
    // syncing, off for the corpus, is back on for what is learned next.
    EXPECT_EQ(scheme_.rows("PRAGMA cache_size"), Rows{"-2000"});
    // If syncing had been off from the start, the comparison on the next line would hold even when
    // nothing was restored.
    EXPECT_NE(synchronous_before, Rows{"0"});
    EXPECT_EQ(scheme_.rows("PRAGMA synchronous"), synchronous_before);

    // A stored word gains one, whatever its count says.
    ASSERT_EQ(learn_corpus(scheme_, "കടമ 7\n", nullptr, nullptr), TESRO_SUCCESS);
    // The stored 25 becomes 26; adding the count of the line would have given 32.
    EXPECT_EQ(scheme_.rows("select confidence from words where word = 'കടമ'"), Rows{"26"});

    // Single words are now stored insert-first, with the same outcome.
    EXPECT_EQ(scheme_.handle()->internal->bulk_learning, 1);
    scheme_.learn("കടമ");
    scheme_.learn("മലി");
    // The known word goes from 26 to 27, while the new one starts at 1.
    EXPECT_EQ(scheme_.rows("select word, confidence from words where word in ('കടമ', 'മലി') order by 1"),
              (Rows{"കടമ|27", "മലി|1"}));
}

TEST_F(CorpusTest, LongLineIsHandledInChunks) {
    tesro_learning_status progress{};
    std::vector<Line> lines;
    // One line of 12000 bytes is handed on as pieces of 9999 and 2001, which add up to 12000, so
    // no byte is lost at the cut. Each piece counts as a word and each one fails.
    ASSERT_EQ(learn_corpus(scheme_, std::string(12000, 'x') + "\n", &progress, &lines), TESRO_SUCCESS);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.size(), 9999u);
    EXPECT_EQ(lines[1].text.size(), 2001u);
    EXPECT_EQ(progress.total_words, 2);
    EXPECT_EQ(progress.failed, 2);
}

TEST_F(CorpusTest, CorpusThatCannotBeOpenedChangesNothing) {
    const std::string missing = scheme_.dir().file("missing.txt");
    // The counters start at 5 to show that a corpus that cannot be opened leaves the caller's
    // total alone, not even setting it to zero.
    tesro_learning_status progress{5, 5};
    EXPECT_EQ(tesro_learn_from_file(scheme_.handle(), missing.c_str(), &progress, nullptr, nullptr), TESRO_ERROR);
    EXPECT_EQ(tesro_get_last_error(scheme_.handle()), "Couldn't open file '" + missing + "' for reading.\n");
    EXPECT_EQ(progress.total_words, 5);
    // The bulk flag must still be 0, since a later single word would otherwise be stored by the
    // other path although no corpus was learned.
    EXPECT_EQ(scheme_.handle()->internal->bulk_learning, 0);
    EXPECT_EQ(tesro_learn_from_file(scheme_.handle(), nullptr, nullptr, nullptr, nullptr), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_learn_from_file(nullptr, missing.c_str(), nullptr, nullptr, nullptr), TESRO_ARGS_ERROR);
}

TEST_F(CorpusTest, FailedCommitIsReported) {
    // A nonzero result from a commit hook makes SQLite turn the commit into a rollback, which
    // gives a failure at the very last step, after each line was accepted.
    sqlite3_commit_hook(scheme_.words_db(), [](void *) { return 1; }, nullptr);
    EXPECT_EQ(learn_corpus(scheme_, "കലി\nമല\n", nullptr, nullptr), TESRO_ERROR);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves SQLite's own text open.
    EXPECT_EQ(std::string(tesro_get_last_error(scheme_.handle())).rfind("Failed to execute : ", 0), 0u)
        << tesro_get_last_error(scheme_.handle());
    EXPECT_EQ(log_lines, (Rows{"Starting to learn from " + corpus_path, "Writing changes to disk",
                               "Writing changes to disk failed", "Ensuring file integrity"}));
    // The hook has to go before the next word is learned, because that commit would be refused as
    // well.
    sqlite3_commit_hook(scheme_.words_db(), nullptr, nullptr);

    // Nothing was stored and no transaction was left open.
    EXPECT_EQ(scheme_.rows("select count(*) from words"), Rows{"0"});
    // The last word of the corpus is the one to ask for: an answer remembered from before the
    // rollback would wrongly be 1 here.
    EXPECT_EQ(tesro_is_known_word(scheme_.handle(), "മല"), 0);
    scheme_.learn("മല");
    EXPECT_EQ(tesro_is_known_word(scheme_.handle(), "മല"), 1);
}

// Another writer holds the store: the corpus waits once, for the busy
// timeout, and then fails as a whole instead of dropping line after line.
TEST_F(CorpusTest, BusyStoreFailsTheWholeCorpus) {
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(scheme_.dir().file("words.db").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, and the open transaction holds it until the
    // COMMIT further down.
    LearningScheme::exec(other, "BEGIN IMMEDIATE; insert into words (word) values ('പട');");
    // The timeout is set on the handle's own connection, which is the one that waits; 200
    // milliseconds keeps the test short.
    sqlite3_busy_timeout(scheme_.words_db(), 200);
    tesro_learning_status progress{};
    std::vector<Line> lines;
    EXPECT_EQ(learn_corpus(scheme_, "കലി\nമല\nപല\n", &progress, &lines), TESRO_ERROR);
    EXPECT_NE(std::string(tesro_get_last_error(scheme_.handle())).find("database is locked"), std::string::npos)
        << tesro_get_last_error(scheme_.handle());
    // No callback and a total of 0 mean that the corpus failed before its first line was handled.
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(progress.total_words, 0);

    LearningScheme::exec(other, "COMMIT;");
    sqlite3_close(other);
    // The same words succeed once the lock is gone, so the failed attempt left no transaction or
    // state behind that blocks a retry.
    ASSERT_EQ(learn_corpus(scheme_, "കലി\nമല\nപല\n", &progress, &lines), TESRO_SUCCESS);
    EXPECT_EQ(progress.failed, 0);
    // The row of the other writer is there beside the three corpus words and the prefix that came
    // with the first of them.
    EXPECT_EQ(scheme_.words(), (Rows{"കല|1", "കലി|1", "പട|1", "പല|1", "മല|1"}));
}

// A line callback that switches the suggestions file away ends the corpus
// with an error; nothing of it is stored in either file.
TEST_F(CorpusTest, SuggestionsFileSwitchedFromTheLineCallbackStopsTheCorpus) {
    // Carries the target path and the line count through the callback's data pointer, because a
    // lambda with captures cannot be passed as a C function pointer.
    struct Switch {
        std::string path;
        int lines = 0;
    };
    for (bool to_none : {false, true}) {
        SCOPED_TRACE(to_none ? "switched off" : "switched to another file");
        // Each pass opens words.db anew, since the one before may have left the handle on another
        // file or on none.
        scheme_.open_words(scheme_.dir().file("words.db"));
        // An empty path stands for no suggestions file and is turned into a null argument inside
        // the callback.
        Switch change{to_none ? "" : scheme_.dir().file("other.db")};
        std::string path = scheme_.dir().file("switch.txt");
        write_file(path, "കലി\nമല\nപല\n");
        tesro_learning_status progress{};
        int rc = tesro_learn_from_file(
            scheme_.handle(), path.c_str(), &progress,
            [](tesro_handle *handle, const char *, int, void *data) {
                auto *change = static_cast<Switch *>(data);
                // The switch happens during the second of three lines, so one line has already
                // been learned and one is still to come.
                if (++change->lines == 2)
                    tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE,
                                 change->path.empty() ? nullptr : change->path.c_str());
            },
            &change);
        EXPECT_EQ(rc, TESRO_ERROR);
        // A count of 2 shows that the third line did not reach the callback.
        EXPECT_EQ(change.lines, 2);
        EXPECT_NE(std::string(tesro_get_last_error(scheme_.handle())).find("the line callback changed the suggestions file"),
                  std::string::npos)
            << tesro_get_last_error(scheme_.handle());
        // The handle points elsewhere after the switch, so words.db is opened again to look inside
        // it. An empty result means the first line was undone too.
        scheme_.open_words(scheme_.dir().file("words.db"));
        EXPECT_EQ(scheme_.words(), Rows{});
    }
}

TEST_F(CorpusTest, StemmingFailureCommitsEarlierLinesAndStops) {
    // An exception with an empty text makes stemming fail for words ending in ഗ.
    LearningScheme::exec(scheme_.scheme_db(),
                         "insert into stemrules (old_ending, new_ending) values ('ഗ', 'ക');"
                         "insert into stem_exceptions (stem, exception) values ('ഗ', '');");
    std::vector<Line> lines;
    EXPECT_EQ(learn_corpus(scheme_, "കലി\nകലഗ\nമല\n", nullptr, &lines), TESRO_ERROR);
    // The failing line is not reported, unlike a line that is merely refused, and the line after
    // it is not reached.
    EXPECT_EQ(lines, (std::vector<Line>{{"കലി", TESRO_SUCCESS}}));
    // The first word and its prefix remain, in contrast to a switched suggestions file, where the
    // earlier lines are undone.
    EXPECT_EQ(scheme_.words(), (Rows{"കല|1", "കലി|1"}));
}

TEST(CorpusEquivalenceTest, SkippingKnownRowsWritesTheSameRows) {
    // Repeated words, words sharing a beginning, and counts above 1 are mixed, so later lines
    // often meet rows that earlier ones stored.
    const std::vector<std::pair<const char *, int>> corpus = {
        {"കലിപ", 1}, {"കലി", 1}, {"കലിന", 1}, {"കടകടക", 1}, {"കലിപ", 3}, {"മല", 1}, {"കലിട", 4}, {"കലി", 1},
    };
    LearningScheme with_shortcut;
    std::string text;
    for (const auto &[word, count] : corpus) text += std::string(word) + " " + std::to_string(count) + "\n";
    ASSERT_EQ(learn_corpus(with_shortcut, text, nullptr, nullptr), TESRO_SUCCESS);

    // The same words learned one statement at a time.
    LearningScheme plain;
    tesro_handle *handle = plain.handle();
    // The flag is set by hand because no corpus call does it here, so that learn_word stores words
    // the way the corpus does.
    handle->internal->bulk_learning = 1;
    // One transaction surrounds the whole loop, as it does for a corpus, and ends with the commit
    // below.
    ASSERT_EQ(words_store_begin(handle), TESRO_SUCCESS);
    for (const auto &[word, count] : corpus) {
        // The reset comes first in each round, when the stem list of the round before has already
        // gone out of scope.
        reset_pool(handle);
        StemList stems(varray_init());
        // The stems are fetched before the word is learned and then learned after it with a count
        // of 0; this order is part of what the corpus result is compared against.
        ASSERT_EQ(get_stems(handle, word, stems.get()), TESRO_SUCCESS);
        EXPECT_EQ(learn_word(handle, word, count), TESRO_SUCCESS) << word;
        for (int i = 0; i < varray_length(stems.get()); ++i)
            learn_word(handle, static_cast<vword *>(varray_get(stems.get(), i))->text, 0);
    }
    ASSERT_EQ(words_store_commit(handle), TESRO_SUCCESS);

    Rows expected = dump(plain);
    // Two empty stores would also compare equal, so the expected side must hold a good number of
    // rows first.
    EXPECT_GT(expected.size(), 50u);
    EXPECT_EQ(dump(with_shortcut), expected);
}

// What a line callback sees of the store: every read through the handle
// must find the rows of the lines before, staged or not.
struct Observer {
    explicit Observer(tesro_handle *observed) : handle(observed) {}

    tesro_handle *handle;
    std::vector<std::string> seen;
    int line = 0;

    // Builds a snapshot from the line number, the learned word count, the word and confidence of
    // each suggestion for four inputs, and whether one fixed word is known. With a count of 3, the
    // first one starts with "0: 3". It reads through the public calls, so it sees what a caller
    // would see in the middle of a corpus.
    void observe() {
        corpus_details *details = nullptr;
        EXPECT_EQ(tesro_get_corpus_details(handle, &details), TESRO_SUCCESS);
        std::string view = std::to_string(line) + ": " + std::to_string(details->learned_words_count);
        for (const char *input : {"kali", "kal", "mala", "kalip"}) {
            varray *words = nullptr;
            EXPECT_EQ(tesro_transliterate(handle, input, &words), TESRO_SUCCESS);
            for (int i = 0; i < varray_length(words); ++i) {
                auto *word = static_cast<vword *>(varray_get(words, i));
                view += std::string(" ") + word->text + "/" + std::to_string(word->confidence);
            }
        }
        view += " known:" + std::to_string(tesro_is_known_word(handle, "കലി"));
        seen.push_back(view);
        ++line;
    }
};

TEST(CorpusEquivalenceTest, ReadsFromTheLineCallbackSeeEveryEarlierLine) {
    // Words come back after others have been stored in between, and one is repeated directly, so
    // the snapshots also cover confidences that change.
    const std::vector<const char *> corpus = {"കലിപ", "മല", "കലി", "കലി", "കലിപ", "മലി", "കലി"};
    LearningScheme staged;
    // The observer uses the same handle that is learning, since the rows are not committed yet and
    // another connection would not see them.
    Observer from_callback(staged.handle());
    std::string text;
    for (const char *word : corpus) text += std::string(word) + "\n";
    // The lambda captures nothing, so it converts to a C callback; the observer arrives through
    // the data pointer.
    auto observe = [](tesro_handle *, const char *, int, void *observer) {
        static_cast<Observer *>(observer)->observe();
    };
    const std::string path = staged.dir().file("corpus.txt");
    write_file(path, text);
    ASSERT_EQ(tesro_learn_from_file(staged.handle(), path.c_str(), nullptr, observe, &from_callback),
              TESRO_SUCCESS);

    // The same lines written one statement at a time, in one transaction.
    LearningScheme plain;
    tesro_handle *handle = plain.handle();
    Observer after_each(handle);
    handle->internal->bulk_learning = 1;
    ASSERT_EQ(words_store_begin(handle), TESRO_SUCCESS);
    for (const char *word : corpus) {
        reset_pool(handle);
        StemList stems(varray_init());
        ASSERT_EQ(get_stems(handle, word, stems.get()), TESRO_SUCCESS);
        learn_word(handle, word, 1);
        for (int i = 0; i < varray_length(stems.get()); ++i)
            learn_word(handle, static_cast<vword *>(varray_get(stems.get(), i))->text, 0);
        // The snapshot is taken after the stems are learned, because the callback's view of a line
        // is expected to include them.
        after_each.observe();
    }
    ASSERT_EQ(words_store_commit(handle), TESRO_SUCCESS);

    // Comparing whole vectors also checks that both sides took the same number of snapshots.
    EXPECT_EQ(from_callback.seen, after_each.seen);
    EXPECT_EQ(dump(staged), dump(plain));
    // The dump leaves ids out, so they are compared here: staged rows must get the same ids as
    // rows written one by one.
    EXPECT_EQ(staged.rows("select id, word, confidence from words order by id"),
              plain.rows("select id, word, confidence from words order by id"));
}

TEST(TrainTest, TrainedPatternLeadsToTheCleanedWord) {
    LearningScheme scheme;
    // The capitals and the full stop are there to be cleaned away: the checks below look for the
    // pattern "klii" and the word without its stop.
    ASSERT_EQ(tesro_train(scheme.handle(), "KLII", "കലി."), TESRO_SUCCESS) << tesro_get_last_error(scheme.handle());
    Rows links = scheme.links("കലി");
    EXPECT_NE(std::find(links.begin(), links.end(), "klii|1"), links.end());
    Rows candidates = scheme.candidates("klii");
    ASSERT_FALSE(candidates.empty());
    // The word must come first among the candidates, not merely appear in the list.
    EXPECT_EQ(candidates.front(), "കലി");

    ASSERT_EQ(tesro_train(scheme.handle(), "KLII", "കലി."), TESRO_SUCCESS);
    // Training the same pair again raises the word's confidence from 1 to 2 but must not add a
    // second row for the pattern, which the next check counts.
    EXPECT_EQ(scheme.rows("select confidence from words where word = 'കലി'"), Rows{"2"});
    EXPECT_EQ(scheme.rows("select count(*) from patterns_content where pattern = 'klii'"), Rows{"1"});
    // No link ever points at a word that is not stored.
    EXPECT_EQ(scheme.rows("select count(*) from patterns_content where word_id not in (select id from words)"),
              Rows{"0"});
}

TEST(TrainTest, TrainingLearnsNoStemsAndRefusesWhatLearningRefuses) {
    LearningScheme scheme;
    ASSERT_EQ(tesro_train(scheme.handle(), "kalin", "കലിന"), TESRO_SUCCESS);
    EXPECT_EQ(scheme.rows("select count(*) from words where word = 'കലിട'"), Rows{"0"});

    EXPECT_EQ(tesro_train(scheme.handle(), "ka", "ക"), TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(scheme.handle()), "Nothing to learn from 'ക'");
    // The refusal must leave nothing behind, so the pattern is looked up as well as the status.
    EXPECT_EQ(scheme.rows("select count(*) from patterns_content where pattern = 'ka'"), Rows{"0"});
    EXPECT_EQ(tesro_train(scheme.handle(), nullptr, "കലി"), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_train(nullptr, "kli", "കലി"), TESRO_ARGS_ERROR);

    // An older message is planted so that the check below fails if the call returns an error
    // without setting its own text.
    set_last_error(scheme.handle(), "an earlier failure");
    EXPECT_EQ(tesro_train(scheme.handle(), "kali", ""), TESRO_ARGS_ERROR);
    EXPECT_STREQ(tesro_get_last_error(scheme.handle()), "Nothing to learn: the word is empty");
}

TEST(TrainTest, RefusesPatternsThatAreNotLatinInput) {
    struct Case {
        std::string pattern;
        int status;
        const char *message;
    };
    // The cases cover empty and blank patterns, invalid and cut-off UTF-8, control characters at
    // several places, and lengths above the limit. 513 bytes is the first length refused.
    const std::vector<Case> cases = {
        {"", TESRO_ARGS_ERROR, "Nothing to train: the pattern is empty"},
        {"   ", TESRO_ARGS_ERROR, "Nothing to train: the pattern is empty"},
        {"ka\xff", TESRO_ERROR, "Incorrect encoding. Expected UTF-8 string"},
        {"ka\xe0\xb4", TESRO_ERROR, "Incorrect encoding. Expected UTF-8 string"},
        {"ka\x01li", TESRO_ERROR, "Pattern holds a control character. Not training anything"},
        {"kali\x7f", TESRO_ERROR, "Pattern holds a control character. Not training anything"},
        {"kali\n", TESRO_ERROR, "Pattern holds a control character. Not training anything"},
        {"ka\tli", TESRO_ERROR, "Pattern holds a control character. Not training anything"},
        {std::string(513, 'k'), TESRO_ERROR, "Pattern of 513 bytes is too long to train (at most 512)"},
        {std::string(100000, 'k'), TESRO_ERROR, "Pattern of 100000 bytes is too long to train (at most 512)"},
    };
    LearningScheme scheme;
    for (const Case &c : cases) {
        set_last_error(scheme.handle(), "an earlier failure");
        // The word is valid in each case, so the pattern alone causes the refusal. A failure
        // prints the size, since the pattern may be invalid text or 100000 bytes long.
        EXPECT_EQ(tesro_train(scheme.handle(), c.pattern.c_str(), "കലി"), c.status) << c.pattern.size();
        EXPECT_STREQ(tesro_get_last_error(scheme.handle()), c.message) << c.pattern.size();
        // Checked inside the loop, so a word stored in spite of a refused pattern is caught at the
        // case that caused it.
        EXPECT_EQ(scheme.rows("select count(*) from words"), Rows{"0"});
    }
    // The longest pattern allowed, and one with script letters, are trained.
    EXPECT_EQ(tesro_train(scheme.handle(), std::string(512, 'k').c_str(), "കലി"), TESRO_SUCCESS);
    EXPECT_EQ(tesro_train(scheme.handle(), "k\xc3\xa4li", "കലി"), TESRO_SUCCESS);
}

TEST(DeleteWordTest, RemovesTheWordAndItsLinksButNotItsPrefixes) {
    LearningScheme scheme;
    scheme.learn("കലിപ");
    // The prefix's links are saved before the deletion, so that the later comparison shows they
    // were left untouched.
    Rows prefix_links = scheme.links("കലി");
    ASSERT_EQ(tesro_delete_word(scheme.handle(), "കലിപ"), TESRO_SUCCESS) << tesro_get_last_error(scheme.handle());
    EXPECT_EQ(scheme.words(), (Rows{"കല|1", "കലി|1"}));
    // Counts links whose word is gone; removing the word without its links would make this more
    // than 0.
    EXPECT_EQ(scheme.rows("select count(*) from patterns_content where word_id not in (select id from words)"),
              Rows{"0"});
    EXPECT_EQ(scheme.links("കലി"), prefix_links);
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), "കലിപ"), 0);
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), "കലി"), 1);
}

TEST(DeleteWordTest, DeletedWordIsNotReportedFromTheLastStoredWord) {
    LearningScheme scheme;
    scheme.learn("മല");  // the last word stored, so it is cached with its id
    ASSERT_EQ(tesro_delete_word(scheme.handle(), "മല"), TESRO_SUCCESS);
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), "മല"), 0);
    scheme.learn("മല");
    // Learning the word again gives exactly one link, so nothing from before the deletion has
    // survived beside it.
    EXPECT_EQ(scheme.links("മല"), Rows{"ml|1"});
}

// Two handles on one store: what one deletes and stores in its place (under
// the same row id) is not confused by the other with what it stored itself.
TEST(DeleteWordTest, AnotherHandlesChangesAreSeen) {
    LearningScheme a;
    // The second handle uses the same scheme file and, after the configuration below, the same
    // words.db, but keeps its own state in memory.
    tesro_handle *b = open_scheme(a.dir().file("scheme.tsf"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(tesro_config(b, TESRO_CONFIG_SUGGESTIONS_FILE, a.dir().file("words.db").c_str()), TESRO_SUCCESS);
    a.learn("കട");
    // The id is noted while the row exists, because the test depends on the next word taking over
    // that number.
    const Rows id_of_kata = a.rows("select id from words where word = 'കട'");
    ASSERT_EQ(tesro_delete_word(b, "കട"), TESRO_SUCCESS);
    ASSERT_EQ(tesro_learn(b, "പട"), TESRO_SUCCESS) << tesro_get_last_error(b);
    // A precondition more than a result: if the id were not reused, the checks below could pass
    // without testing the confusion they are about.
    ASSERT_EQ(a.rows("select id from words where word = 'പട'"), id_of_kata);

    EXPECT_EQ(tesro_is_known_word(a.handle(), "കട"), 0);
    // The first handle stored this word under an id that now belongs to another one. Deleting by a
    // remembered id would remove the wrong row, which the next check would show.
    ASSERT_EQ(tesro_delete_word(a.handle(), "കട"), TESRO_SUCCESS);
    EXPECT_EQ(a.words(), Rows{"പട|1"});
    EXPECT_EQ(tesro_is_known_word(a.handle(), "പട"), 1);
    // This handle came from open_scheme directly, so the test has to destroy it itself.
    tesro_destroy(b);
}

TEST(DeleteWordTest, UnknownWordsAndMissingArguments) {
    LearningScheme scheme;
    // Deleting a word that is not stored counts as success, so callers need not ask first.
    EXPECT_EQ(tesro_delete_word(scheme.handle(), "കലി"), TESRO_SUCCESS);
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), "കലി"), 0);
    EXPECT_EQ(tesro_delete_word(scheme.handle(), nullptr), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_delete_word(nullptr, "കലി"), TESRO_ARGS_ERROR);
    // This call answers with 0 or 1 and not with a status, so missing arguments give 0 where the
    // deletion above gives an argument error.
    EXPECT_EQ(tesro_is_known_word(scheme.handle(), nullptr), 0);
    EXPECT_EQ(tesro_is_known_word(nullptr, "കലി"), 0);
}

TEST(MaintenanceTest, OperationsNeedASuggestionsFile) {
    // Declared before the handle is opened and destroyed at the end of the test, so the directory
    // outlasts the handle using a file in it.
    TempDir dir;
    tesro_handle *handle = open_scheme(dir.file("scheme.tsf"));
    const std::string corpus = dir.file("corpus.txt");
    write_file(corpus, "കലി\n");
    struct Case {
        const char *name;
        int status;
    };
    // The calls run while the list is being built, and a braced list is evaluated from left to
    // right, so the last error checked below comes from the compacting call.
    const std::vector<Case> cases = {
        {"learn from file", tesro_learn_from_file(handle, corpus.c_str(), nullptr, nullptr, nullptr)},
        {"train", tesro_train(handle, "kli", "കലി")},
        {"delete", tesro_delete_word(handle, "കലി")},
        {"compact", tesro_compact_learnings_file(handle)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.status, TESRO_ERROR) << c.name;
    EXPECT_STREQ(tesro_get_last_error(handle), "'words' store is not enabled.");
    // With no store to ask, a word simply counts as unknown.
    EXPECT_EQ(tesro_is_known_word(handle, "കലി"), 0);
    EXPECT_EQ(tesro_compact_learnings_file(nullptr), TESRO_ARGS_ERROR);
    tesro_destroy(handle);
}

TEST_F(CorpusTest, CompactingKeepsEveryWordAndLink) {
    scheme_.learn("കലിപ");
    scheme_.learn("കടമ");
    Rows before = dump(scheme_);
    // Clears whatever was logged up to here, so that the compacting call alone accounts for the
    // single line expected below.
    log_lines.clear();
    ASSERT_EQ(tesro_compact_learnings_file(scheme_.handle()), TESRO_SUCCESS) << tesro_get_last_error(scheme_.handle());
    EXPECT_EQ(log_lines, Rows{"Compacting file"});
    // The comparison goes by text and not by id, so it requires the same words, confidences and
    // patterns after compacting.
    EXPECT_EQ(dump(scheme_), before);
}

}  // namespace
}  // namespace tesro::testing
