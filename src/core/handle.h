// The per-handle state and the error and logging helpers every module uses.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <new>

#include "base/cache.h"
#include "sqlite/statement.h"
#include "tesro.h"

namespace tesro {
struct TokenPrefixIndex;
struct StemRuleIndex;
class LinkStage;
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
    std::shared_ptr<tesro::StemRuleIndex> stem_rules;         // stemming
    int prefix_queries = 0;            // prefix questions asked of SQLite
    uint64_t pool_generation = 0;      // counts reset_pool calls
    uint64_t scheme_checked_at = ~uint64_t{0};  // pool generation of the last check
    bool scheme_mirrors_usable = false;          // outcome of that check
    int64_t scheme_stamp[3] = {-1, -1, -1};      // what the mirrors were checked against
    tesro::Statement data_version_stmt;          // the stamp's statements, on db
    tesro::Statement schema_version_stmt;
    std::shared_ptr<tesro::LinkStage> link_stage;             // words store
    std::shared_ptr<tesro::LookupMemo> lookup_memo;           // transliteration
    uint64_t store_writes = 0;    // counts writes to the suggestions file
    uint64_t scheme_changes = 0;  // counts changes of the scheme seen
    // The lexicon: by default the file beside the scheme file, looked for on
    // the first transliteration; key 104 names another file or none.
    enum class LexiconChoice { Default, Path, None };
    LexiconChoice lexicon_choice = LexiconChoice::Default;
    bool lexicon_looked_up = false;
    std::shared_ptr<tesro::lexicon::Lexicon> lexicon;
    uint64_t lexicon_changes = 0;  // counts changes of the lexicon in use
};

// Finalizes all 24 cached statements (before the databases are closed).
void finalize_cached_statements(tesro_internal *internal);
// Finalizes only the statements on the suggestions database (when it is
// closed or replaced by configuration).
void finalize_suggestions_statements(tesro_internal *internal);

// Replaces the last-error text; a null format just clears it.
void set_last_error(tesro_handle *handle, const char *format, ...);
// Sends a formatted message to the log callback, at either level.
void log_message(tesro_handle *handle, const char *format, ...);
// The same, only at TESRO_LOG_DEBUG.
void log_debug(tesro_handle *handle, const char *format, ...);

// Heap copy of a text (free with free()), or null.
char *xstrdup(const char *text);

namespace tesro {

// Runs `body` so that no C++ exception crosses the C interface.
template <typename Body>
int guarded(tesro_handle *handle, Body &&body) noexcept {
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
