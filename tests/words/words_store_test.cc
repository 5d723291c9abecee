/*
 * Drives the word store through its public calls and then reads the raw rows over the handle's own
 * SQLite connection. The usual path is to store a word, look up its id, and link patterns to that
 * id. The handle carries the state the tests share: the connection, the last stored word with its
 * id, the bulk_learning flag that picks the storing order, and the last error text. Several tests
 * change rows by plain SQL behind the store's back, which tells an answer from the cached word
 * apart from one out of the database. Failures are checked by their exact message.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/handle.h"
#include "engine/statements.h"
#include "test_support.h"
#include "words/words_store.h"

using tesro::testing::TempDir;

namespace {

// A handle on a fresh scheme with a fresh suggestions file.
class WordsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = tesro::testing::open_scheme(dir_.file("scheme.tsf"));
        ASSERT_NE(handle_, nullptr);
        open_words(dir_.file("words.db"));
    }
    // Runs before dir_ is destroyed, so the handle lets go of its files while their directory
    // still exists. It also destroys whichever handle a test has put in handle_ by then.
    void TearDown() override { tesro_destroy(handle_); }

    void open_words(const std::string &path) {
        ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, path.c_str()), TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
    }

    // This is the store's own connection, not a second one: SQL run through it takes part in the
    // store's open transaction and sees rows not yet committed.
    sqlite3 *db() const { return handle_->internal->known_words; }
    void exec(const std::string &sql) {
        char *error = nullptr;
        ASSERT_EQ(sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }
    // The rows of a query, each row's columns joined by '|'.
    std::vector<std::string> rows(const std::string &sql) { return tesro::testing::joined_rows(db(), sql); }
    int64_t find(const char *word) {
        // Neither an id nor the -1 that stands for an unstored word, so a call that leaves the
        // output unset shows up in the comparison.
        int64_t id = -2;
        // EXPECT, because the fatal ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(words_store_find_word(handle_, word, &id), TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
        return id;
    }
    void add_word(const char *word, int confidence) {
        ASSERT_EQ(words_store_add_word(handle_, word, confidence), TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
    }
    // With keep_unlearned 0 the link ends up learned; with 1 a new link gets learned = 0, and a
    // link that is already learned keeps its 1.
    void add_pattern(const char *pattern, int64_t id, int keep_unlearned) {
        ASSERT_EQ(words_store_add_pattern(handle_, pattern, id, keep_unlearned), TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
    }
    int count(int learned_only) {
        // No count can be negative, so -1 stands for an output that was never set.
        int result = -1;
        EXPECT_EQ(words_store_count(handle_, learned_only, &result), TESRO_SUCCESS);
        return result;
    }
    std::string last_error() const { return tesro_get_last_error(handle_); }

    TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

TEST_F(WordsStoreTest, FileHasPageSize4096AndWriteAheadJournal) {
    EXPECT_EQ(rows("pragma page_size"), std::vector<std::string>{"4096"});
    EXPECT_EQ(rows("pragma journal_mode"), std::vector<std::string>{"wal"});
}

// Both storing orders must behave alike; each case runs in both.
class WordsStoreOrderTest : public WordsStoreTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        WordsStoreTest::SetUp();
        // The flag lives in the handle, so it can be set only after the base SetUp has created
        // one.
        handle_->internal->bulk_learning = GetParam();
    }
};

TEST_P(WordsStoreOrderTest, StoringAgainRaisesConfidenceByOneAndKeepsLearnedOn) {
    add_word("കടൽ", 5);
    add_word("മല", 0);
    EXPECT_EQ(rows("select word, confidence from words order by id"),
              (std::vector<std::string>{"കടൽ|5", "മല|0"}));
    std::vector<std::string> learned_on = rows("select learned_on from words where word = 'കടൽ'");
    ASSERT_EQ(learned_on.size(), 1u);
    // A loose lower bound that a present-day Unix time in seconds passes.
    EXPECT_GT(std::stoll(learned_on[0]), 1000000000LL);
    // A fixed value makes an overwrite visible; two stores within the same second would otherwise
    // write equal times.
    exec("update words set learned_on = 12345 where word = 'കടൽ'");

    add_word("കടൽ", 40);
    add_word("കടൽ", 0);
    add_word("മല", 7);
    // The confidence passed in counts for a new word only. Here 5 is raised by one for each of the
    // two repeats, giving 7, and the 40 and 0 are ignored; the other word goes from 0 to 1, not to
    // 7.
    EXPECT_EQ(rows("select confidence, learned_on from words where word = 'കടൽ'"),
              std::vector<std::string>{"7|12345"});
    EXPECT_EQ(rows("select confidence from words where word = 'മല'"), std::vector<std::string>{"1"});
}

TEST_P(WordsStoreOrderTest, NewWordIsCachedWithItsIdAndStoredWordIsNot) {
    add_word("കടൽ", 1);
    // Read by SQL rather than with find(), so the cached id is compared with the table and not
    // with itself.
    int64_t id = std::stoll(rows("select id from words where word = 'കടൽ'")[0]);
    EXPECT_EQ(std::string(strbuf_to_s(handle_->internal->last_learned_word)), "കടൽ");
    EXPECT_EQ(handle_->internal->last_learned_word_id, id);

    add_word("കടൽ", 1);
    // Storing a word that already exists empties the cache instead of filling it, so the look-up
    // below has to get the id from the table.
    EXPECT_EQ(handle_->internal->last_learned_word->size, 0u);
    EXPECT_EQ(find("കടൽ"), id);
}

TEST_P(WordsStoreOrderTest, WordIsTrimmedOnInsert) {
    add_word("  കടൽ ", 3);
    EXPECT_EQ(rows("select word, confidence from words"), std::vector<std::string>{"കടൽ|3"});
}

INSTANTIATE_TEST_SUITE_P(BothOrders, WordsStoreOrderTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // The name becomes part of the test name, which takes letters and
                             // digits but no spaces. Parameter 0 leaves bulk_learning off.
                             return info.param == 0 ? std::string("UpdateFirst")
                                                    : std::string("InsertFirst");
                         });

TEST_F(WordsStoreTest, FindWordOfAnUnstoredWordGivesMinusOne) {
    // Asked once with the table empty and once with another word in it. find() also expects
    // TESRO_SUCCESS, so an unknown word is an ordinary answer and not an error.
    EXPECT_EQ(find("ഇല്ല"), -1);
    add_word("കടൽ", 1);
    EXPECT_EQ(find("ഇല്ല"), -1);
}

TEST_F(WordsStoreTest, FindWordAnswersFromTheCacheWithinTheTransactionThatStoredIt) {
    ASSERT_EQ(words_store_begin(handle_), TESRO_SUCCESS);
    add_word("കടൽ", 1);
    int64_t id = std::stoll(rows("select id from words")[0]);
    // With the row gone behind the store's back, only the cache can answer.
    exec("delete from words");
    EXPECT_EQ(find("കടൽ"), id);
    // The comparison is exact: a different text goes to the database.
    EXPECT_EQ(find("കടൽ "), -1);
    // Between transactions another connection may write: the database answers.
    ASSERT_EQ(words_store_commit(handle_), TESRO_SUCCESS);
    EXPECT_EQ(find("കടൽ"), -1);
    // So does a word stored outside any transaction.
    add_word("മല", 1);
    exec("delete from words");
    EXPECT_EQ(find("മല"), -1);
}

TEST_F(WordsStoreTest, RolledBackWordIsNoLongerReportedStored) {
    ASSERT_EQ(words_store_begin(handle_), TESRO_SUCCESS);
    add_word("കടൽ", 1);
    EXPECT_GT(find("കടൽ"), 0);
    ASSERT_EQ(words_store_rollback(handle_), TESRO_SUCCESS);
    // An id still reported here would belong to no row, and a caller could go on to link patterns
    // to it.
    EXPECT_EQ(find("കടൽ"), -1);
    EXPECT_EQ(count(0), 0);
}

TEST_F(WordsStoreTest, ForgottenWordIsLookedUpAgain) {
    add_word("കടൽ", 1);
    exec("delete from words");
    words_store_forget_last_word(handle_);
    EXPECT_EQ(find("കടൽ"), -1);
}

TEST_F(WordsStoreTest, PatternsAreTrimmedAndStoredInLowerCase) {
    add_word("കടൽ", 1);
    int64_t sea = find("കടൽ");
    add_word("കാടൽ", 1);
    int64_t other = find("കാടൽ");
    // All three spellings reduce to "kadal". The first two also share a word id and so make one
    // row, while the third has another id and gets a row of its own, left unlearned.
    add_pattern(" KaDaL ", sea, 0);
    add_pattern("kadal", sea, 0);
    add_pattern("kadaL", other, 1);
    EXPECT_EQ(rows("select pattern, word_id, learned from patterns_content order by word_id"),
              (std::vector<std::string>{"kadal|" + std::to_string(sea) + "|1",
                                        "kadal|" + std::to_string(other) + "|0"}));
}

TEST_F(WordsStoreTest, LearnedLinkStaysLearnedAndPrefixLinkCanBecomeLearned) {
    add_word("കടൽ", 1);
    int64_t id = find("കടൽ");
    // "kada" starts at 0 and "kadal" at 1. Adding "kadal" again with keep_unlearned set does not
    // lower it, and "KADA" without it then raises the existing "kada" row to 1 instead of adding a
    // row.
    add_pattern("kada", id, 1);
    add_pattern("kadal", id, 0);
    add_pattern("kadal", id, 1);
    EXPECT_EQ(rows("select pattern, learned from patterns_content order by pattern"),
              (std::vector<std::string>{"kada|0", "kadal|1"}));
    add_pattern("KADA", id, 0);
    EXPECT_EQ(rows("select pattern, learned from patterns_content order by pattern"),
              (std::vector<std::string>{"kada|1", "kadal|1"}));
}

TEST_F(WordsStoreTest, CountsAllWordsAndWordsWithALearnedLink) {
    EXPECT_EQ(count(0), 0);
    EXPECT_EQ(count(1), 0);
    add_word("കടൽ", 1);
    add_word("ക", 1);
    add_word("കട", 1);
    add_pattern("kadal", find("കടൽ"), 0);
    add_pattern("kadalu", find("കടൽ"), 0);
    add_pattern("ka", find("ക"), 1);
    EXPECT_EQ(count(0), 3);
    // Words are counted, not links: the first word has two learned links and counts once, the
    // second has an unlearned link alone, and the third has no link.
    EXPECT_EQ(count(1), 1);
}

TEST_F(WordsStoreTest, CorpusDetailsReportTheLearnedCountInTheHandlesRecord) {
    add_word("കടൽ", 1);
    add_pattern("kadal", find("കടൽ"), 0);
    add_word("ക", 1);
    add_pattern("ka", find("ക"), 0);
    add_word("കട", 1);
    add_pattern("kada", find("കട"), 1);
    corpus_details *details = nullptr;
    ASSERT_EQ(tesro_get_corpus_details(handle_, &details), TESRO_SUCCESS);
    // The caller gets a pointer to the handle's own record, so it must not free it. A later call
    // refreshes the same record, which is why the count is read through the old pointer further
    // down.
    EXPECT_EQ(details, handle_->internal->corpus_details);
    // Three words are linked, but the last link was kept unlearned.
    EXPECT_EQ(details->learned_words_count, 2);

    add_word("മല", 1);
    add_pattern("mala", find("മല"), 0);
    corpus_details *again = nullptr;
    ASSERT_EQ(tesro_get_corpus_details(handle_, &again), TESRO_SUCCESS);
    EXPECT_EQ(again, details);
    EXPECT_EQ(details->learned_words_count, 3);
}

TEST_F(WordsStoreTest, CorpusDetailsFailWithoutASuggestionsFile) {
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr)),
              TESRO_SUCCESS);
    // A marker address that is compared but never dereferenced; it shows that a failing call
    // leaves the output pointer alone.
    corpus_details *details = reinterpret_cast<corpus_details *>(1);
    EXPECT_EQ(tesro_get_corpus_details(handle_, &details), TESRO_ERROR);
    EXPECT_EQ(details, reinterpret_cast<corpus_details *>(1));
    EXPECT_EQ(last_error(), "'words' store is not enabled.");
    EXPECT_EQ(tesro_get_corpus_details(nullptr, &details), TESRO_ARGS_ERROR);
}

TEST_F(WordsStoreTest, EnabledOnlyWithAnOpenFile) {
    EXPECT_EQ(words_store_enabled(handle_), 1);
    EXPECT_EQ(last_error(), "");
    ASSERT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr)),
              TESRO_SUCCESS);
    // The check itself records the message, so asking whether the store is enabled changes the
    // last error when it is not.
    EXPECT_EQ(words_store_enabled(handle_), 0);
    EXPECT_EQ(last_error(), "'words' store is not enabled.");
}

TEST_F(WordsStoreTest, ExistingFileKeepsItsWordsAndLinks) {
    add_word("കടൽ", 4);
    add_pattern("kadal", find("കടൽ"), 0);
    // Destroying the handle closes the file, so what is read below comes from disk. handle_ must
    // be given a new handle, since TearDown destroys it again.
    tesro_destroy(handle_);
    handle_ = tesro::testing::open_scheme(dir_.file("scheme.tsf"));
    open_words(dir_.file("words.db"));
    EXPECT_EQ(rows("select word, confidence from words"), std::vector<std::string>{"കടൽ|4"});
    EXPECT_EQ(rows("select pattern, learned from patterns_content"), std::vector<std::string>{"kadal|1"});
}

TEST_F(WordsStoreTest, TransactionsCommitAndDoNotNest) {
    ASSERT_EQ(words_store_begin(handle_), TESRO_SUCCESS);
    add_word("കടൽ", 1);
    // The refused begin must leave the first transaction open and intact: the commit below still
    // succeeds and the word is there afterwards.
    EXPECT_EQ(words_store_begin(handle_), TESRO_ERROR);
    EXPECT_EQ(last_error(), "Failed to execute : cannot start a transaction within a transaction");
    ASSERT_EQ(words_store_commit(handle_), TESRO_SUCCESS);
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(words_store_commit(handle_), TESRO_ERROR);
    EXPECT_EQ(last_error(), "Failed to execute : cannot commit - no transaction is active");
}

TEST_F(WordsStoreTest, SynchronousOffAndVacuumRun) {
    ASSERT_EQ(words_store_sync_off(handle_), TESRO_SUCCESS);
    // SQLite reports synchronous OFF as 0.
    EXPECT_EQ(rows("pragma synchronous"), std::vector<std::string>{"0"});
    add_word("കടൽ", 1);
    exec("delete from words");
    EXPECT_EQ(words_store_vacuum(handle_), TESRO_SUCCESS) << last_error();
    // SQLite refuses VACUUM inside a transaction. This one is left open, and TearDown closes the
    // handle with it.
    ASSERT_EQ(words_store_begin(handle_), TESRO_SUCCESS);
    EXPECT_EQ(words_store_vacuum(handle_), TESRO_ERROR);
    EXPECT_EQ(last_error(), "Failed to execute : cannot VACUUM from within a transaction");
}

// Faults injected into the file make each primitive report its own message.
TEST_F(WordsStoreTest, FailuresCarryTheDatabaseMessage) {
    // raise(abort) makes the insert fail with the given text, which must then appear after the
    // store's own prefix.
    exec("create trigger no_words before insert on words begin select raise(abort, 'no words'); end;"
         "create trigger no_links before insert on patterns_content begin select raise(abort, 'no links'); end;");
    EXPECT_EQ(words_store_add_word(handle_, "കടൽ", 1), TESRO_ERROR);
    EXPECT_EQ(last_error(), "Failed to learn word : no words");
    // The word is still unstored, so updating first finds no row and goes on to insert. Both
    // orders therefore run into the same trigger and must report the same message.
    handle_->internal->bulk_learning = 1;
    EXPECT_EQ(words_store_add_word(handle_, "കടൽ", 1), TESRO_ERROR);
    EXPECT_EQ(last_error(), "Failed to learn word : no words");
    EXPECT_EQ(words_store_add_pattern(handle_, "kadal", 1, 0), TESRO_ERROR);
    EXPECT_EQ(last_error(), "Failed to learn pattern : no links");

    // The statements were reset after failing: they work once the fault goes.
    exec("drop trigger no_words; drop trigger no_links;");
    // bulk_learning is still 1, so this reuses the statements that failed last.
    add_word("കടൽ", 1);
    add_pattern("kadal", find("കടൽ"), 0);
    EXPECT_EQ(count(1), 1);

    struct Case {
        const char *name;
        // Lambdas without captures convert to a plain function pointer, which lets calls with
        // different parameters share one table.
        int (*call)(tesro_handle *);
        const char *message;
    };
    exec("drop table patterns_content; drop table words;");
    words_store_forget_last_word(handle_);
    // Fresh slots, so the failure is met at preparation.
    finalize_suggestions_statements(handle_->internal);
    const Case cases[] = {
        {"add_word", [](tesro_handle *h) { return words_store_add_word(h, "x", 1); },
         "Failed to learn word : no such table: words"},
        {"add_pattern", [](tesro_handle *h) { return words_store_add_pattern(h, "x", 1, 0); },
         "Failed to learn word : no such table: patterns_content"},
        {"find_word",
         [](tesro_handle *h) {
             int64_t id = 0;
             return words_store_find_word(h, "x", &id);
         },
         "Failed to get word : no such table: words"},
        {"learned count",
         [](tesro_handle *h) {
             int n = 0;
             return words_store_count(h, 1, &n);
         },
         "Failed to get learned words count : no such table: patterns_content"},
        {"all count",
         [](tesro_handle *h) {
             int n = 0;
             return words_store_count(h, 0, &n);
         },
         "Failed to get all words count : no such table: words"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(handle_), TESRO_ERROR);
        // The handle keeps one last error, so it has to be read before the next case replaces it.
        EXPECT_EQ(last_error(), c.message);
    }
}

// Storing the same sequence in either order leaves identical rows.
TEST(WordsStoreOrders, InsertFirstAndUpdateFirstLeaveTheSameRows) {
    TempDir dir;
    std::vector<std::string> results[2];
    for (int bulk = 0; bulk < 2; ++bulk) {
        tesro_handle *handle = tesro::testing::open_scheme(dir.file("scheme.tsf"));
        ASSERT_NE(handle, nullptr);
        std::string path = dir.file("words" + std::to_string(bulk) + ".db");
        // Each pass writes to its own file, so the second order starts from an empty table and its
        // ids begin at 1 again.
        ASSERT_EQ(tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, path.c_str()), TESRO_SUCCESS);
        handle->internal->bulk_learning = bulk;
        // By hand: the first word is stored with 3 and repeated twice, giving 5; the second goes
        // from 1 to 2; the third stays at 0. Ids follow first appearance, so a repeat must not use
        // one up, even when the insert is tried first.
        const std::pair<const char *, int> words[] = {
            {"കടൽ", 3}, {"മല", 1}, {"കടൽ", 9}, {"പുഴ", 0}, {"മല", 2}, {"കടൽ", 1}};
        for (const auto &[word, confidence] : words) {
            ASSERT_EQ(words_store_add_word(handle, word, confidence), TESRO_SUCCESS);
        }
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(handle->internal->known_words,
                                     "select id, word, confidence from words order by id", -1, &stmt,
                                     nullptr),
                  SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // The text pointer is valid only until the next step, so the row is copied into a
            // string here.
            results[bulk].push_back(std::to_string(sqlite3_column_int64(stmt, 0)) + "|" +
                                    reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)) +
                                    "|" + std::to_string(sqlite3_column_int(stmt, 2)));
        }
        // An unfinalized statement keeps its SQLite connection from closing fully, so this comes
        // before the handle is destroyed.
        sqlite3_finalize(stmt);
        tesro_destroy(handle);
    }
    // The first order is checked against rows worked out by hand, so two orders that were wrong in
    // the same way would still fail.
    EXPECT_EQ(results[0], (std::vector<std::string>{"1|കടൽ|5", "2|മല|2", "3|പുഴ|0"}));
    EXPECT_EQ(results[1], results[0]);
}

}  // namespace
