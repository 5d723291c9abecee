// Helpers of the crash-safety and concurrency tests: a corpus of learnable
// words in the fuzz fixture's scheme, the file's own integrity check, and
// handles on a suggestions file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "../fuzz/fuzz_support.h"
#include "test_support.h"

namespace tesro::testing {

// `count` distinct words of two to four syllables (consonant and vowel sign),
// some ending in a chillu or a virama; the same seed gives the same words.
inline std::vector<std::string> make_words(size_t count, unsigned seed) {
    static const char *consonants[] = {"ക", "ഗ", "ച", "ജ", "ട", "ഡ", "ത", "ദ", "പ",
                                       "ബ", "യ", "വ", "സ", "ശ", "ഹ", "ഴ", "റ"};
    static const char *signs[] = {"", "ാ", "ി", "ീ", "ു", "ൂ", "െ", "േ"};
    static const char *endings[] = {"", "", "ൻ", "ൽ", "്"};
    std::mt19937 random(seed);
    auto pick = [&](auto &table) { return table[random() % (sizeof table / sizeof *table)]; };
    std::set<std::string> seen;
    std::vector<std::string> words;
    while (words.size() < count) {
        std::string word;
        int syllables = 2 + static_cast<int>(random() % 3);
        for (int i = 0; i < syllables; ++i) word += std::string(pick(consonants)) + pick(signs);
        word += pick(endings);
        if (seen.insert(word).second) words.push_back(word);
    }
    return words;
}

inline void write_corpus(const std::string &path, const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) text += word + "\n";
    write_file(path, text);
}

// "ok" from SQLite's own check of the whole file, or what it found.
inline std::string integrity(const std::string &path) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return error;
    }
    std::string result;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            result += reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    } else {
        result = sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// A handle on `scheme` with `store` as its suggestions file, or null (with
// the reason on stderr).
inline tesro_handle *open_store(const std::string &scheme, const std::string &store) {
    tesro_handle *handle = tesro_fuzz::open_handle(scheme);
    if (handle == nullptr) return nullptr;
    if (tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, store.c_str()) != TESRO_SUCCESS) {
        std::fprintf(stderr, "store %s: %s\n", store.c_str(), tesro_get_last_error(handle));
        tesro_destroy(handle);
        return nullptr;
    }
    return handle;
}

}  // namespace tesro::testing
