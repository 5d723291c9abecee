// Learning one word: cleaning, value tokenization, reduction, checks, storing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/handle.h"

namespace tesro {

// What the open transaction of the words store is known to hold already, so
// that learning many words can skip statements that would change nothing:
// the ids of stored words and the pattern links written. Only ever a
// shortcut: a forgotten entry costs a statement, never a different row.
// Bounded, so a long corpus does not make it grow without end.
class WrittenRows {
public:
    static constexpr size_t kLimit = 100000;

    std::optional<int64_t> word_id(const char *word) const;
    void remember_word(const char *word, int64_t word_id);
    // Whether linking `pattern` to the word again would change nothing.
    bool link_known(std::string_view pattern, int64_t word_id, bool keep_unlearned) const;
    void remember_link(std::string_view pattern, int64_t word_id, bool keep_unlearned);
    void clear();

private:
    // The key of a link, built in key_, a buffer reused so that a look-up
    // allocates nothing.
    const std::string &link_key(std::string_view pattern, int64_t word_id) const;

    mutable std::string key_;
    std::unordered_map<std::string, int64_t> word_ids_;
    std::unordered_map<std::string, bool> links_;  // value: marked learned
};

// One transaction of the words store. Rolled back when it goes away still
// open (a failure or an exception on the way), keeping the last error of the
// failure that caused it.
class WordsTransaction {
public:
    explicit WordsTransaction(tesro_handle *handle) : handle_(handle) {}
    WordsTransaction(const WordsTransaction &) = delete;
    WordsTransaction &operator=(const WordsTransaction &) = delete;
    ~WordsTransaction() { rollback(); }

    // `immediate` takes the write lock at once (waiting for another writer
    // once, for the connection's busy timeout) instead of at the first write.
    int begin(bool immediate = false);
    // A failed commit leaves no transaction open; the last error stays the
    // commit's.
    int commit();
    void rollback();
    // Forgets the transaction without ending it: its connection was closed.
    void abandon() {
        open_ = false;
        rows_.clear();
    }
    WrittenRows &rows() { return rows_; }

private:
    tesro_handle *handle_;
    bool open_ = false;
    WrittenRows rows_;
};

}  // namespace tesro

// Cleans, checks and stores one word with its patterns; opens no transaction.
int learn_word(tesro_handle *handle, const char *word, int confidence);
// The same, skipping writes that `rows` knows to be done (rows may be null).
int learn_word(tesro_handle *handle, const char *word, int confidence, tesro::WrittenRows *rows);
int is_valid_utf8(const char *text);
// TESRO_SUCCESS when `pattern` may be trained: not blank, UTF-8, no control
// bytes, not overly long; otherwise the failure's status with the reason in
// the last error.
int check_trainable_pattern(tesro_handle *handle, const char *pattern);
// The id of `word` as learning stores it (cleaned like learn_word cleans
// it), or else as given; -1 when neither is stored. Uses the pools.
int find_learned_word(tesro_handle *handle, const char *word, int64_t *id);
// Pooled: valid until the next reset of the handle's pools.
strbuf *normalize_word(tesro_handle *handle, const char *word);
void reduce_alternatives(varray *positions);
int check_learnable(tesro_handle *handle, varray *positions, const char *word);
int store_patterns(tesro_handle *handle, varray *positions, const char *word);
int store_patterns(tesro_handle *handle, varray *positions, const char *word,
                   tesro::WrittenRows *rows);
