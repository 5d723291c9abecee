#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/handle.h"
#include "render_fixture.h"
#include "engine/transliterate.h"
#include "words/words_store.h"

namespace tesro::testing {
namespace {

using Ranked = std::vector<std::pair<std::string, int>>;

// Writes words and pattern links straight into a suggestions file through a
// connection of its own, the way learning would leave them.
class SuggestionsStore {
public:
    explicit SuggestionsStore(const std::string &path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    ~SuggestionsStore() { sqlite3_close(db_); }
    SuggestionsStore(const SuggestionsStore &) = delete;
    SuggestionsStore &operator=(const SuggestionsStore &) = delete;

    // Stores `word` with `confidence` and links it to each pattern; `learned`
    // marks the links as learned for the whole word.
    void add(const char *word, int confidence, std::vector<const char *> patterns, bool learned = true) {
        sqlite3_int64 id = insert_word(word, confidence);
        for (const char *pattern : patterns) {
            exec("insert into patterns_content (pattern, word_id, learned) values ('" +
                 std::string(pattern) + "', " + std::to_string(id) + ", " + (learned ? "1" : "0") + ")");
        }
    }
    // The rows of `sql` with ?1 bound to `input`: column 0 as text, and
    // column 1 as an integer when there is one.
    Ranked rows(const char *sql, const std::string &input) {
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
        sqlite3_bind_text(statement, 1, input.c_str(), -1, SQLITE_TRANSIENT);
        Ranked result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char *text = sqlite3_column_text(statement, 0);
            result.emplace_back(text != nullptr ? reinterpret_cast<const char *>(text) : "",
                                sqlite3_column_count(statement) > 1 ? sqlite3_column_int(statement, 1) : 0);
        }
        sqlite3_finalize(statement);
        return result;
    }
    void exec(const std::string &sql) {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

private:
    sqlite3_int64 insert_word(const char *word, int confidence) {
        sqlite3_stmt *insert = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, "insert into words (word, confidence) values (?1, ?2)", -1,
                                     &insert, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(insert, 1, word, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 2, confidence);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << word;
        sqlite3_finalize(insert);
        return sqlite3_last_insert_rowid(db_);
    }

    sqlite3 *db_ = nullptr;
};

// A store of short patterns over a few letters, so that inputs share many
// links; a fixed pseudo-random sequence chooses them. Besides plain words it
// holds NULL and real confidences, links to ids without a word (a word
// deleted by another program) and links whose word_id is no integer, which
// name no word.
class GeneratedStore {
public:
    explicit GeneratedStore(SuggestionsStore &store) {
        for (int i = 0; i < 80; ++i) {
            std::vector<std::string> patterns;
            for (uint32_t n = 1 + next(6); patterns.size() < n;) patterns.push_back(pattern());
            std::string word = "w" + std::to_string(i);
            store.exec("insert into words (word, confidence) values ('" + word + "', " + std::to_string(next(4)) +
                       ")");
            for (const std::string &linked : patterns) {
                store.exec("insert or ignore into patterns_content (pattern, word_id, learned) values ('" + linked +
                           "', (select id from words where word = '" + word + "'), " +
                           std::to_string(next(3) != 0) + ")");
            }
        }
        store.exec("update words set confidence = null where id % 17 = 0");
        store.exec("update words set confidence = 1.5 where id % 19 = 0");
        for (int i = 0; i < 30; ++i)
            store.exec("insert or ignore into patterns_content values ('" + pattern() + "', " +
                       std::to_string(1000 + i) + ", " + std::to_string(i % 2) + ")");
        for (const char *id : {"'w3'", "2.5", "x'01'"}) {
            for (int i = 0; i < 4; ++i)
                store.exec("insert or ignore into patterns_content values ('" + pattern() + "', " + id + ", " +
                           std::to_string(i % 2) + ")");
        }
    }
    uint32_t next(uint32_t bound) {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) % bound;
    }
    std::string pattern() {
        std::string text;
        for (uint32_t length = 2 + next(4); text.size() < length;) text += kLetters[next(sizeof kLetters - 1)];
        return text;
    }

private:
    static constexpr char kLetters[] = "kamiz";
    uint32_t state_ = 12345;
};

// The fixture scheme with a suggestions file opened through configuration.
class TransliterateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(scheme_.handle(), nullptr);
        std::string path = scheme_.dir().file("fixture.tsf.learnings");
        ASSERT_EQ(tesro_config(scheme_.handle(), TESRO_CONFIG_SUGGESTIONS_FILE, path.c_str()),
                  TESRO_SUCCESS)
            << tesro_get_last_error(scheme_.handle());
        store_ = std::make_unique<SuggestionsStore>(path);
    }

    Ranked ranked(const char *input) {
        varray *words = nullptr;
        int rc = tesro_transliterate(scheme_.handle(), input, &words);
        EXPECT_EQ(rc, TESRO_SUCCESS) << input << ": " << tesro_get_last_error(scheme_.handle());
        Ranked result;
        for (int i = 0; i < varray_length(words); ++i) {
            auto *word = static_cast<vword *>(varray_get(words, i));
            result.emplace_back(word->text, word->confidence);
        }
        return result;
    }
    std::vector<std::string> texts(const char *input) { return scheme_.words(input); }

    FixtureScheme scheme_{"test-scheme"};
    std::unique_ptr<SuggestionsStore> store_;
};

TEST(TransliterateWithoutStoreTest, EveryInputGivesTheDefaultWordAlone) {
    FixtureScheme scheme("test-scheme");
    for (const char *input : {"", "k", "ki", "kim", "kaazhi", "KIM"}) {
        varray *words = nullptr;
        ASSERT_EQ(tesro_transliterate(scheme.handle(), input, &words), TESRO_SUCCESS) << input;
        ASSERT_EQ(varray_length(words), 1) << input;
        EXPECT_EQ(static_cast<vword *>(varray_get(words, 0))->confidence, 1) << input;
    }
    EXPECT_EQ(scheme.render("kaazhi"), "കാഴി");
}

TEST(TransliterateWithoutStoreTest, ASuggestionsFileOpenedLaterIsUsed) {
    FixtureScheme scheme("test-scheme");
    EXPECT_EQ(scheme.words("kim"), (std::vector<std::string>{"കിമ്"}));
    const std::string path = scheme.dir().file("later.learnings");
    {
        // A file with a word for the input, written before the handle opens it.
        tesro_handle *writer = open_scheme(scheme.dir().file("fixture.tsf"));
        ASSERT_EQ(tesro_config(writer, TESRO_CONFIG_SUGGESTIONS_FILE, path.c_str()), TESRO_SUCCESS);
        ASSERT_EQ(tesro_train(writer, "kim", "കാഴി"), TESRO_SUCCESS) << tesro_get_last_error(writer);
        tesro_destroy(writer);
    }
    ASSERT_EQ(tesro_config(scheme.handle(), TESRO_CONFIG_SUGGESTIONS_FILE, path.c_str()), TESRO_SUCCESS);
    EXPECT_EQ(scheme.words("kim"), (std::vector<std::string>{"കാഴി", "കിമ്"}));
}

// What was typed before never changes an input's candidates: each input of
// a table typed after each of several others gives what a new handle gives.
TEST(TransliterateWithoutStoreTest, CandidatesDoNotDependOnWhatWasTypedBefore) {
    const char *inputs[] = {"ZIZ", "ZI", "Z", "zi", "z", "ziz", "Kami", "KAMI", "kaMI", "zhi", "ZHI", "kaazhi"};
    FixtureScheme fresh_scheme("test-scheme");
    const std::string scheme_file = fresh_scheme.dir().file("fixture.tsf");
    auto fresh = [&](const char *input) {
        tesro_handle *handle = open_scheme(scheme_file);
        std::vector<std::string> words;
        varray *found = nullptr;
        EXPECT_EQ(tesro_transliterate(handle, input, &found), TESRO_SUCCESS);
        for (int i = 0; found != nullptr && i < varray_length(found); ++i)
            words.push_back(static_cast<vword *>(varray_get(found, i))->text);
        tesro_destroy(handle);
        return words;
    };
    for (const char *before : inputs) {
        for (const char *input : inputs) {
            tesro_handle *handle = open_scheme(scheme_file);
            const std::string typed_before = before;
            // The one before typed key by key, as an input method does.
            for (size_t end = 1; end <= typed_before.size(); ++end) {
                varray *ignored = nullptr;
                ASSERT_EQ(tesro_transliterate(handle, typed_before.substr(0, end).c_str(), &ignored), TESRO_SUCCESS);
            }
            std::vector<std::string> words;
            varray *found = nullptr;
            ASSERT_EQ(tesro_transliterate(handle, input, &found), TESRO_SUCCESS);
            for (int i = 0; found != nullptr && i < varray_length(found); ++i)
                words.push_back(static_cast<vword *>(varray_get(found, i))->text);
            EXPECT_EQ(words, fresh(input)) << input << " after " << before;
            tesro_destroy(handle);
        }
    }
}

TEST(TransliterateWithoutStoreTest, NullArgumentsAreRefused) {
    FixtureScheme scheme("test-scheme");
    varray *words = nullptr;
    EXPECT_EQ(tesro_transliterate(nullptr, "ki", &words), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_transliterate(scheme.handle(), nullptr, &words), TESRO_ARGS_ERROR);
    EXPECT_EQ(words, nullptr);
}

TEST_F(TransliterateTest, InputsOfOneOrTwoBytesIgnoreTheStore) {
    store_->add("stored-k", 9, {"k", "ki", "kim"});
    store_->add("stored-ki", 9, {"ki", "kia"});
    EXPECT_EQ(ranked("k"), (Ranked{{"ക", 1}}));
    EXPECT_EQ(ranked("ki"), (Ranked{{"കി", 1}}));
}

TEST_F(TransliterateTest, BestMatchesThenDefaultWordThenSuggestions) {
    // Low-confidence words are stored first, so their ids come first: only
    // ordering by confidence brings the later ones to the top.
    for (int i = 1; i <= 5; ++i) store_->add(("low" + std::to_string(i)).c_str(), i, {"kim"});
    store_->add("high1", 20, {"kim"});
    store_->add("high2", 30, {"kim", "kimaa"});
    store_->add("unlearned", 100, {"kim", "kimz"}, /*learned=*/false);
    for (int i = 1; i <= 5; ++i) store_->add(("longer" + std::to_string(i)).c_str(), i, {"kimu"});
    store_->add("s1", 8, {"kima", "kimi"});
    store_->add("s2", 9, {"kimi"});
    store_->add("other", 50, {"kam", "kin"});

    EXPECT_EQ(ranked("kim"), (Ranked{{"high2", 30},
                                     {"high1", 20},
                                     {"low5", 5},
                                     {"low4", 4},
                                     {"low3", 3},
                                     {"കിമ്", 1},
                                     // Suggestions: the first five words in pattern
                                     // order (s1, high2, s2, longer1, longer2), ranked
                                     // by confidence; high2 is listed already.
                                     {"s2", 9},
                                     {"s1", 8},
                                     {"longer2", 2},
                                     {"longer1", 1}}));
}

TEST_F(TransliterateTest, DefaultWordThatIsABestMatchIsListedOnceAtItsPlace) {
    store_->add("കിമ്", 3, {"kim", "kima"});
    store_->add("other", 5, {"kim"});
    EXPECT_EQ(ranked("kim"), (Ranked{{"other", 5}, {"കിമ്", 3}}));
}

TEST_F(TransliterateTest, UpperCaseInputMatchesLearnedPatterns) {
    store_->add("best", 2, {"kim"});
    store_->add("suggested", 2, {"kimi"});
    // Capitals the scheme has no token for type their lower-case letters.
    EXPECT_EQ(texts("KIM"), (std::vector<std::string>{"best", "കിമ്", "suggested"}));
}

TEST_F(TransliterateTest, SuggestionsAreEveryLongerPatternStartingWithTheInput) {
    store_->add("exact", 1, {"kad"});
    store_->add("z-alone", 2, {"kadz"});
    store_->add("z-and-more", 5, {"kadzha"});
    store_->add("above-z", 4, {"kad{"});
    store_->add("non-ascii", 3, {"kadé"});
    store_->add("after", 9, {"kae"});
    store_->add("before", 9, {"kac"});
    EXPECT_EQ(texts("kad"), (std::vector<std::string>{"exact", "കd", "z-and-more", "above-z",
                                                      "non-ascii", "z-alone"}));
}

TEST_F(TransliterateTest, WordTokenizerUsesTheLongestStoredPrefix) {
    // Prefix links only (not learned), so no best match hides the candidates.
    store_->add("ക", 1, {"ka"}, false);
    store_->add("കി", 1, {"ka"}, false);
    store_->add("കാമ്", 1, {"kam"}, false);
    store_->add("കിമ്", 1, {"kam"}, false);
    struct Case {
        const char *input;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Each stored word of "kam" followed by the rendering of "i": the
        // vowel follows the word's last token, so it replaces the virama.
        {"kami", {"കാമി", "കിമി", "കമി"}},
        {"kam", {"കാമ്", "കിമ്", "കമ്"}},
        {"kam ", {"കാമ്", "കിമ്", "കമ് "}},
        // The word tokenizer matches patterns as typed; the default word
        // types the capitals as their lower-case letters.
        {"KAMI", {"കമി"}},
    };
    for (const Case &c : cases) EXPECT_EQ(texts(c.input), c.expected) << c.input;
}

TEST_F(TransliterateTest, WordTokenizerGrowsThePrefixPastAnyContinuation) {
    store_->add("ക", 1, {"ka"}, false);
    store_->add("കാഴി", 1, {"kazhi"}, false);
    EXPECT_EQ(texts("kazhim"), (std::vector<std::string>{"കാഴിമ്", "കഴിമ്"}));
}

TEST_F(TransliterateTest, StoreFailureIsReportedAndLeavesTheStatementsUsable) {
    store_->add("best", 2, {"kim"});
    EXPECT_EQ(texts("kim"), (std::vector<std::string>{"best", "കിമ്"}));

    store_->exec("alter table patterns_content rename to moved");
    varray *words = nullptr;
    EXPECT_EQ(tesro_transliterate(scheme_.handle(), "kim", &words), TESRO_ERROR);
    EXPECT_EQ(words, nullptr);
    // The call's read transaction ended with it.
    EXPECT_NE(sqlite3_get_autocommit(scheme_.handle()->internal->known_words), 0);
    std::string error = tesro_get_last_error(scheme_.handle());
    EXPECT_EQ(error.rfind("Failed to get best match", 0), 0u) << error;
    EXPECT_NE(error.find("no such table: patterns_content"), std::string::npos) << error;

    store_->exec("alter table moved rename to patterns_content");
    EXPECT_EQ(texts("kim"), (std::vector<std::string>{"best", "കിമ്"}));
}

// Calls remember what the store answered and what they gave; every answer
// must still be the one a fresh handle gets after any change to the store.
TEST_F(TransliterateTest, RememberedAnswersFollowCommitsOfOtherConnections) {
    store_->add("best", 2, {"kim"});
    store_->add("ക", 1, {"ka"}, false);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(texts("kim"), (std::vector<std::string>{"best", "കിമ്"}));
        EXPECT_EQ(texts("kazhim"), (std::vector<std::string>{"കഴിമ്"}));
    }
    // The check reads the WAL index, no transaction.
    EXPECT_TRUE(lookups_read_wal_index(scheme_.handle()));

    store_->add("better", 5, {"kim"});
    store_->add("കാഴി", 1, {"kazhi"}, false);
    EXPECT_EQ(texts("kim"), (std::vector<std::string>{"better", "best", "കിമ്"}));
    EXPECT_EQ(texts("kazhim"), (std::vector<std::string>{"കാഴിമ്", "കഴിമ്"}));
    store_->exec("delete from patterns_content");
    EXPECT_EQ(texts("kim"), (std::vector<std::string>{"കിമ്"}));
}

TEST_F(TransliterateTest, RememberedAnswersFollowWritesThroughTheHandle) {
    tesro_handle *handle = scheme_.handle();
    EXPECT_EQ(texts("kim"), (std::vector<std::string>{"കിമ്"}));
    ASSERT_EQ(tesro_train(handle, "kim", "കാഴി"), TESRO_SUCCESS) << tesro_get_last_error(handle);
    EXPECT_EQ(texts("kim"), (std::vector<std::string>{"കാഴി", "കിമ്"}));
    ASSERT_EQ(tesro_delete_word(handle, "കാഴി"), TESRO_SUCCESS);
    EXPECT_EQ(texts("kim"), (std::vector<std::string>{"കിമ്"}));

    // Rows written in a transaction still open (a corpus's line callback
    // reads there) are seen, and forgotten again with the rollback.
    ASSERT_EQ(words_store_begin(handle), TESRO_SUCCESS);
    ASSERT_EQ(words_store_add_word(handle, "open", 4), TESRO_SUCCESS);
    int64_t id = -1;
    ASSERT_EQ(words_store_find_word(handle, "open", &id), TESRO_SUCCESS);
    ASSERT_EQ(words_store_add_pattern(handle, "kim", id, 0), TESRO_SUCCESS);
    EXPECT_EQ(texts("kim"), (std::vector<std::string>{"open", "കിമ്"}));
    ASSERT_EQ(words_store_rollback(handle), TESRO_SUCCESS);
    EXPECT_EQ(texts("kim"), (std::vector<std::string>{"കിമ്"}));

    // The as-typed setting changes the default rendering, and so does a
    // renderer registered for the scheme.
    EXPECT_EQ(texts("qa"), (std::vector<std::string>{"q"}));
    ASSERT_EQ(tesro_config(handle, TESRO_CONFIG_NATIVE_AS_TYPED, 1), TESRO_SUCCESS);
    EXPECT_EQ(texts("qa"), (std::vector<std::string>{"ക്യു"}));
    auto exclaim = [](tesro_handle *, vtoken *, vtoken *, strbuf *output) {
        strbuf_add(output, "!");
        return TESRO_SUCCESS;
    };
    ASSERT_EQ(tesro_register_renderer(handle, "test-scheme", exclaim, nullptr), TESRO_SUCCESS);
    EXPECT_EQ(texts("qa"), (std::vector<std::string>{"!!"}));
}

TEST_F(TransliterateTest, TypingGivesWhatAFreshHandleGives) {
    store_->add("ക", 1, {"ka"}, false);
    store_->add("കാഴി", 4, {"kazhi", "kaazhi"});
    store_->add("കിമ്", 3, {"kim", "kimi"});
    store_->add("മ", 2, {"m", "ma", "mat"}, false);
    store_->add("മത", 7, {"mata"});
    std::vector<std::string> inputs;
    for (const char *word : {"kazhimat", "kimTh", "KAzhi", "mata", "kaazhi"}) {
        for (size_t end = 1; word[end - 1] != '\0'; ++end) inputs.emplace_back(word, end);
    }
    auto candidates = [](tesro_handle *handle, const std::string &input) {
        varray *words = nullptr;
        EXPECT_EQ(tesro_transliterate(handle, input.c_str(), &words), TESRO_SUCCESS) << input;
        Ranked result;
        for (int i = 0; i < varray_length(words); ++i) {
            auto *word = static_cast<vword *>(varray_get(words, i));
            result.emplace_back(word->text, word->confidence);
        }
        return result;
    };
    const std::string store_path = scheme_.dir().file("fixture.tsf.learnings");
    const std::string scheme_path = scheme_.dir().file("fixture.tsf");
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string &input : inputs) {
            tesro_handle *fresh = open_scheme(scheme_path);
            ASSERT_EQ(tesro_config(fresh, TESRO_CONFIG_SUGGESTIONS_FILE, store_path.c_str()), TESRO_SUCCESS);
            EXPECT_EQ(candidates(scheme_.handle(), input), candidates(fresh, input)) << input << " pass " << pass;
            tesro_destroy(fresh);
        }
    }
}

// The store queries read the links and look the words up one by one, and
// rank, limit and make distinct as they read; they must give exactly what
// the plain statements with `in (select …)` sets give, ties, ids without a
// word, NULL and real confidences included.
TEST_F(TransliterateTest, StoreQueriesGiveWhatTheSetQueriesGive) {
    constexpr const char *kBestMatches =
        "select w.word, w.confidence from words as w where w.id in "
        "(select pc.word_id from patterns_content as pc where pc.pattern = lower(?1) and pc.learned = 1) "
        "order by w.confidence desc, w.id limit 5";
    constexpr const char *kSuggestions =
        "select word, confidence from words where rowid in "
        "(select distinct(word_id) from patterns_content as pc "
        "where pc.pattern > lower(?1) and pc.pattern < lower(?1) || x'ff' and learned = 1 limit 5) "
        "order by confidence desc, rowid";
    constexpr const char *kMatches =
        "select word from words where rowid in "
        "(select distinct(word_id) from patterns_content where pattern = ?1 limit 3);";
    constexpr const char *kPossibleMatches =
        "select word_id from patterns_content as pc where pc.pattern > ?1 and pc.pattern < ?1 || x'ff' limit 1;";

    GeneratedStore generated(*store_);
    // One pattern with more links than the matches read past.
    for (int id = 1; id <= 30; ++id)
        store_->exec("insert or ignore into patterns_content values ('zik', " + std::to_string(id) + ", 0)");
    std::vector<std::string> inputs = {"KAM", "kAmi", "Zz", "zik", "zi", "zikz"};
    for (int i = 0; i < 400; ++i) inputs.push_back(generated.pattern().substr(0, 1 + generated.next(5)));
    tesro_handle *handle = scheme_.handle();
    auto words_of = [](varray *words) {
        Ranked result;
        for (int i = 0; i < varray_length(words); ++i) {
            auto *word = static_cast<vword *>(varray_get(words, i));
            result.emplace_back(word->text, word->confidence);
        }
        return result;
    };
    int best_seen = 0, suggestions_seen = 0, matches_seen = 0;
    for (const std::string &input : inputs) {
        const char *text = input.c_str();
        const bool looked_up = input.size() >= 3;
        varray *words = get_pooled_array(handle);
        ASSERT_EQ(get_best_matches(handle, text, words), TESRO_SUCCESS) << tesro_get_last_error(handle);
        EXPECT_EQ(words_of(words), looked_up ? store_->rows(kBestMatches, input) : Ranked{}) << input;
        best_seen += varray_length(words) > 1;

        words = get_pooled_array(handle);
        ASSERT_EQ(get_suggestions(handle, text, words), TESRO_SUCCESS) << tesro_get_last_error(handle);
        EXPECT_EQ(words_of(words), looked_up ? store_->rows(kSuggestions, input) : Ranked{}) << input;
        suggestions_seen += varray_length(words) > 1;

        varray *matches = get_pooled_array(handle);
        int found = 0;
        ASSERT_EQ(get_matches(handle, text, matches, &found), TESRO_SUCCESS) << tesro_get_last_error(handle);
        Ranked expected = store_->rows(kMatches, input);
        for (auto &row : expected) row.second = 0;
        Ranked got;
        for (int i = 0; i < varray_length(matches); ++i)
            got.emplace_back(strbuf_to_s(static_cast<strbuf *>(varray_get(matches, i))), 0);
        EXPECT_EQ(got, expected) << input;
        EXPECT_EQ(found, expected.empty() ? 0 : 1) << input;
        matches_seen += got.size() > 1;

        int possible = 0;
        ASSERT_EQ(has_possible_matches(handle, text, &possible), TESRO_SUCCESS);
        const int expected_possible = store_->rows(kPossibleMatches, input).empty() ? 0 : 1;
        EXPECT_EQ(possible, expected_possible) << input;

        // Both at once, as the word tokenizer asks.
        matches = get_pooled_array(handle);
        found = 0;
        possible = -1;
        ASSERT_EQ(match_prefix(handle, text, matches, &found, &possible), TESRO_SUCCESS);
        Ranked both;
        for (int i = 0; i < varray_length(matches); ++i)
            both.emplace_back(strbuf_to_s(static_cast<strbuf *>(varray_get(matches, i))), 0);
        EXPECT_EQ(both, expected) << input;
        EXPECT_EQ(found, expected.empty() ? 0 : 1) << input;
        EXPECT_EQ(possible, expected_possible) << input;
    }
    // The table holds inputs with several words of each kind.
    EXPECT_GT(best_seen, 10);
    EXPECT_GT(suggestions_seen, 10);
    EXPECT_GT(matches_seen, 10);
}

// Typing on the generated store, key after key, through the handle's memo
// of answers and of words by id, gives what a handle that forgets them
// before every call gives; also after another connection changes a word.
TEST_F(TransliterateTest, TypingOnAGeneratedStoreGivesWhatAHandleWithoutMemoGives) {
    GeneratedStore generated(*store_);
    // Every stored pattern and a letter past it, some in upper case too.
    std::vector<std::string> words = {"KAMI", "kamikaze"};
    for (const auto &row : store_->rows("select distinct pattern || 'i' from patterns_content", ""))
        words.push_back(row.first);
    for (size_t i = 2, count = words.size(); i < count; i += 5) {
        std::string upper = words[i];
        for (char &c : upper) c = static_cast<char>(c - 'a' + 'A');
        words.push_back(upper);
    }
    const std::string store_path = scheme_.dir().file("fixture.tsf.learnings");
    tesro_handle *plain = open_scheme(scheme_.dir().file("fixture.tsf"));
    ASSERT_EQ(tesro_config(plain, TESRO_CONFIG_SUGGESTIONS_FILE, store_path.c_str()), TESRO_SUCCESS);
    auto candidates = [](tesro_handle *handle, const std::string &input) {
        varray *found = nullptr;
        EXPECT_EQ(tesro_transliterate(handle, input.c_str(), &found), TESRO_SUCCESS) << input;
        Ranked result;
        for (int i = 0; found != nullptr && i < varray_length(found); ++i) {
            auto *word = static_cast<vword *>(varray_get(found, i));
            result.emplace_back(word->text, word->confidence);
        }
        return result;
    };
    int with_store_words = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) store_->exec("update words set confidence = 7, word = word || 'x' where id % 3 = 0");
        for (const std::string &word : words) {
            for (size_t end = 1; end <= word.size(); ++end) {
                std::string input = word.substr(0, end);
                forget_lookups(plain->internal);
                Ranked expected = candidates(plain, input);
                EXPECT_EQ(candidates(scheme_.handle(), input), expected) << input << " pass " << pass;
                with_store_words += expected.size() > 1;
            }
        }
    }
    EXPECT_GT(with_store_words, 500);
    tesro_destroy(plain);
}

// Once no learned link extends what was typed, the next keys skip the best
// matches and suggestions; the skipped answers must stay what a fresh
// handle reads, also after the store changes.
TEST_F(TransliterateTest, KeysPastTheLearnedLinksGiveWhatAFreshHandleGives) {
    store_->add("ക", 1, {"ka"}, false);
    store_->add("കട", 2, {"kada"});
    store_->add("കടൽ", 3, {"kadal", "kadalu"}, false);
    store_->add("കടലാസ്", 4, {"kadalaas"});
    const std::string store_path = scheme_.dir().file("fixture.tsf.learnings");
    const std::string scheme_path = scheme_.dir().file("fixture.tsf");
    auto type = [&](const char *word) {
        for (size_t end = 1; word[end - 1] != '\0'; ++end) {
            std::string input(word, end);
            tesro_handle *fresh = open_scheme(scheme_path);
            ASSERT_EQ(tesro_config(fresh, TESRO_CONFIG_SUGGESTIONS_FILE, store_path.c_str()), TESRO_SUCCESS);
            varray *typed = nullptr, *expected = nullptr;
            ASSERT_EQ(tesro_transliterate(scheme_.handle(), input.c_str(), &typed), TESRO_SUCCESS) << input;
            ASSERT_EQ(tesro_transliterate(fresh, input.c_str(), &expected), TESRO_SUCCESS) << input;
            Ranked got, want;
            for (int i = 0; i < varray_length(typed); ++i) {
                auto *w = static_cast<vword *>(varray_get(typed, i));
                got.emplace_back(w->text, w->confidence);
            }
            for (int i = 0; i < varray_length(expected); ++i) {
                auto *w = static_cast<vword *>(varray_get(expected, i));
                want.emplace_back(w->text, w->confidence);
            }
            EXPECT_EQ(got, want) << word << ": " << input;
            tesro_destroy(fresh);
        }
    };
    // Past "kadalaa" nothing learned lies ahead; "kadalu" ends the links.
    type("kadalaasil");
    type("kadaluvil");
    type("KADALAASIL");
    type("kadalaas");
    // Another connection learns a longer word; the handle learns another.
    store_->add("കടലാസിൽ", 5, {"kadalaasil"});
    type("kadalaasil");
    ASSERT_EQ(tesro_train(scheme_.handle(), "kadaluvi", "കാഴി"), TESRO_SUCCESS);
    type("kadaluvil");
    EXPECT_EQ(texts("kadaluvi").front(), "കാഴി");
}

std::vector<std::string> debug_lines;
void record_debug(const char *message) { debug_lines.emplace_back(message); }

TEST_F(TransliterateTest, ARememberedResultLogsWhatTheCallWouldHaveLogged) {
    store_->add("ക", 1, {"ka"}, false);
    ASSERT_EQ(tesro_enable_logging(scheme_.handle(), TESRO_LOG_DEBUG, record_debug), TESRO_SUCCESS);
    for (int call = 0; call < 3; ++call) {
        debug_lines.clear();
        EXPECT_EQ(texts("kazhi"), (std::vector<std::string>{"കഴി"}));
        EXPECT_EQ(debug_lines, (std::vector<std::string>{"Tokenizing 'kazhi' with words tokenizer"}));
    }
}

}  // namespace
}  // namespace tesro::testing
