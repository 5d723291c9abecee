// A small scheme with a suggestions file, shared by the learning, corpus and
// export tests. Consonant patterns carry no inherent vowel, so the pattern
// learned for a word is the one that types it:
//   ക  k (exact), c (possibility, priority 0), q (possibility, priority -1)
//   ട  t (exact), tt (possibility, priority -2)
//   ന  n (exact), nn (possibility, accepted only at the end of a word)
//   ല l, മ m, പ p, ഗ g (exact consonants)
//   vowels അ a, ഇ/ി i with ee (possibility, priority 1), ഉ/ു u, എ/െ e
//   ് ~ (virama; dropped by learning)
// Stem rule: a final ന becomes ട, except after the syllable മ.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/handle.h"
#include "test_support.h"

namespace tesro::testing {

inline std::vector<TokenSpec> learning_tokens() {
    auto consonant = [](const char *pattern, const char *value) {
        return TokenSpec{pattern, value};
    };
    auto possibility = [](const char *pattern, const char *value, int priority,
                          int accept = TESRO_TOKEN_ACCEPT_ANYWHERE) {
        return TokenSpec{pattern, value, nullptr, nullptr, nullptr, TESRO_TOKEN_CONSONANT,
                         TESRO_MATCH_POSSIBILITY, priority, accept};
    };
    auto vowel = [](const char *pattern, const char *value1, const char *value2,
                    int match = TESRO_MATCH_EXACT, int priority = 0) {
        return TokenSpec{pattern, value1, value2, nullptr, nullptr, TESRO_TOKEN_VOWEL, match, priority};
    };
    return {
        consonant("k", "ക"),
        possibility("c", "ക", 0),
        possibility("q", "ക", -1),
        consonant("t", "ട"),
        possibility("tt", "ട", -2),
        consonant("n", "ന"),
        possibility("nn", "ന", 0, TESRO_TOKEN_ACCEPT_AT_END),
        consonant("l", "ല"),
        consonant("m", "മ"),
        consonant("p", "പ"),
        consonant("g", "ഗ"),
        vowel("a", "അ", ""),
        vowel("i", "ഇ", "ി"),
        vowel("ee", "ഇ", "ി", TESRO_MATCH_POSSIBILITY, 1),
        vowel("u", "ഉ", "ു"),
        vowel("e", "എ", "െ"),
        TokenSpec{"~", "്", nullptr, nullptr, nullptr, TESRO_TOKEN_VIRAMA},
    };
}

// Owns a handle on a fresh learning scheme and a suggestions file.
class LearningScheme {
public:
    explicit LearningScheme(const std::vector<TokenSpec> &extra_tokens = {}) {
        handle_ = open_scheme(dir_.file("scheme.tsf"));
        if (handle_ == nullptr) return;
        std::vector<TokenSpec> tokens = learning_tokens();
        tokens.insert(tokens.end(), extra_tokens.begin(), extra_tokens.end());
        create_tokens(handle_, tokens);
        set_scheme_id(handle_, "learning-test");
        EXPECT_EQ(tesro_create_stemrule(handle_, "ന", "ട"), TESRO_SUCCESS);
        EXPECT_EQ(tesro_create_stem_exception(handle_, "ന", "മ"), TESRO_SUCCESS);
        open_words(dir_.file("words.db"));
    }
    ~LearningScheme() { tesro_destroy(handle_); }
    LearningScheme(const LearningScheme &) = delete;
    LearningScheme &operator=(const LearningScheme &) = delete;

    tesro_handle *handle() const { return handle_; }
    const TempDir &dir() const { return dir_; }
    sqlite3 *words_db() const { return handle_->internal->known_words; }
    sqlite3 *scheme_db() const { return handle_->internal->db; }

    void open_words(const std::string &path) {
        EXPECT_EQ(tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, path.c_str()), TESRO_SUCCESS)
            << tesro_get_last_error(handle_);
    }

    void learn(const char *word) {
        EXPECT_EQ(tesro_learn(handle_, word), TESRO_SUCCESS) << word << ": " << tesro_get_last_error(handle_);
    }

    // The rows of a query on the suggestions file, columns joined by '|'.
    std::vector<std::string> rows(const std::string &sql) const { return query(words_db(), sql); }

    static std::vector<std::string> query(sqlite3 *db, const std::string &sql) {
        return joined_rows(db, sql);
    }

    static void exec(sqlite3 *db, const std::string &sql) {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "");
        sqlite3_free(error);
    }

    // "word|confidence" of every stored word, by word.
    std::vector<std::string> words() const { return rows("select word, confidence from words order by word"); }
    // "pattern|learned" of every link of `word`, by pattern.
    std::vector<std::string> links(const std::string &word) const {
        return rows("select pattern, learned from patterns_content where word_id = "
                    "(select id from words where word = '" + word + "') order by pattern");
    }

    // The texts of the candidates for `input`.
    std::vector<std::string> candidates(const char *input) const {
        varray *result = nullptr;
        EXPECT_EQ(tesro_transliterate(handle_, input, &result), TESRO_SUCCESS) << tesro_get_last_error(handle_);
        std::vector<std::string> texts;
        for (int i = 0; result != nullptr && i < varray_length(result); ++i)
            texts.emplace_back(static_cast<vword *>(varray_get(result, i))->text);
        return texts;
    }

private:
    TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

}  // namespace tesro::testing
