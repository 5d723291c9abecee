// The per-handle state and the error and logging helpers every module uses.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>
#include <new>

#include "base/cache.h"
#include "base/text.h"
#include "sqlite/statement.h"
#include "tesro.h"

namespace tesro {
struct TokenPrefixIndex;
struct StemRuleIndex;
class LinkStage;
class LogCheckpoints;
class LookupMemo;
namespace lexicon {
class Lexicon;
}
}  // namespace tesro

// One registered renderer. The scheme id is not owned (the registrant keeps it
// alive); the built-in entry points at a constant.
struct renderer {
    const char *scheme_id;
    tesro_render_callback forward_callback;
    tesro_render_callback reverse_callback;
};

struct tesro_internal {
    tesro_internal();
    ~tesro_internal();
    tesro_internal(const tesro_internal &) = delete;
    tesro_internal &operator=(const tesro_internal &) = delete;

    sqlite3 *db = nullptr;           // the scheme database
    sqlite3 *known_words = nullptr;  // the suggestions database, or null
    varray *renderers = nullptr;     // of renderer*, owned; built-in first
    vtoken *virama = nullptr;        // cached by get_virama, owned
    strbuf *last_error = nullptr;
    int log_type = TESRO_LOG_DEFAULT;
    tesro_log_callback log_callback = nullptr;
    strbuf *log_buffer = nullptr;
    int buffering = 0;
    int auto_dead_consonants = 0;
    int skip_duplicate_tokens = 1;
    int native_as_typed = 0;
    int bulk_learning = 0;
    int stemrule_count = -1;
    vpool *token_pool = nullptr;
    vpool *array_pool = nullptr;
    vpool *string_pool = nullptr;
    vpool *word_pool = nullptr;
    varray *all_tokens = nullptr;
    strbuf *last_learned_word = nullptr;
    int64_t last_learned_word_id = 0;
    // The words store's transaction the cached word was stored in (they are
    // counted from 1), 0 for none: the cache holds only within it.
    uint64_t last_learned_transaction = 0;
    uint64_t store_transaction = 0;

    // Cached statements on the scheme database.
    tesro::Statement tokenize_by_pattern_stmt;
    tesro::Statement tokenize_by_value_any_stmt;
    tesro::Statement tokenize_by_value_stmt;
    tesro::Statement possible_patterns_stmt;
    tesro::Statement possible_values_stmt;
    // Cached statements on the suggestions database.
    tesro::Statement insert_word_stmt;
    tesro::Statement insert_pattern_stmt;
    tesro::Statement find_word_stmt;
    tesro::Statement suggestions_stmt;
    tesro::Statement best_matches_stmt;
    tesro::Statement matches_stmt;
    tesro::Statement possible_matches_stmt;
    tesro::Statement word_by_id_stmt;
    tesro::Statement increment_confidence_stmt;
    tesro::Statement mark_learned_stmt;
    tesro::Statement delete_patterns_stmt;
    tesro::Statement delete_word_stmt;
    tesro::Statement export_words;
    tesro::Statement learned_words_count_stmt;
    tesro::Statement all_words_count_stmt;
    // Scheme database again: stemming and stem-rule compilation.
    tesro::Statement stemrule_stmt;
    tesro::Statement symbol_type_stmt;
    tesro::Statement stem_exception_stmt;
    tesro::Statement insert_stemrule_stmt;
    tesro::Statement insert_stem_exception_stmt;

    tesro::Cache tokens_cache;
    tesro::Cache no_tokens_cache;
    tesro::Cache possible_tokens_cache;
    tesro::Cache stemrules_cache;

    struct scheme_details *scheme_details = nullptr;  // owned, texts owned
    struct corpus_details *corpus_details = nullptr;  // owned

    // In-memory mirrors that spare queries on hot paths. Each belongs to the
    // module that declares its type and is dropped whenever what it mirrors
    // may have changed; shared_ptr lets this header leave the types opaque.
    std::shared_ptr<tesro::TokenPrefixIndex> token_prefixes;  // tokenizer
    // Dropped mirrors, kept until the pools next reset: pooled results may
    // still point at their tokens.
    std::vector<std::shared_ptr<tesro::TokenPrefixIndex>> retired_token_prefixes;
    std::shared_ptr<tesro::StemRuleIndex> stem_rules;         // stemming
    int prefix_queries = 0;            // prefix questions asked of SQLite
    uint64_t pool_generation = 0;      // counts reset_pool calls
    uint64_t scheme_checked_at = ~uint64_t{0};  // pool generation of the last check
    bool scheme_mirrors_usable = false;          // outcome of that check
    int64_t scheme_stamp[3] = {-1, -1, -1};      // what the mirrors were checked against
    bool scheme_header_mapping = false;          // the check asked db to map the file's header
    bool scheme_header_unmapped = false;         // ... and reads it instead (no mapping, or a fault)
    sqlite3_file *scheme_db_file = nullptr;      // db's main file, once asked for
    tesro::Statement data_version_stmt;          // the stamp's statements, on db
    tesro::Statement schema_version_stmt;
    std::shared_ptr<tesro::LinkStage> link_stage;             // words store
    // Runs at the start of every reset_pool; the words store installs it so
    // that writes it keeps staged reach the file before anything reads it.
    int (*before_pool_reset)(tesro_handle *handle) = nullptr;
    std::shared_ptr<tesro::LogCheckpoints> log_checkpoints;  // words store; reset before closing it
    std::shared_ptr<tesro::LookupMemo> lookup_memo;           // transliteration
    int renderer_depth = 0;       // renderer callbacks running now (see RendererCall)
    uint64_t store_writes = 0;    // counts writes to the suggestions file
    int store_failure = 0;        // SQLite code of a failed store statement (words store)
    uint64_t store_opened = 0;    // counts suggestions files set up (words store)
    uint64_t scheme_changes = 0;  // counts changes of the scheme seen
    // The lexicon: by default the file beside the scheme file, looked for on
    // the first transliteration; key 104 names another file or none.
    enum class LexiconChoice { Default, Path, None };
    LexiconChoice lexicon_choice = LexiconChoice::Default;
    bool lexicon_looked_up = false;
    std::shared_ptr<tesro::lexicon::Lexicon> lexicon;
    uint64_t lexicon_changes = 0;  // counts changes of the lexicon in use
};

// Appends a renderer entry for `scheme_id` (not copied: the caller keeps it
// alive) to the handle's list. False when the entry cannot be allocated.
bool add_renderer(tesro_internal *internal, const char *scheme_id, tesro_render_callback forward,
                  tesro_render_callback reverse);

// Replaces the last-error text; a null format just clears it.
void set_last_error(tesro_handle *handle, const char *format, ...);
// Sends a formatted message to the log callback, at either level.
void log_message(tesro_handle *handle, const char *format, ...);
// The same, only at TESRO_LOG_DEBUG.
void log_debug(tesro_handle *handle, const char *format, ...);

namespace tesro {

// Marks a host's renderer callback as running. A renderer is handed tokens
// and an output that live in the handle's pools, which any call that works
// on the handle would rewind; such calls are refused meanwhile.
class RendererCall {
public:
    explicit RendererCall(tesro_handle *handle) : internal_(handle->internal) { ++internal_->renderer_depth; }
    ~RendererCall() { --internal_->renderer_depth; }
    RendererCall(const RendererCall &) = delete;
    RendererCall &operator=(const RendererCall &) = delete;

private:
    tesro_internal *internal_;
};

// Runs `body` so that no C++ exception crosses the C interface, and refuses
// a call made from inside a renderer callback on the same handle.
template <typename Body>
int guarded(tesro_handle *handle, Body &&body) noexcept {
    if (handle != nullptr && handle->internal != nullptr && handle->internal->renderer_depth > 0) {
        set_last_error(handle, "The library cannot be called from a renderer on the handle it renders for");
        return TESRO_ERROR;
    }
    try {
        return body();
    } catch (const std::bad_alloc &) {
        if (handle != nullptr && handle->internal != nullptr) set_last_error(handle, "Out of memory");
        return TESRO_MEMORY_ERROR;
    } catch (...) {
        if (handle != nullptr && handle->internal != nullptr) set_last_error(handle, "Internal error");
        return TESRO_ERROR;
    }
}

}  // namespace tesro
