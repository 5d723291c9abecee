// The suggestions file: set-up, transactions and the word/pattern primitives
// that learning, training, deletion and export are built from.
#include "words/words_store.h"

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>

#include "sqlite/file_kind.h"
#include "words/link_stage.h"
#include "words/log_checkpoints.h"
#include "tesro/strbuf.h"

namespace {

// After a checkpoint the log is cut back to this size instead of keeping
// the size of the largest transaction it ever held (a corpus: hundreds of MB).
// Every commit is synced: a word the user was told is learned survives a
// power cut too.
constexpr const char *kSetupPragmas =
    "pragma page_size=4096;pragma journal_mode=wal;pragma journal_size_limit=4194304;"
    "pragma synchronous=full;";
constexpr const char *kSchema =
    "create table if not exists metadata (key TEXT UNIQUE, value TEXT);"
    "create table if not exists words (id integer primary key, word text unique, "
    "confidence integer default 1, learned_on integer);"
    "create table if not exists patterns_content (pattern text, word_id integer, "
    "learned integer default 0, primary key(pattern, word_id))without rowid;";

constexpr const char *kInsertWord =
    "insert or ignore into words (word, confidence, learned_on) values(trim(?1), ?2, "
    "strftime('%s', datetime(), 'localtime'));";
constexpr const char *kRaiseConfidence =
    "update words set confidence = confidence + 1 where word = ?1;";
constexpr const char *kLinkPattern =
    "insert or ignore into patterns_content (pattern, word_id) values (trim(lower(?1)), ?2)";
constexpr const char *kMarkLearned =
    "update patterns_content set learned = 1 where pattern = trim(lower(?1)) and word_id = ?2 "
    "and learned = 0";
constexpr const char *kFindWord =
    "select id, word, confidence, learned_on from words where word = ?1 limit 1";
constexpr const char *kCountLearnedWords =
    "select count(distinct(word_id)) as cnt from patterns_content where learned = 1;";
constexpr const char *kCountAllWords = "select count(id) as cnt from words;";

// Whether SQLite's lower() and trim() are the plain ASCII ones here, so that
// staged patterns can be stored as the link statement would store them
// (LinkStage::add_pattern_link).
// A corpus makes the store's B-trees larger than SQLite's default page
// cache; a bigger one for the length of the corpus keeps the pages of the
// words' index in memory (the previous size comes back at the end).
constexpr int kCorpusCacheKiB = 16384;

constexpr const char *kPatternFunctionsProbe =
    "select lower('AZaz\xC3\x84') = 'azaz\xC3\x84' and trim('  a  ') = 'a';";

sqlite3 *words_db(tesro_handle *handle) { return handle->internal->known_words; }

// The stage of the open corpus transaction, or null when writes go straight
// to the tables.
tesro::LinkStage *active_stage(tesro_handle *handle) {
    tesro::LinkStage *stage = handle->internal->link_stage.get();
    return stage != nullptr && stage->active() ? stage : nullptr;
}

void set_cache_size(sqlite3 *db, int64_t size) {
    std::string sql = "PRAGMA cache_size = " + std::to_string(size) + ";";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

bool has_space_at_an_end(const char *word) {
    size_t length = std::strlen(word);
    return length > 0 && (word[0] == ' ' || word[length - 1] == ' ');
}

const char *words_error(tesro_handle *handle) { return sqlite3_errmsg(words_db(handle)); }

// Keeps the first failure until words_store_take_failure asks for it.
void note_failure(tesro_handle *handle, int code) {
    int &failure = handle->internal->store_failure;
    if (failure == SQLITE_OK) failure = code != SQLITE_OK ? code : SQLITE_ERROR;
}

// Prepares a cached statement on first use; later calls find it ready.
bool ensure_prepared(tesro_handle *handle, tesro::Statement &slot, const char *sql) {
    if (slot.prepared()) return true;
    if (slot.prepare(words_db(handle), sql) == SQLITE_OK) return true;
    slot.finalize();
    return false;
}

// Runs fixed SQL text in one shot. `failure` takes the database's message.
int execute(tesro_handle *handle, const char *sql, const char *failure) {
    char *error = nullptr;
    int rc = sqlite3_exec(words_db(handle), sql, nullptr, nullptr, &error);
    if (rc == SQLITE_OK) return TESRO_SUCCESS;
    note_failure(handle, rc);
    set_last_error(handle, failure, error != nullptr ? error : words_error(handle));
    sqlite3_free(error);
    return TESRO_ERROR;
}

int execute_fixed(tesro_handle *handle, const char *sql) {
    return execute(handle, sql, "Failed to execute : %s");
}

int fail(tesro_handle *handle, const char *format) {
    note_failure(handle, sqlite3_extended_errcode(words_db(handle)));
    set_last_error(handle, format, words_error(handle));
    return TESRO_ERROR;
}

// Raises the confidence of a stored word; *changed tells whether it was there.
int raise_confidence(tesro_handle *handle, const char *word, bool *changed) {
    tesro::Statement &stmt = handle->internal->increment_confidence_stmt;
    if (!ensure_prepared(handle, stmt, kRaiseConfidence)) return fail(handle, "Failed to learn word : %s");
    tesro::ResetOnExit reset(stmt);
    sqlite3_bind_text(stmt, 1, word, -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) return fail(handle, "Failed to learn word : %s");
    *changed = sqlite3_changes(words_db(handle)) > 0;
    return TESRO_SUCCESS;
}

// Inserts a new word; *word_id is its new id, or -1 when it was already stored.
int insert_word(tesro_handle *handle, const char *word, int confidence, int64_t *word_id) {
    tesro::Statement &stmt = handle->internal->insert_word_stmt;
    if (!ensure_prepared(handle, stmt, kInsertWord)) return fail(handle, "Failed to learn word : %s");
    tesro::ResetOnExit reset(stmt);
    sqlite3_bind_text(stmt, 1, word, -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 2, confidence);
    if (sqlite3_step(stmt) != SQLITE_DONE) return fail(handle, "Failed to learn word : %s");
    sqlite3 *db = words_db(handle);
    *word_id = sqlite3_changes(db) > 0 ? sqlite3_last_insert_rowid(db) : -1;
    return TESRO_SUCCESS;
}

// The id of the stored word, or -1, by query.
int find_stored_word(tesro_handle *handle, const char *word, int64_t *word_id) {
    *word_id = -1;
    tesro::Statement &stmt = handle->internal->find_word_stmt;
    if (!ensure_prepared(handle, stmt, kFindWord)) return fail(handle, "Failed to get word : %s");
    tesro::ResetOnExit reset(stmt);
    sqlite3_bind_text(stmt, 1, word, -1, SQLITE_STATIC);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        *word_id = sqlite3_column_int64(stmt, 0);
        return TESRO_SUCCESS;
    }
    if (rc == SQLITE_DONE) return TESRO_SUCCESS;
    return fail(handle, "Failed to get word : %s");
}

// Another connection may write between two transactions of this one (and
// delete the word, or give its id to another), so the cache is trusted only
// inside the transaction that stored the word, where this connection holds
// the write lock.
void remember_last_word(tesro_handle *handle, const char *word, int64_t word_id) {
    tesro_internal *internal = handle->internal;
    strbuf_add(internal->last_learned_word, word);
    internal->last_learned_word_id = word_id;
    internal->last_learned_transaction =
        sqlite3_get_autocommit(words_db(handle)) == 0 ? internal->store_transaction : 0;
}

bool cache_holds(tesro_handle *handle, const char *word) {
    tesro_internal *internal = handle->internal;
    strbuf *cached = internal->last_learned_word;
    return cached != nullptr && cached->size > 0 && internal->last_learned_transaction != 0 &&
           internal->last_learned_transaction == internal->store_transaction &&
           sqlite3_get_autocommit(words_db(handle)) == 0 && std::strcmp(strbuf_to_s(cached), word) == 0;
}

// Each begin starts a transaction the cache may hold in.
int begin_transaction(tesro_handle *handle, const char *sql) {
    ++handle->internal->store_transaction;
    return execute_fixed(handle, sql);
}

// Runs one of the two pattern statements (link or mark) with its bindings.
int run_pattern_statement(tesro_handle *handle, tesro::Statement &stmt, const char *sql,
                          std::string_view pattern, int64_t word_id) {
    if (!ensure_prepared(handle, stmt, sql)) return fail(handle, "Failed to learn word : %s");
    tesro::ResetOnExit reset(stmt);
    sqlite3_bind_text(stmt, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 2, word_id);
    if (sqlite3_step(stmt) != SQLITE_DONE) return fail(handle, "Failed to learn pattern : %s");
    return TESRO_SUCCESS;
}

// During a corpus: a known word's raise waits in the stage, and the id of
// every word stored goes to the last-word cache (the caller's look-up that
// follows is free) and to the stage's table of ids. The rows are those of
// insert-first order. A word with a space at an end is stored trimmed but
// raised only where stored as given, so it is left to the statements.
int add_staged_word(tesro_handle *handle, tesro::LinkStage &stage, const char *word, int confidence) {
    if (std::optional<int64_t> known = stage.word_id(word)) {
        stage.raise_confidence(*known);
        remember_last_word(handle, word, *known);
        return TESRO_SUCCESS;
    }
    int64_t word_id = -1;
    int rc = insert_word(handle, word, confidence, &word_id);
    if (rc != TESRO_SUCCESS) return rc;
    if (word_id == -1) {
        rc = find_stored_word(handle, word, &word_id);
        if (rc != TESRO_SUCCESS) return rc;
        if (word_id == -1) {
            bool raised = false;
            return raise_confidence(handle, word, &raised);
        }
        stage.raise_confidence(word_id);
    }
    stage.remember_word(word, word_id);
    remember_last_word(handle, word, word_id);
    return TESRO_SUCCESS;
}

}  // namespace

// A file is set up only when it is empty or already a store: anything else
// (another program's database, a scheme) is refused before a byte of it
// changes. A file this process may only read is used as it is, for reading:
// nothing is set up in it, and learning then fails on SQLite's read-only
// error.
int words_store_init(tesro_handle *handle) {
    assert(handle->internal);
    ++handle->internal->store_opened;
    sqlite3 *db = words_db(handle);
    std::string reason;
    int error_code = SQLITE_OK;
    auto classify = [&] {
        return tesro::classify_file(db,
                                    {{"words", {"id", "word", "confidence", "learned_on"}},
                                     {"patterns_content", {"pattern", "word_id", "learned"}}},
                                    reason, &error_code);
    };
    tesro::FileKind kind = classify();
    std::string path = sqlite3_db_filename(db, "main") != nullptr ? sqlite3_db_filename(db, "main") : "";
    // A store in a directory this process may not write: read as immutable.
    if (kind == tesro::FileKind::unreadable && tesro::needs_immutable_open(error_code) && !path.empty()) {
        sqlite3 *immutable = nullptr;
        if (sqlite3_open_v2(tesro::immutable_uri(path.c_str()).c_str(), &immutable,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_close_v2(db);
            db = handle->internal->known_words = immutable;
            kind = classify();
        } else {
            sqlite3_close_v2(immutable);
        }
    }
    switch (kind) {
        case tesro::FileKind::unreadable:
            set_last_error(handle, "Failed to initialize file for storing known words. Pragma setting failed. : %s",
                           reason.c_str());
            return TESRO_ERROR;
        case tesro::FileKind::foreign:
            set_last_error(handle,
                           "Failed to initialize file for storing known words. '%s' is not a learnings file: "
                           "%s. It was left untouched.",
                           path.c_str(), reason.c_str());
            return TESRO_ERROR;
        case tesro::FileKind::empty:
            if (sqlite3_db_readonly(db, "main") == 1) {
                set_last_error(handle,
                               "Failed to initialize file for storing known words. '%s' is empty and read-only.",
                               path.c_str());
                return TESRO_ERROR;
            }
            break;
        case tesro::FileKind::ours:
            if (sqlite3_db_readonly(db, "main") == 1) return TESRO_SUCCESS;
            break;
    }
    int rc = execute(handle, kSetupPragmas,
                     "Failed to initialize file for storing known words. Pragma setting failed. : %s");
    if (rc != TESRO_SUCCESS) return rc;
    // A new file gets its tables in one transaction: another process opening
    // it meanwhile sees none of them or all, never a file that looks like
    // someone else's. (On a file of ours the statements change nothing and
    // need no write lock, which a writer elsewhere may hold.)
    const bool new_file = kind == tesro::FileKind::empty;
    const char *failure = "Failed to initialize file for storing known words. Schema creation failed. : %s";
    rc = new_file ? execute(handle, "BEGIN IMMEDIATE;", failure) : TESRO_SUCCESS;
    if (rc == TESRO_SUCCESS) rc = execute(handle, kSchema, failure);
    if (rc == TESRO_SUCCESS && new_file) rc = execute(handle, "COMMIT;", failure);
    if (rc != TESRO_SUCCESS) {
        // Undone quietly: the message says what failed first.
        sqlite3 *db = words_db(handle);
        if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return rc;
    }
    // Where the log cannot be copied back later (no path, read-only),
    // SQLite's automatic checkpoint stays.
    handle->internal->log_checkpoints = tesro::LogCheckpoints::install(words_db(handle));
    return TESRO_SUCCESS;
}

uint64_t words_store_generation(tesro_handle *handle) { return handle->internal->store_opened; }

int words_store_enabled(tesro_handle *handle) {
    assert(handle->internal);
    if (handle->internal->known_words != nullptr) return 1;
    set_last_error(handle, "'words' store is not enabled.");
    return 0;
}

int words_store_begin(tesro_handle *handle) { return begin_transaction(handle, "BEGIN;"); }

int words_store_begin_immediate(tesro_handle *handle) { return begin_transaction(handle, "BEGIN IMMEDIATE;"); }

int words_store_commit(tesro_handle *handle) {
    ++handle->internal->store_transaction;  // the cache ends with the transaction
    return execute_fixed(handle, "COMMIT;");
}

// A rolled-back insert must not live on in the last-stored-word cache, so the
// cache is dropped whatever the outcome.
int words_store_rollback(tesro_handle *handle) {
    words_store_forget_last_word(handle);
    words_store_end_staging(handle);
    return execute_fixed(handle, "ROLLBACK;");
}

int words_store_sync_off(tesro_handle *handle) {
    return execute_fixed(handle, "PRAGMA synchronous = OFF;");
}

int words_store_vacuum(tesro_handle *handle) { return execute_fixed(handle, "VACUUM;"); }

// Update-first suits interactive learning, where the word is often known;
// insert-first suits a corpus, where most words are new. Both leave the same
// rows. The cache is filled only when this call inserted the word (or, in
// update-first order, tried to and was ignored), so that the caller's next
// find_word needs no query.
int words_store_add_word(tesro_handle *handle, const char *word, int confidence) {
    assert(handle->internal && word);
    tesro_internal *internal = handle->internal;
    ++internal->store_writes;
    if (internal->last_learned_word == nullptr) internal->last_learned_word = strbuf_init(20);
    strbuf_clear(internal->last_learned_word);

    tesro::LinkStage *stage = active_stage(handle);
    // Staging belongs to an open transaction. SQLite rolls one back on its
    // own after some failures (a full disk while the stage makes room, say);
    // a word inserted after that would be committed at once, without its
    // links, so nothing more is stored until the corpus notices and stops.
    if (stage != nullptr && sqlite3_get_autocommit(words_db(handle)) != 0) {
        note_failure(handle, SQLITE_ABORT);
        set_last_error(handle, "Failed to learn word : %s", "the transaction was rolled back");
        return TESRO_ERROR;
    }
    if (stage != nullptr && !has_space_at_an_end(word)) return add_staged_word(handle, *stage, word, confidence);

    int64_t word_id = -1;
    bool raised = false;
    if (internal->bulk_learning == 0) {
        int rc = raise_confidence(handle, word, &raised);
        if (rc != TESRO_SUCCESS || raised) return rc;
        rc = insert_word(handle, word, confidence, &word_id);
        if (rc != TESRO_SUCCESS) return rc;
        remember_last_word(handle, word, word_id);
        return TESRO_SUCCESS;
    }

    int rc = insert_word(handle, word, confidence, &word_id);
    if (rc != TESRO_SUCCESS) return rc;
    if (word_id != -1) {
        remember_last_word(handle, word, word_id);
        return TESRO_SUCCESS;
    }
    return raise_confidence(handle, word, &raised);
}

int words_store_add_pattern(tesro_handle *handle, const char *pattern, int64_t word_id,
                            int keep_unlearned) {
    assert(pattern);
    return words_store_add_pattern(handle, std::string_view(pattern), word_id, keep_unlearned);
}

int words_store_add_pattern(tesro_handle *handle, std::string_view pattern, int64_t word_id,
                            int keep_unlearned) {
    assert(handle->internal);
    tesro_internal *internal = handle->internal;
    ++internal->store_writes;
    if (tesro::LinkStage *stage = active_stage(handle)) {
        stage->add_pattern_link(pattern, word_id, keep_unlearned == 0);
        return TESRO_SUCCESS;
    }
    int rc = run_pattern_statement(handle, internal->insert_pattern_stmt, kLinkPattern, pattern, word_id);
    if (rc != TESRO_SUCCESS || keep_unlearned != 0) return rc;
    return run_pattern_statement(handle, internal->mark_learned_stmt, kMarkLearned, pattern, word_id);
}

int words_store_find_word(tesro_handle *handle, const char *word, int64_t *word_id) {
    assert(handle->internal && word && word_id);
    tesro_internal *internal = handle->internal;
    if (cache_holds(handle, word)) {
        *word_id = internal->last_learned_word_id;
        return TESRO_SUCCESS;
    }

    tesro::LinkStage *stage = active_stage(handle);
    if (stage != nullptr) {
        if (std::optional<int64_t> known = stage->word_id(word)) {
            *word_id = *known;
            return TESRO_SUCCESS;
        }
    }
    int rc = find_stored_word(handle, word, word_id);
    if (rc == TESRO_SUCCESS && stage != nullptr && *word_id > 0) stage->remember_word(word, *word_id);
    return rc;
}

// A step that fails (a damaged file, say) is reported, so that nobody takes
// an unreadable store for an empty one.
int words_store_count(tesro_handle *handle, int learned_only, int *count) {
    assert(handle->internal && count);
    tesro_internal *internal = handle->internal;
    tesro::Statement &stmt =
        learned_only != 0 ? internal->learned_words_count_stmt : internal->all_words_count_stmt;
    const char *sql = learned_only != 0 ? kCountLearnedWords : kCountAllWords;
    // A failed write of the staged rows is reported at the corpus's commit.
    words_store_write_staged(handle);
    if (!ensure_prepared(handle, stmt, sql)) {
        return fail(handle, learned_only != 0 ? "Failed to get learned words count : %s"
                                              : "Failed to get all words count : %s");
    }
    tesro::ResetOnExit reset(stmt);
    *count = 0;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) *count = sqlite3_column_int(stmt, 0);
    else if (rc != SQLITE_DONE)
        return fail(handle, learned_only != 0 ? "Failed to get learned words count : %s"
                                              : "Failed to get all words count : %s");
    return TESRO_SUCCESS;
}

void words_store_forget_last_word(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    ++internal->store_writes;  // a rollback or a deletion changed the rows
    if (internal->last_learned_word != nullptr) strbuf_clear(internal->last_learned_word);
    internal->last_learned_word_id = -1;
    if (tesro::LinkStage *stage = active_stage(handle)) stage->forget_words();
}

int words_store_take_failure(tesro_handle *handle) {
    int failure = handle->internal->store_failure;
    handle->internal->store_failure = SQLITE_OK;
    return failure;
}

int words_store_stage_writes(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    sqlite3 *db = words_db(handle);
    // Only where the stored form of a pattern is known without asking.
    tesro::Statement probe;
    if (probe.prepare(db, kPatternFunctionsProbe) != SQLITE_OK || sqlite3_step(probe) != SQLITE_ROW ||
        sqlite3_column_int(probe, 0) != 1)
        return TESRO_SUCCESS;
    if (!internal->link_stage) internal->link_stage = std::make_shared<tesro::LinkStage>();
    internal->before_pool_reset = words_store_write_staged;
    tesro::LinkStage &stage = *internal->link_stage;
    stage.begin(db);
    tesro::Statement cache_size;
    if (cache_size.prepare(db, "PRAGMA cache_size;") == SQLITE_OK && sqlite3_step(cache_size) == SQLITE_ROW) {
        stage.saved_cache_size = sqlite3_column_int64(cache_size, 0);
        if (stage.saved_cache_size > -kCorpusCacheKiB) set_cache_size(db, -kCorpusCacheKiB);
    }
    return TESRO_SUCCESS;
}

bool words_store_staging(tesro_handle *handle) { return active_stage(handle) != nullptr; }

void words_store_hold_staged(tesro_handle *handle, bool held) {
    if (tesro::LinkStage *stage = active_stage(handle)) stage->held = held;
}

int words_store_write_staged(tesro_handle *handle) {
    tesro::LinkStage *stage = active_stage(handle);
    if (stage == nullptr || stage->held || !stage->has_writes()) return TESRO_SUCCESS;
    ++handle->internal->store_writes;
    int rc = stage->write();
    if (rc == SQLITE_OK) return TESRO_SUCCESS;
    note_failure(handle, rc);
    set_last_error(handle, "Failed to learn pattern : %s", stage->failure_message().c_str());
    return TESRO_ERROR;
}

void words_store_end_staging(tesro_handle *handle) {
    tesro::LinkStage *stage = active_stage(handle);
    if (stage == nullptr) return;
    if (stage->saved_cache_size > -kCorpusCacheKiB) set_cache_size(words_db(handle), stage->saved_cache_size);
    stage->end();
}

void words_store_release_staging(tesro_internal *internal) {
    if (internal->link_stage) internal->link_stage->release_connection();
}

extern "C" TESRO_EXPORT int tesro_idle(tesro_handle *handle) {
    if (handle == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] {
        tesro_internal *internal = handle->internal;
        if (internal->log_checkpoints == nullptr) return TESRO_SUCCESS;
        // Within a transaction of this connection the log may not be copied.
        if (sqlite3_get_autocommit(internal->known_words) == 0) return TESRO_SUCCESS;
        int rc = internal->log_checkpoints->copy_back_if_worth_it();
        if (rc == SQLITE_OK) return TESRO_SUCCESS;
        set_last_error(handle, "Failed to copy the log back into the suggestions file : %s",
                       sqlite3_errmsg(internal->known_words));
        return TESRO_ERROR;
    });
}

extern "C" TESRO_EXPORT int tesro_get_corpus_details(tesro_handle *handle, corpus_details **details) {
    if (handle == nullptr || details == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] {
        if (!words_store_enabled(handle)) return TESRO_ERROR;
        int count = 0;
        int rc = words_store_count(handle, 1, &count);
        if (rc != TESRO_SUCCESS) return rc;
        handle->internal->corpus_details->learned_words_count = count;
        *details = handle->internal->corpus_details;
        return TESRO_SUCCESS;
    });
}
