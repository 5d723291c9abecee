// Stemming: the scheme's ending rules applied repeatedly from a word's end.
#include "scheme/stem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"
#include "scheme/scheme_store.h"
#include "scheme/tokenizer.h"

namespace tesro {

// The scheme's stem rules and exceptions in memory, so that the look-up
// made for every character of every learned word needs no query. Each
// ending keeps the row its query would return first (the lowest rowid, as
// neither table has an index on it). Dropped whenever the scheme file may
// have changed, like the tokenizer's mirrors.
struct StemRuleIndex {
    std::unordered_map<std::string, std::string> new_endings;  // null reads as ""
    std::unordered_map<std::string, std::string> exceptions;   // null reads as ""
};

}  // namespace tesro

namespace {

constexpr const char *kCountRules = "select count(*) from stemrules;";
constexpr const char *kNewEnding = "select new_ending from stemrules where old_ending = ?1;";
constexpr const char *kException = "select exception from stem_exceptions where stem = ?1";
constexpr const char *kSymbolType = "select type from symbols where value1 = ?1";
// Only text can equal the text the look-ups bind.
constexpr const char *kAllRules =
    "select old_ending, new_ending from stemrules where typeof(old_ending) = 'text' order by rowid;";
constexpr const char *kAllExceptions =
    "select stem, exception from stem_exceptions where typeof(stem) = 'text' order by rowid;";

// Endings are looked up while they grow from the end of the word; none
// longer than this is looked up, so a long text costs no more than a word.
constexpr size_t kLongestEnding = 1024;
// Stems found for one word at most: enough for any rule set that converges,
// and a bound on the work of one that does not.
constexpr size_t kMostStems = 64;

[[noreturn]] void out_of_memory() {
    std::fputs("tesro: out of memory\n", stderr);
    std::abort();
}

void cut_to(strbuf *text, size_t size) {
    text->size = size;
    text->data[size] = '\0';
}

// Moves the last character of `from` to the front of `to`.
void move_last_char_to_front(strbuf *from, strbuf *to) {
    size_t start = tesro::utf8::last_start(from->data, from->size);
    size_t before = to->size;
    // Appended, then turned to the front.
    strbuf_add_bytes(to, from->data + start, static_cast<int>(from->size - start));
    std::rotate(to->data, to->data + before, to->data + to->size);
    cut_to(from, start);
}

int fail_sqlite(tesro_handle *handle, const char *format) {
    set_last_error(handle, format, sqlite3_errmsg(handle->internal->db));
    return TESRO_ERROR;
}

// Counts the scheme's rules once per handle.
int count_stem_rules(tesro_handle *handle, int *count) {
    tesro_internal *internal = handle->internal;
    if (internal->stemrule_count == -1) {
        tesro::Statement stmt;
        if (stmt.prepare(internal->db, kCountRules) != SQLITE_OK) {
            set_last_error(handle, "Failed to prepare :");
            return TESRO_ERROR;
        }
        if (sqlite3_step(stmt) != SQLITE_ROW) {
            set_last_error(handle, "Error : ");
            return TESRO_ERROR;
        }
        internal->stemrule_count = sqlite3_column_int(stmt, 0);
    }
    *count = internal->stemrule_count;
    return TESRO_SUCCESS;
}

std::string column_string(sqlite3_stmt *row, int column) {
    const unsigned char *text = sqlite3_column_text(row, column);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char *>(text),
                       static_cast<size_t>(sqlite3_column_bytes(row, column)));
}

// Reads `sql` (key, value rows) into `map`, keeping each key's first row.
bool load_first_rows(sqlite3 *db, const char *sql, std::unordered_map<std::string, std::string> &map) {
    tesro::Statement stmt;
    if (stmt.prepare(db, sql) != SQLITE_OK) return false;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) map.emplace(column_string(stmt, 0), column_string(stmt, 1));
    return rc == SQLITE_DONE;
}

// The handle's rule index, loaded at first use; null when the tables cannot
// be read, so that the queries run and report.
const tesro::StemRuleIndex *stem_rule_index(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (!scheme_mirrors_usable(handle)) return nullptr;
    if (!internal->stem_rules) {
        auto index = std::make_shared<tesro::StemRuleIndex>();
        if (!load_first_rows(internal->db, kAllRules, index->new_endings) ||
            !load_first_rows(internal->db, kAllExceptions, index->exceptions))
            return nullptr;
        internal->stem_rules = std::move(index);
    }
    return internal->stem_rules.get();
}

void destroy_cached_ending(void *ending) { strbuf_destroy(static_cast<strbuf *>(ending)); }

enum class Lookup { kFound, kNoRule, kError };

// The new ending of a rule for `ending`. Found rules are cached for the
// handle's life; `new_ending` then points at the cache's copy.
Lookup find_rule(tesro_handle *handle, const char *ending, const char **new_ending) {
    tesro_internal *internal = handle->internal;
    if (const tesro::StemRuleIndex *index = stem_rule_index(handle)) {
        auto found = index->new_endings.find(ending);
        if (found == index->new_endings.end()) return Lookup::kNoRule;
        *new_ending = found->second.c_str();
        return Lookup::kFound;
    }
    if (void *cached = internal->stemrules_cache.get(ending)) {
        *new_ending = strbuf_to_s(static_cast<strbuf *>(cached));
        return Lookup::kFound;
    }
    tesro::Statement &stmt = internal->stemrule_stmt;
    if (!stmt.prepared() && stmt.prepare(internal->db, kNewEnding) != SQLITE_OK) {
        stmt.finalize();
        fail_sqlite(handle, "Failed to prepare statement : %s");
        return Lookup::kError;
    }
    tesro::ResetOnExit reset(stmt);
    sqlite3_bind_text(stmt, 1, ending, -1, SQLITE_STATIC);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return Lookup::kNoRule;
    if (rc != SQLITE_ROW) {
        fail_sqlite(handle, "Sqlite error : %s");
        return Lookup::kError;
    }
    const char *found = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    strbuf *copy = strbuf_create_from(found != nullptr ? found : "");
    internal->stemrules_cache.put(ending, copy, destroy_cached_ending);
    *new_ending = strbuf_to_s(copy);
    return Lookup::kFound;
}

enum class Exception { kBlocked, kNotBlocked, kError };

// Whether an exception of `ending` names the last syllable of `remaining`.
Exception check_exception(tesro_handle *handle, const char *ending, strbuf *remaining) {
    tesro_internal *internal = handle->internal;
    if (const tesro::StemRuleIndex *index = stem_rule_index(handle)) {
        strbuf *syllable = get_pooled_string(handle);
        if (tsf_get_last_syllable(handle, remaining, syllable) != TESRO_SUCCESS) {
            set_last_error(handle, "Could not obtain last syllable");
            return Exception::kNotBlocked;
        }
        auto found = index->exceptions.find(ending);
        if (found == index->exceptions.end()) return Exception::kNotBlocked;
        const char *exception = found->second.c_str();
        if (exception[0] == '\0') return Exception::kError;
        return std::strcmp(exception, strbuf_to_s(syllable)) == 0 ? Exception::kBlocked
                                                                              : Exception::kNotBlocked;
    }
    tesro::Statement &stmt = internal->stem_exception_stmt;
    if (!stmt.prepared() && stmt.prepare(internal->db, kException) != SQLITE_OK) {
        stmt.finalize();
        fail_sqlite(handle, "Failed to initialize statement : %s");
        return Exception::kError;
    }
    tesro::ResetOnExit reset(stmt);
    if (sqlite3_bind_text(stmt, 1, ending, -1, SQLITE_STATIC) != SQLITE_OK) {
        fail_sqlite(handle, "Failed to initialize statement : %s");
        return Exception::kError;
    }
    strbuf *syllable = get_pooled_string(handle);
    if (tsf_get_last_syllable(handle, remaining, syllable) != TESRO_SUCCESS) {
        // Without a syllable there is nothing to compare: the rule applies.
        set_last_error(handle, "Could not obtain last syllable");
        return Exception::kNotBlocked;
    }
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return Exception::kNotBlocked;
    if (rc != SQLITE_ROW) return Exception::kError;
    const char *exception = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    if (exception == nullptr || exception[0] == '\0') return Exception::kError;
    return std::strcmp(exception, strbuf_to_s(syllable)) == 0 ? Exception::kBlocked
                                                              : Exception::kNotBlocked;
}

// A stand-alone stem record; its text is a pooled copy.
vword *make_stem(tesro_handle *handle, const strbuf *text) {
    auto *stem = static_cast<vword *>(std::malloc(sizeof(vword)));
    if (stem == nullptr) out_of_memory();
    strbuf *copy = get_pooled_string(handle);
    strbuf_add(copy, text->data);
    stem->text = strbuf_to_s(copy);
    stem->confidence = 0;
    return stem;
}

// Whether `character` is the value1 of a consonant token. Only the first row
// counts.
int is_consonant(tesro_handle *handle, const char *character, bool *consonant) {
    tesro::Statement &stmt = handle->internal->symbol_type_stmt;
    tesro::ResetOnExit reset(stmt);
    sqlite3_bind_text(stmt, 1, character, -1, SQLITE_STATIC);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        *consonant = sqlite3_column_int(stmt, 0) == TESRO_TOKEN_CONSONANT;
        return TESRO_SUCCESS;
    }
    *consonant = false;
    if (rc == SQLITE_DONE) return TESRO_SUCCESS;
    return fail_sqlite(handle, "Failed : %s");
}

}  // namespace

int tsf_get_last_syllable(tesro_handle *handle, strbuf *text, strbuf *syllable) {
    tesro_internal *internal = handle->internal;
    tesro::Statement &stmt = internal->symbol_type_stmt;
    if (!stmt.prepared() && stmt.prepare(internal->db, kSymbolType) != SQLITE_OK) {
        stmt.finalize();
        set_last_error(handle, "Failed to prepare : ");
        return TESRO_ERROR;
    }
    strbuf_clear(syllable);
    strbuf *character = get_pooled_string(handle);
    while (text->size > 0) {
        size_t start = tesro::utf8::last_start(text->data, text->size);
        strbuf_clear(character);
        strbuf_add(character, text->data + start);
        bool consonant = false;
        int rc = is_consonant(handle, strbuf_to_s(character), &consonant);
        if (rc != TESRO_SUCCESS) {
            strbuf_add(text, syllable->data);  // the text stays as it was
            return rc;
        }
        move_last_char_to_front(text, syllable);
        if (consonant) {
            strbuf_add(text, syllable->data);
            return TESRO_SUCCESS;
        }
    }
    strbuf_add(text, syllable->data);
    set_last_error(handle, "ending is null");
    return TESRO_ERROR;
}

// A rule may lead back to a text seen before (an ending rewritten to itself,
// two rules undoing each other) or keep growing the word; stemming stops at
// the first repeated stem and after a number of applications bounded by the
// word's length (and kMostStems), keeping the stems found until then.
int get_stems(tesro_handle *handle, const char *word, varray *stems) {
    int rule_count = 0;
    int rc = count_stem_rules(handle, &rule_count);
    if (rc != TESRO_SUCCESS || rule_count <= 0) return rc;

    strbuf *remaining = get_pooled_string(handle);
    strbuf_add(remaining, word);
    strbuf *ending = get_pooled_string(handle);
    std::unordered_set<std::string> seen{std::string(word)};
    size_t applications_left = std::min(4 * tesro::utf8::count(word) + 8, kMostStems);

    while (remaining->size > 0) {
        move_last_char_to_front(remaining, ending);
        if (ending->size > kLongestEnding) break;
        const char *new_ending = nullptr;
        Lookup lookup = find_rule(handle, strbuf_to_s(ending), &new_ending);
        if (lookup == Lookup::kError) {
            set_last_error(handle, "stemrule query failed");
            return TESRO_ERROR;
        }
        if (lookup == Lookup::kNoRule) continue;

        Exception exception = check_exception(handle, strbuf_to_s(ending), remaining);
        if (exception == Exception::kError) return TESRO_ERROR;
        if (exception == Exception::kBlocked) continue;

        // `new_ending` lives in the cache, which nothing evicts before this.
        strbuf_add(remaining, new_ending);
        if (applications_left == 0 || !seen.insert(strbuf_to_s(remaining)).second) break;
        --applications_left;
        if (remaining->size > 0) varray_push(stems, make_stem(handle, remaining));
        strbuf_clear(ending);
    }
    return TESRO_SUCCESS;
}

void free_stems(varray *stems) { varray_free(stems, std::free); }

void forget_stem_rules(tesro_handle *handle) { handle->internal->stem_rules.reset(); }
