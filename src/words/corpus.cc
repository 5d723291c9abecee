// Operations on the words store as a whole or on one entry of it: corpus
// learning, training, deletion, look-up and compaction.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "words/learn.h"
#include "scheme/stem.h"
#include "words/log_checkpoints.h"
#include "words/words_store.h"

namespace {

// One line is read in chunks of at most this many bytes (plus terminator);
// each chunk is handled as a line of its own.
constexpr int kLineBuffer = 10000;
constexpr int kStemConfidence = 0;

constexpr const char *kDeletePatterns = "delete from patterns_content where word_id = ?1;";
constexpr const char *kDeleteWord = "delete from words where id = ?1;";

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The line trimmed of white space, in a pooled string.
strbuf *trimmed_line(tesro_handle *handle, const char *line) {
    const char *start = line;
    while (*start != '\0' && is_space(*start)) ++start;
    size_t length = std::strlen(start);
    while (length > 0 && is_space(start[length - 1])) --length;
    strbuf *trimmed = get_pooled_string(handle);
    strbuf_add_bytes(trimmed, start, static_cast<int>(length));
    return trimmed;
}

// A decimal count read the way atoi reads it, held to the int range; a
// field that does not start with a number counts 0.
int parse_count(const char *field) {
    long value = std::strtol(field, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Learns the line's word with the given confidence, then its stems. The
// stems are found first: a stemming failure stops the corpus before this
// line has written anything, so what is committed ends with the line before.
int learn_corpus_word(tesro_handle *handle, const char *word, int confidence,
                      tesro::WrittenRows *rows, int *word_status) {
    tesro::StemList stems(varray_init());
    int rc = get_stems(handle, word, stems.get());
    if (rc != TESRO_SUCCESS) return rc;
    *word_status = learn_word(handle, word, confidence, rows);
    for (int i = 0; i < varray_length(stems.get()); ++i) {
        const auto *stem = static_cast<const vword *>(varray_get(stems.get(), i));
        learn_word(handle, stem->text, kStemConfidence, rows);
    }
    return TESRO_SUCCESS;
}

// Holds one read transaction on the scheme file while a corpus is learned,
// so that the many token and stem-rule look-ups do not each take and release
// the file's lock. Skipped when the scheme file is already in a transaction
// (a scheme being compiled on this handle).
class SchemeReadTransaction {
public:
    explicit SchemeReadTransaction(tesro_handle *handle) : db_(handle->internal->db) {
        open_ = sqlite3_get_autocommit(db_) != 0 &&
                sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~SchemeReadTransaction() {
        if (open_) sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    }
    SchemeReadTransaction(const SchemeReadTransaction &) = delete;
    SchemeReadTransaction &operator=(const SchemeReadTransaction &) = delete;

private:
    sqlite3 *db_;
    bool open_ = false;
};

// Disk syncing is off while a corpus is learned (a corpus is one
// transaction, and whoever imports it can import it again), and so are
// automatic checkpoints. Synced or not, the corpus's commit only appends to
// the write-ahead log, whose checksums let a power cut take the corpus away
// but never damage what was there before. The file itself is only written by
// the checkpoint that follows, which runs once syncing is back: the log is
// on disk before any page of the file changes. Afterwards the connection's
// own settings come back, so that words learned later on the handle are on
// disk when their call returns.
class SyncOffDuringCorpus {
public:
    explicit SyncOffDuringCorpus(tesro_handle *handle)
        : handle_(handle), db_(handle->internal->known_words), generation_(words_store_generation(handle)) {
        saved_sync_ = pragma_value("PRAGMA synchronous;");
        saved_checkpoint_ = pragma_value("PRAGMA wal_autocheckpoint;");
        status_ = words_store_sync_off(handle);
        if (status_ == TESRO_SUCCESS && saved_checkpoint_ > 0) sqlite3_wal_autocheckpoint(db_, 0);
        if (status_ == TESRO_SUCCESS && handle->internal->log_checkpoints != nullptr)
            handle->internal->log_checkpoints->pause();
    }
    ~SyncOffDuringCorpus() { restore(); }
    SyncOffDuringCorpus(const SyncOffDuringCorpus &) = delete;
    SyncOffDuringCorpus &operator=(const SyncOffDuringCorpus &) = delete;

    int status() const { return status_; }

    // Called with no transaction open: syncing back on, then the checkpoint
    // that automatic checkpoints would have made.
    void restore() {
        if (status_ != TESRO_SUCCESS || restored_) return;
        restored_ = true;
        // Closed meanwhile.
        if (handle_->internal->known_words != db_ || words_store_generation(handle_) != generation_) return;
        if (saved_sync_ >= 0) {
            std::string restore = "PRAGMA synchronous = " + std::to_string(saved_sync_) + ";";
            sqlite3_exec(db_, restore.c_str(), nullptr, nullptr, nullptr);
        }
        if (saved_checkpoint_ > 0) {
            if (sqlite3_get_autocommit(db_) != 0)
                sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            sqlite3_wal_autocheckpoint(db_, saved_checkpoint_);
        }
        if (tesro::LogCheckpoints *checkpoints = handle_->internal->log_checkpoints.get()) {
            checkpoints->resume();
            // A corpus fills the log far past what learning leaves in it.
            if (sqlite3_get_autocommit(db_) != 0) checkpoints->copy_back();
        }
    }

private:
    int pragma_value(const char *sql) {
        tesro::Statement query;
        if (query.prepare(db_, sql) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
            return sqlite3_column_int(query, 0);
        return -1;
    }

    tesro_handle *handle_;
    sqlite3 *db_;
    uint64_t generation_;
    int saved_sync_ = -1;
    int saved_checkpoint_ = -1;
    int status_ = TESRO_ERROR;
    bool restored_ = false;
};

int finish_corpus(tesro_handle *handle, tesro::WordsTransaction &transaction, SyncOffDuringCorpus &sync_off) {
    log_message(handle, "Writing changes to disk");
    int rc = transaction.commit();
    if (rc != TESRO_SUCCESS) log_message(handle, "Writing changes to disk failed");
    log_message(handle, "Ensuring file integrity");
    sync_off.restore();
    return rc;
}

// Whether the store can no longer take this corpus: a store statement failed
// (a full disk, an I/O error, no memory, a lock), which may have rolled the
// whole transaction back on SQLite's side, or the transaction is gone.
bool corpus_broken(tesro_handle *handle, sqlite3 *db, uint64_t generation) {
    return words_store_take_failure(handle) != SQLITE_OK || words_store_generation(handle) != generation ||
           handle->internal->known_words != db || sqlite3_get_autocommit(db) != 0;
}

// Ends a corpus that cannot go on: nothing of it is kept (the staged links
// go with the rollback), and the reason is reported. `from_callback`: the
// line callback closed or replaced the suggestions file, whose closing
// rolled the corpus back.
int abandon_corpus(tesro_handle *handle, tesro::WordsTransaction &transaction, const char *path, int line,
                   bool from_callback) {
    std::string reason = strbuf_to_s(handle->internal->last_error);
    if (from_callback) {
        // Closing the file rolled the corpus back; a file opened since holds
        // nothing of it.
        reason = "the line callback changed the suggestions file";
        transaction.abandon();
    } else {
        transaction.rollback();
    }
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    set_last_error(handle, "Stopped learning from '%s' at line %d, nothing of it was stored: %s", path, line,
                   reason.empty() ? "unknown error" : reason.c_str());
    return TESRO_ERROR;
}

int learn_corpus(tesro_handle *handle, const char *path, tesro_learning_status *progress,
                 tesro_line_callback callback, void *user_data) {
    File file(std::fopen(path, "r"));
    if (!file) {
        set_last_error(handle, "Couldn't open file '%s' for reading.\n", path);
        return TESRO_ERROR;
    }
    if (progress != nullptr) *progress = tesro_learning_status{0, 0};
    if (!words_store_enabled(handle)) return TESRO_ERROR;
    sqlite3 *db = handle->internal->known_words;
    const uint64_t generation = words_store_generation(handle);
    SyncOffDuringCorpus sync_off(handle);
    int rc = sync_off.status();
    if (rc != TESRO_SUCCESS) return rc;

    handle->internal->bulk_learning = 1;
    log_message(handle, "Starting to learn from %s", path);
    tesro::WordsTransaction transaction(handle);
    // Another writer is waited for here, once, for the busy timeout; after
    // that the lock is held and no line meets it.
    rc = transaction.begin(true);
    if (rc != TESRO_SUCCESS) return rc;
    SchemeReadTransaction scheme_reads(handle);
    // Links and confidence raises are staged and written in key order at
    // the end; only the host's callback may read the store meanwhile.
    words_store_stage_writes(handle);
    words_store_hold_staged(handle, true);
    words_store_take_failure(handle);

    char line[kLineBuffer];
    int number = 0;
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        ++number;
        reset_pool(handle);
        strbuf *trimmed = trimmed_line(handle, line);
        varray *fields = strbuf_split(trimmed, handle, ' ');
        const int field_count = fields != nullptr ? varray_length(fields) : 0;

        int status = TESRO_ERROR;
        const char *text = strbuf_to_s(trimmed);
        if (field_count == 1 || field_count == 2) {
            text = strbuf_to_s(static_cast<strbuf *>(varray_get(fields, 0)));
            int confidence = 1;
            if (field_count == 2) confidence = parse_count(strbuf_to_s(static_cast<strbuf *>(varray_get(fields, 1))));
            int stems_status = learn_corpus_word(handle, text, confidence, &transaction.rows(), &status);
            if (corpus_broken(handle, db, generation)) {
                if (progress != nullptr) {
                    ++progress->failed;
                    ++progress->total_words;
                }
                return abandon_corpus(handle, transaction, path, number, false);
            }
            if (stems_status != TESRO_SUCCESS) {
                // Keep the stemming failure's message for the caller unless
                // committing fails as well.
                words_store_hold_staged(handle, false);
                std::string failure = strbuf_to_s(handle->internal->last_error);
                rc = finish_corpus(handle, transaction, sync_off);
                if (rc != TESRO_SUCCESS) return rc;
                set_last_error(handle, "%s", failure.c_str());
                return stems_status;
            }
        }
        if (progress != nullptr) {
            if (status != TESRO_SUCCESS) ++progress->failed;
            ++progress->total_words;
        }
        if (callback != nullptr) {
            words_store_hold_staged(handle, false);
            words_store_take_failure(handle);
            callback(handle, text, status, user_data);
            words_store_hold_staged(handle, true);
            // Calls the callback makes through the handle may fail (a
            // transaction cannot begin inside the corpus's), but they must
            // leave the corpus's transaction as it was.
            words_store_take_failure(handle);
            if (corpus_broken(handle, db, generation))
                return abandon_corpus(handle, transaction, path, number, true);
        }
    }
    words_store_hold_staged(handle, false);
    return finish_corpus(handle, transaction, sync_off);
}

int train(tesro_handle *handle, const char *pattern, const char *word) {
    reset_pool(handle);
    if (!words_store_enabled(handle)) return TESRO_ERROR;
    tesro::WordsTransaction transaction(handle);
    int rc = transaction.begin();
    if (rc != TESRO_SUCCESS) return rc;
    rc = learn_word(handle, word, 1, &transaction.rows());
    if (rc != TESRO_SUCCESS) return rc;

    // The word is stored in its cleaned form; that is the one to link.
    const char *stored = strbuf_to_s(normalize_word(handle, word));
    int64_t id = -1;
    rc = words_store_find_word(handle, stored, &id);
    if (rc != TESRO_SUCCESS) return rc;
    if (id < 0) {
        set_last_error(handle, "Failed to get word : '%s' is not stored", stored);
        return TESRO_ERROR;
    }
    rc = words_store_add_pattern(handle, pattern, id, 0);
    if (rc != TESRO_SUCCESS) return rc;
    return transaction.commit();
}

bool prepare_cached(tesro_handle *handle, tesro::Statement &slot, const char *sql) {
    if (slot.prepared()) return true;
    if (slot.prepare(handle->internal->known_words, sql) == SQLITE_OK) return true;
    slot.finalize();
    return false;
}

int run_delete(tesro_handle *handle, sqlite3_stmt *stmt, int64_t id, const char *failure) {
    tesro::ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, id);
    if (sqlite3_step(stmt) == SQLITE_DONE) return TESRO_SUCCESS;
    set_last_error(handle, failure, sqlite3_errmsg(handle->internal->known_words));
    return TESRO_ERROR;
}

int delete_word(tesro_handle *handle, const char *word) {
    reset_pool(handle);
    if (!words_store_enabled(handle)) return TESRO_ERROR;
    tesro_internal *internal = handle->internal;
    if (!prepare_cached(handle, internal->delete_patterns_stmt, kDeletePatterns) ||
        !prepare_cached(handle, internal->delete_word_stmt, kDeleteWord)) {
        set_last_error(handle, "Failed to delete word : %s", sqlite3_errmsg(internal->known_words));
        return TESRO_ERROR;
    }
    // The word is looked up inside the transaction that deletes it, so that
    // the id is the word's own, whatever another connection did before.
    tesro::WordsTransaction transaction(handle);
    int rc = transaction.begin(true);
    if (rc != TESRO_SUCCESS) return rc;
    int64_t id = -1;
    rc = find_learned_word(handle, word, &id);
    if (rc != TESRO_SUCCESS) return rc;
    // The links go first: nothing may point at a deleted word.
    rc = run_delete(handle, internal->delete_patterns_stmt, id, "Failed to delete pattern : %s");
    if (rc == TESRO_SUCCESS) rc = run_delete(handle, internal->delete_word_stmt, id, "Failed to delete word : %s");
    // The last-stored-word cache must not report the deleted word.
    words_store_forget_last_word(handle);
    if (rc != TESRO_SUCCESS) return rc;
    return transaction.commit();
}

}  // namespace

extern "C" {

TESRO_EXPORT int tesro_learn_from_file(tesro_handle *handle, const char *path,
                                       tesro_learning_status *status,
                                       tesro_line_callback callback, void *user_data) {
    if (handle == nullptr || path == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] { return learn_corpus(handle, path, status, callback, user_data); });
}

TESRO_EXPORT int tesro_train(tesro_handle *handle, const char *pattern, const char *word) {
    if (handle == nullptr) return TESRO_ARGS_ERROR;
    if (pattern == nullptr) return TESRO_ARGS_ERROR;
    // A link needs a sound pattern; the word's own checks are learn_word's.
    return tesro::guarded(handle, [&] {
        int rc = check_trainable_pattern(handle, pattern);
        return rc != TESRO_SUCCESS ? rc : train(handle, pattern, word);
    });
}

TESRO_EXPORT int tesro_delete_word(tesro_handle *handle, const char *word) {
    if (handle == nullptr || word == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] { return delete_word(handle, word); });
}

TESRO_EXPORT int tesro_is_known_word(tesro_handle *handle, const char *word) {
    if (handle == nullptr || word == nullptr) return 0;
    int status = tesro::guarded(handle, [&] {
        if (!words_store_enabled(handle)) return 0;
        reset_pool(handle);
        int64_t id = -1;
        if (find_learned_word(handle, word, &id) != TESRO_SUCCESS) return 0;
        return id > 0 ? 1 : 0;
    });
    return status == 1 ? 1 : 0;
}

TESRO_EXPORT int tesro_compact_learnings_file(tesro_handle *handle) {
    if (handle == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] {
        log_message(handle, "Compacting file");
        if (!words_store_enabled(handle)) return TESRO_ERROR;
        return words_store_vacuum(handle);
    });
}

}  // extern "C"
