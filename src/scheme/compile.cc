// Building a scheme file: token creation with its checks, duplicate rules,
// generated dead consonants and joiner values, buffered transactions, the
// flag bits the tokenizer relies on, the schema stamp, and stem rules.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/handle.h"
#include "scheme/scheme_store.h"
#include "scheme/tokenizer.h"

namespace {

constexpr const char *kNonJoiner = "\xE2\x80\x8C";  // U+200C
constexpr const char *kJoiner = "\xE2\x80\x8D";     // U+200D

constexpr const char *kInsertToken =
    "insert into symbols (type, pattern, value1, value2, value3, tag, match_type, priority, "
    "accept_condition) values (?1, trim(?2), trim(?3), trim(?4), trim(?5), trim(?6), ?7, ?8, ?9);";
// The insert trims what it stores, so the lookups trim their arguments too. Otherwise " ka" would
// be stored as "ka" and yet not be recognised as its duplicate.
constexpr const char *kExactPatternExists =
    "select count(1) from symbols where pattern = trim(?1) and match_type = ?2";
constexpr const char *kPatternWithValueExists =
    "select count(1) from symbols where pattern = trim(?1) and value1 = trim(?2)";
constexpr const char *kInsertStemrule =
    "insert into stemrules (old_ending,new_ending) values (?1, ?2);";
constexpr const char *kInsertStemException =
    "insert into stem_exceptions(stem, exception) values (?1, ?2)";

const char *or_empty(const char *text) { return text != nullptr ? text : ""; }

// The longest text accepted is TESRO_SYMBOL_MAX - 1 bytes, which leaves room for the terminator in
// a buffer of that size. Null passes, because some fields are optional.
bool too_long(const char *text) {
    return text != nullptr && strnlen(text, TESRO_SYMBOL_MAX) >= TESRO_SYMBOL_MAX;
}

bool ends_with(const char *text, const char *suffix) {
    size_t text_length = strlen(text);
    size_t suffix_length = strlen(suffix);
    return suffix_length <= text_length &&
           memcmp(text + text_length - suffix_length, suffix, suffix_length) == 0;
}

// The texts and numbers of one token as they are about to be stored.
struct TokenFields {
    // These pointers are borrowed. Whoever fills the struct keeps the texts alive until
    // persist_token has stepped its insert, because the binds do not copy them.
    const char *pattern;
    const char *value1;
    const char *value2;  // may be null
    const char *value3;  // may be null
    const char *tag;     // may be null
    int type;
    int match_type;
    int priority;
    int accept_condition;
};

int execute(tesro_handle *handle, const char *sql) {
    return sqlite3_exec(handle->internal->db, sql, nullptr, nullptr, nullptr);
}

// Opens the transaction for the first buffered token and does nothing while one is open, since
// SQLite refuses a BEGIN inside another. The flag is set only once BEGIN has succeeded, so a
// failed start is not mistaken for an open transaction.
int begin_buffering(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (internal->buffering) return TESRO_SUCCESS;
    if (execute(handle, "BEGIN;") != SQLITE_OK) {
        set_last_error(handle, "Failed to start buffering : %s", sqlite3_errmsg(internal->db));
        return TESRO_STORAGE_ERROR;
    }
    internal->buffering = 1;
    return TESRO_SUCCESS;
}

// Discards everything written since "BEGIN;": tokens, stem rules, metadata.
void rollback_buffering(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (!internal->buffering) return;
    execute(handle, "ROLLBACK;");
    internal->buffering = 0;
}

int commit_buffering(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (!internal->buffering) return TESRO_SUCCESS;
    log_message(handle, "Writing changes to file...");
    if (execute(handle, "COMMIT;") != SQLITE_OK) {
        // The transaction is still open; a later flush can try again.
        set_last_error(handle, "Failed to flush changes : %s", sqlite3_errmsg(internal->db));
        return TESRO_STORAGE_ERROR;
    }
    // Cleared between the two statements, because the data is committed by now and VACUUM cannot
    // run inside a transaction. A failed VACUUM therefore returns TESRO_STORAGE_ERROR although the
    // tokens are kept.
    internal->buffering = 0;
    log_message(handle, "Compacting file...");
    if (execute(handle, "VACUUM;") != SQLITE_OK) {
        set_last_error(handle, "Failed to compact file : %s", sqlite3_errmsg(internal->db));
        return TESRO_STORAGE_ERROR;
    }
    return TESRO_SUCCESS;
}

int stamp_schema_version(tesro_handle *handle) {
    char sql[64];
    snprintf(sql, sizeof sql, "PRAGMA user_version=%d;", TESRO_SCHEMA_VERSION);
    if (execute(handle, sql) != SQLITE_OK) {
        set_last_error(handle, "Failed to stamp schema version : %s",
                       sqlite3_errmsg(handle->internal->db));
        return TESRO_STORAGE_ERROR;
    }
    return TESRO_SUCCESS;
}

// An exact token is a duplicate of any exact token with the same pattern, so
// a pattern has at most one; a possibility token only of a token with the
// same pattern and value1.
int token_already_persisted(tesro_handle *handle, const char *pattern, const char *value1,
                            int match_type, bool *answer) {
    *answer = false;
    sqlite3 *db = handle->internal->db;
    // This choice decides both the query and the meaning of its second parameter. With an exact
    // "ka" stored for X, another exact "ka" for Y is a duplicate, while a possibility "ka" for Y
    // is not.
    bool exact = match_type == TESRO_MATCH_EXACT;
    tesro::Statement query;
    if (query.prepare(db, exact ? kExactPatternExists : kPatternWithValueExists) != SQLITE_OK) {
        set_last_error(handle, "Failed to check already persisted : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    sqlite3_bind_text(query, 1, pattern, -1, SQLITE_STATIC);
    if (exact)
        sqlite3_bind_int(query, 2, TESRO_MATCH_EXACT);
    else
        sqlite3_bind_text(query, 2, value1, -1, SQLITE_STATIC);
    int rc = sqlite3_step(query);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        set_last_error(handle, "Failed to check already persisted : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    *answer = rc == SQLITE_ROW && sqlite3_column_int(query, 0) > 0;
    return TESRO_SUCCESS;
}

// Looks for a duplicate first, then inserts one row. A skipped duplicate reports success though
// nothing was written, so the callers carry on as if it had been stored; a refused one is an
// error, on which they roll back a buffered batch.
int persist_token(tesro_handle *handle, const TokenFields &token) {
    bool duplicate = false;
    int rc = token_already_persisted(handle, token.pattern, token.value1, token.match_type, &duplicate);
    if (rc != TESRO_SUCCESS) return rc;
    if (duplicate) {
        if (handle->internal->skip_duplicate_tokens) {
            log_message(handle, "%s => %s is already available. Ignoring duplicate tokens",
                        token.pattern, token.value1);
            return TESRO_SUCCESS;
        }
        set_last_error(handle,
                       "There is already a match available for '%s => %s'. Duplicate entries are "
                       "not allowed",
                       token.pattern, token.value1);
        return TESRO_ERROR;
    }

    sqlite3 *db = handle->internal->db;
    tesro::Statement insert;
    if (insert.prepare(db, kInsertToken) != SQLITE_OK) {
        set_last_error(handle, "Failed to initialize statement : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    sqlite3_bind_int(insert, 1, token.type);
    sqlite3_bind_text(insert, 2, token.pattern, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, token.value1, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, or_empty(token.value2), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, or_empty(token.value3), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, or_empty(token.tag), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 7, token.match_type);
    sqlite3_bind_int(insert, 8, token.priority);
    sqlite3_bind_int(insert, 9, token.accept_condition);
    if (sqlite3_step(insert) != SQLITE_DONE) {
        set_last_error(handle, "Failed to persist token : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    return TESRO_SUCCESS;
}

// Sets `bit` on every token whose value in the select's column is a proper
// prefix of another token's value there. The select yields each distinct
// value once, shortest first, so all of a value's proper prefixes have been
// seen when its prefixes are tested. Prefixes are bytewise: one that ends
// inside a character matches nothing.
int mark_prefix_tokens(tesro_handle *handle, sqlite3_stmt *select, sqlite3_stmt *update) {
    sqlite3 *db = handle->internal->db;
    // The views in the set need strings that never move. A deque leaves its elements in place as
    // it grows at the end, while a vector could relocate short strings along with the characters
    // held inside them.
    std::deque<std::string> seen_texts;  // stable storage behind the set's views
    std::unordered_set<std::string_view> seen;
    int rc;
    // With the patterns "k", "ka" and "kaa", the row "ka" marks "k", and the row "kaa" marks "k"
    // again and then "ka"; "kaa" itself stays unmarked. Marking twice does no harm, because the
    // update only ors the bit in.
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        const char *value = reinterpret_cast<const char *>(sqlite3_column_text(select, 1));
        std::string_view text(or_empty(value), static_cast<size_t>(sqlite3_column_bytes(select, 1)));
        // Only proper prefixes: the value itself is not in the set yet.
        for (size_t end = 1; end < text.size() && !seen.empty(); ++end) {
            std::string_view prefix = text.substr(0, end);
            if (seen.count(prefix) == 0) continue;
            // SQLite rejects new bindings on a statement that was stepped and not reset, and this
            // one is stepped for each prefix found.
            tesro::ResetOnExit reset(update);
            // Bound by length, since the prefix has no terminator of its own. It points into the
            // current row of the select, which stays valid until that statement is stepped again.
            sqlite3_bind_text(update, 1, prefix.data(), static_cast<int>(prefix.size()),
                              SQLITE_STATIC);
            int step = sqlite3_step(update);
            if (step != SQLITE_DONE) {
                set_last_error(handle, "Failed to update flags: %d, %s", step, sqlite3_errmsg(db));
                return TESRO_ERROR;
            }
        }
        // The row's text is gone after the next step of the select, so it is copied first and the
        // set gets a view of the copy.
        seen.insert(seen_texts.emplace_back(text));
    }
    if (rc != SQLITE_DONE) {
        set_last_error(handle, "Failed to execute statement: %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    return TESRO_SUCCESS;
}

// Adds the "longer match exists" bits over the whole table. Bits are only
// ever added, so running it again over the same tokens changes nothing.
int regenerate_token_flags(tesro_handle *handle) {
    struct Column {
        const char *name;
        int bit;
    };
    // value1 and value2 share one bit, yet each column is compared only with itself: a value2 that
    // begins some longer value1 earns no mark from it.
    static constexpr Column kColumns[] = {
        {"pattern", TESRO_FLAG_MORE_MATCHES_FOR_PATTERN},
        {"value1", TESRO_FLAG_MORE_MATCHES_FOR_VALUE},
        {"value2", TESRO_FLAG_MORE_MATCHES_FOR_VALUE},
    };
    sqlite3 *db = handle->internal->db;
    for (const Column &column : kColumns) {
        // A column name cannot be bound as a parameter, so it is joined into the SQL text. The
        // names come only from the fixed table above.
        std::string name = column.name;
        std::string select_sql = "select id, " + name + " from symbols group by " + name +
                                 " order by length(" + name + ") asc;";
        std::string update_sql = "update symbols set flags = flags | " + std::to_string(column.bit) +
                                 " where " + name + " = ?1;";
        tesro::Statement select;
        if (select.prepare(db, select_sql.c_str()) != SQLITE_OK) {
            set_last_error(handle, "Failed to prepare statement to get all %s: %s", column.name,
                           sqlite3_errmsg(db));
            return TESRO_ERROR;
        }
        tesro::Statement update;
        if (update.prepare(db, update_sql.c_str()) != SQLITE_OK) {
            set_last_error(handle, "Failed to prepare statement update flags for %s: %s",
                           column.name, sqlite3_errmsg(db));
            return TESRO_ERROR;
        }
        int rc = mark_prefix_tokens(handle, select, update);
        if (rc != TESRO_SUCCESS) return rc;
    }
    return TESRO_SUCCESS;
}

// `text` followed by the virama's value, cut to what a token field holds.
std::string with_virama(const char *text, const vtoken *virama) {
    char joined[TESRO_SYMBOL_MAX];
    snprintf(joined, sizeof joined, "%s%s", text, virama->value1);
    return joined;
}

// "ka" qualifies. "kaa" does not, because its a is doubled, and a bare "a" does not, because no
// pattern would be left without it.
bool takes_dead_consonant(const char *pattern) {
    size_t length = strlen(pattern);
    return length > 1 && pattern[length - 1] == 'a' && pattern[length - 2] != 'a';
}

// With automatic dead consonants on: a consonant already ending in the virama
// is stored as a dead consonant; otherwise a pattern ending in a single "a"
// first gets its dead consonant (the pattern without the "a", the values with
// the virama appended). May change token.type.
int apply_dead_consonant_rule(tesro_handle *handle, TokenFields &token, bool buffered) {
    // Has to run before the token itself is stored, while its type can still change. With "ka" for
    // X and a virama V it stores "k" for XV as a dead consonant, after which create_token stores
    // "ka" for X as the consonant.
    vtoken *virama = nullptr;
    int rc = get_virama(handle, &virama);
    if (rc != TESRO_SUCCESS) return rc;
    // A scheme that has its dead consonants generated must therefore define its virama before its
    // first consonant.
    if (virama == nullptr) {
        set_last_error(handle, "Virama needs to be set before auto generating dead consonants");
        return TESRO_ERROR;
    }
    // No second token is made here: only the type changes, and create_token then stores this one
    // token under it.
    if (ends_with(token.value1, virama->value1)) {
        token.type = TESRO_TOKEN_DEAD_CONSONANT;
        return TESRO_SUCCESS;
    }
    if (!takes_dead_consonant(token.pattern)) return TESRO_SUCCESS;

    // These are named strings because dead only points at them, and the texts must outlive the
    // call to persist_token.
    std::string pattern(token.pattern, strlen(token.pattern) - 1);
    std::string value1 = with_virama(token.value1, virama);
    std::string value2 = token.value2 != nullptr ? with_virama(token.value2, virama) : std::string();
    TokenFields dead = token;
    dead.type = TESRO_TOKEN_DEAD_CONSONANT;
    dead.pattern = pattern.c_str();
    dead.value1 = value1.c_str();
    dead.value2 = value2.c_str();
    rc = persist_token(handle, dead);
    // create_token returns at once when this function fails and does no rollback for it, so a
    // failed insert has to be undone here.
    if (rc != TESRO_SUCCESS && buffered) rollback_buffering(handle);
    return rc;
}

// Checks run in this order and a failed one changes nothing.
int check_token_arguments(tesro_handle *handle, const TokenFields &token) {
    // value1 is required even for joiners and non-joiners, whose text create_token replaces
    // afterwards. This test and the one for type 0 return the code without setting a message.
    if (token.pattern == nullptr || token.value1 == nullptr) return TESRO_ARGS_ERROR;
    if (too_long(token.pattern) || too_long(token.value1) || too_long(token.value2) ||
        too_long(token.value3) || too_long(token.tag)) {
        set_last_error(handle,
                       "Length of pattern, tag, value1 or value2, value3 should be less than "
                       "TESRO_SYMBOL_MAX");
        return TESRO_ARGS_ERROR;
    }
    if (token.match_type != TESRO_MATCH_EXACT && token.match_type != TESRO_MATCH_POSSIBILITY) {
        set_last_error(handle,
                       "match_type should be either TESRO_MATCH_EXACT or TESRO_MATCH_POSSIBILITY");
        return TESRO_ARGS_ERROR;
    }
    if (token.accept_condition < TESRO_TOKEN_ACCEPT_ANYWHERE ||
        token.accept_condition > TESRO_TOKEN_ACCEPT_AT_END) {
        set_last_error(handle,
                       "Invalid accept condition specified. It should be one of "
                       "TESRO_TOKEN_ACCEPT_XXX");
        return TESRO_ARGS_ERROR;
    }
    if (token.type == 0) return TESRO_ARGS_ERROR;
    return TESRO_SUCCESS;
}

// Validates, opens the buffer if asked, settles type and values, then stores the token. The struct
// is taken by value because these steps rewrite it. A buffered token waits for tesro_flush_buffer
// to get its flags and the schema stamp, while an unbuffered one has the flags of the whole table
// worked out on every call, which makes buffering the cheaper way to load many tokens.
int create_token(tesro_handle *handle, TokenFields token, bool buffered) {
    forget_scheme_mirrors(handle);
    set_last_error(handle, nullptr);
    int rc = check_token_arguments(handle, token);
    if (rc != TESRO_SUCCESS) return rc;
    // Comes after the checks, so a call with bad arguments never opens a transaction.
    if (buffered && (rc = begin_buffering(handle)) != TESRO_SUCCESS) return rc;

    if (token.type == TESRO_TOKEN_NON_JOINER) {
        token.value1 = token.value2 = kNonJoiner;
    } else if (token.type == TESRO_TOKEN_JOINER) {
        token.value1 = token.value2 = kJoiner;
    } else if (token.type == TESRO_TOKEN_CONSONANT && handle->internal->auto_dead_consonants) {
        rc = apply_dead_consonant_rule(handle, token, buffered);
        if (rc != TESRO_SUCCESS) return rc;
    }

    rc = persist_token(handle, token);
    if (rc != TESRO_SUCCESS) {
        // A refused duplicate thus costs the whole batch. Under skip_duplicate_tokens
        // persist_token reports success instead, and the batch goes on.
        if (buffered) rollback_buffering(handle);
        return rc;
    }
    if (buffered) return TESRO_SUCCESS;
    // The new token may be a longer match for older ones or have longer ones itself, so the flags
    // are worked out over the whole table and not for this row alone.
    rc = regenerate_token_flags(handle);
    if (rc != TESRO_SUCCESS) return rc;
    return stamp_schema_version(handle);
}

// Writes to the same connection as the tokens: during an open batch the rule joins that
// transaction and waits for the flush, otherwise it is stored at once.
int persist_stemrule(tesro_handle *handle, const char *old_ending, const char *new_ending) {
    tesro_internal *internal = handle->internal;
    // Prepared on first use and kept in the handle for later rules, unlike the token insert, which
    // is prepared anew for each token.
    tesro::Statement &insert = internal->insert_stemrule_stmt;
    if (!insert.prepared() && insert.prepare(internal->db, kInsertStemrule) != SQLITE_OK) {
        set_last_error(handle, "Failed to prepare statement : %s", sqlite3_errmsg(internal->db));
        return TESRO_ERROR;
    }
    tesro::ResetOnExit reset(insert);
    if (sqlite3_bind_text(insert, 1, old_ending, -1, SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_text(insert, 2, new_ending, -1, SQLITE_STATIC) != SQLITE_OK) {
        set_last_error(handle, "Failed binding : %s", sqlite3_errmsg(internal->db));
        return TESRO_ERROR;
    }
    if (sqlite3_step(insert) != SQLITE_DONE) {
        set_last_error(handle, "Failed to persist stemrule : %s", sqlite3_errmsg(internal->db));
        return TESRO_ERROR;
    }
    return TESRO_SUCCESS;
}

// Takes the same course as persist_stemrule with a cached statement of its own. Its caller has
// already refused null and empty texts.
int persist_stem_exception(tesro_handle *handle, const char *stem, const char *exception) {
    tesro_internal *internal = handle->internal;
    tesro::Statement &insert = internal->insert_stem_exception_stmt;
    if (!insert.prepared() && insert.prepare(internal->db, kInsertStemException) != SQLITE_OK) {
        set_last_error(handle, "Failed to initialize statement : %s", sqlite3_errmsg(internal->db));
        return TESRO_ERROR;
    }
    tesro::ResetOnExit reset(insert);
    sqlite3_bind_text(insert, 1, stem, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, exception, -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) {
        set_last_error(handle, "Failed to persist stemrule : %s", sqlite3_errmsg(internal->db));
        return TESRO_ERROR;
    }
    return TESRO_SUCCESS;
}

bool is_empty(const char *text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

extern "C" {

TESRO_EXPORT int tesro_create_token(tesro_handle *handle, const char *pattern, const char *value1,
                                    const char *value2, const char *value3, const char *tag,
                                    int token_type, int match_type, int priority,
                                    int accept_condition, int buffered) {
    if (handle == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] {
        TokenFields token{pattern,    value1,     value2,   value3,          tag,
                          token_type, match_type, priority, accept_condition};
        return create_token(handle, token, buffered != 0);
    });
}

TESRO_EXPORT int tesro_flush_buffer(tesro_handle *handle) {
    if (handle == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] {
        forget_scheme_mirrors(handle);
        // Flags and stamp are written while the transaction is still open, so they are committed
        // together with the tokens they belong to. An error in either returns before the commit
        // and leaves the batch open.
        int rc = regenerate_token_flags(handle);
        if (rc != TESRO_SUCCESS) return rc;
        rc = stamp_schema_version(handle);
        if (rc != TESRO_SUCCESS) return rc;
        return commit_buffering(handle);
    });
}

TESRO_EXPORT int tesro_create_stemrule(tesro_handle *handle, const char *old_ending,
                                       const char *new_ending) {
    if (handle == nullptr) return TESRO_ERROR;
    return tesro::guarded(handle, [&] {
        // Only null is refused here; an empty ending is accepted, whereas
        // tesro_create_stem_exception wants both of its texts non-empty.
        if (old_ending == nullptr || new_ending == nullptr) {
            set_last_error(handle, "No ending supplied");
            return TESRO_ERROR;
        }
        forget_scheme_mirrors(handle);
        if (persist_stemrule(handle, old_ending, new_ending) != TESRO_SUCCESS) {
            fputs("Error at persist stemrule\n", stdout);
            return TESRO_ERROR;
        }
        return TESRO_SUCCESS;
    });
}

TESRO_EXPORT int tesro_create_stem_exception(tesro_handle *handle, const char *stem,
                                             const char *exception) {
    if (handle == nullptr) return TESRO_ERROR;
    return tesro::guarded(handle, [&] {
        if (is_empty(stem)) {
            set_last_error(handle, "No rule");
            return TESRO_ERROR;
        }
        if (is_empty(exception)) {
            set_last_error(handle, "Invalid exception supplied");
            return TESRO_ERROR;
        }
        forget_scheme_mirrors(handle);
        return persist_stem_exception(handle, stem, exception) == TESRO_SUCCESS ? TESRO_SUCCESS
                                                                                : TESRO_ERROR;
    });
}

}  // extern "C"
