// The scheme file: its schema, token records, the cached virama and the
// scheme details kept in `metadata`.
#include "scheme/scheme_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sqlite/file_kind.h"

namespace {

// The symbols columns are named again in the list that create_scheme_schema checks and in the two
// queries below, so a change here has to reach those too. The page size only takes effect while
// the database is still empty, which is why it comes before the first table. UNIQUE on the
// metadata key is what lets store_metadata replace a value.
constexpr const char *kSchemaTables =
    "pragma page_size=4096;"
    "create table if not exists metadata (key TEXT UNIQUE, value TEXT);"
    "create table if not exists symbols (id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER, "
    "pattern TEXT, value1 TEXT, value2 TEXT, value3 TEXT, tag TEXT, match_type INTEGER, "
    "priority INTEGER DEFAULT 0, accept_condition INTEGER, flags INTEGER DEFAULT 0);"
    "create table if not exists stemrules (id INTEGER PRIMARY KEY AUTOINCREMENT, old_ending TEXT, "
    "new_ending TEXT);"
    "create table if not exists stem_exceptions (id INTEGER PRIMARY KEY AUTOINCREMENT, stem TEXT, "
    "exception TEXT)";

constexpr const char *kSchemaIndexes =
    "create index if not exists index_metadata on metadata (key);"
    "create index if not exists index_pattern on symbols (pattern);"
    "create index if not exists index_value1 on symbols (value1);"
    "create index if not exists index_value2 on symbols (value2);"
    "create index if not exists index_value3 on symbols (value3);";

// Both token queries select the same eleven columns in the order in which fill_token_from_row
// reads them by position, so the three must change together.
constexpr const char *kTokensByType =
    "select id, type, match_type, pattern, value1, value2, value3, tag, priority, "
    "accept_condition, flags from symbols where type = ?1;";

// There is no order by, so if several rows match, SQLite decides which one is returned.
constexpr const char *kTokenByTypeAndMatch =
    "select id, type, match_type, pattern, value1, value2, value3, tag, priority, "
    "accept_condition, flags from symbols where type = ?1 and match_type = ?2 limit 1;";

// Ends the process, so the allocating helpers have no failure result for their callers to test.
[[noreturn]] void out_of_memory() {
    std::fputs("tesro: out of memory\n", stderr);
    std::abort();
}

// Copies at most TESRO_SYMBOL_MAX - 1 bytes and terminates; null is empty.
void copy_field(char *field, const char *text) {
    // Null comes from SQL NULL columns and from the blank tokens that tesro_get_all_tokens
    // requests.
    if (text == nullptr) {
        field[0] = '\0';
        return;
    }
    size_t length = strnlen(text, TESRO_SYMBOL_MAX - 1);
    memcpy(field, text, length);
    field[length] = '\0';
}

// The text belongs to the statement and lasts only until its next step or its end, so callers must
// copy what they keep. A NULL column gives a null pointer.
const char *column_text(sqlite3_stmt *row, int column) {
    return reinterpret_cast<const char *>(sqlite3_column_text(row, column));
}

// The failure text is a format with one %s for SQLite's message. Execution stops at the first
// statement that fails, and as the batches open no transaction, the statements before it stay
// applied.
int run_schema_batch(tesro_handle *handle, const char *sql, const char *failure) {
    char *error = nullptr;
    if (sqlite3_exec(handle->internal->db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return TESRO_SUCCESS;
    set_last_error(handle, failure, error != nullptr ? error : sqlite3_errmsg(handle->internal->db));
    // SQLite allocated the message, so its own free function releases it, and only after
    // set_last_error has used it. Null is accepted.
    sqlite3_free(error);
    return TESRO_STORAGE_ERROR;
}

// Null stays null, so a NULL value in the file leaves the detail unset rather than empty.
char *copy_of(const unsigned char *text) {
    if (text == nullptr) return nullptr;
    char *copy = xstrdup(reinterpret_cast<const char *>(text));
    if (copy == nullptr) out_of_memory();
    return copy;
}

// Assigns a text field of the details, replacing an earlier value of the same key.
void set_detail(const char *&field, const unsigned char *value) {
    // The fields are const for readers, but the details own these texts, hence the cast. On the
    // first assignment the field is still null from calloc and free does nothing.
    free(const_cast<char *>(field));
    field = copy_of(value);
}

// Keys that match no branch are ignored, so other metadata in the file does no harm to loading.
void apply_metadata_row(scheme_details *details, const char *key, const unsigned char *value) {
    if (key == nullptr) return;
    if (strcmp(key, "lang-code") == 0) {
        set_detail(details->lang_code, value);
    } else if (strcmp(key, "scheme-id") == 0) {
        set_detail(details->identifier, value);
    } else if (strcmp(key, "scheme-display-name") == 0) {
        set_detail(details->display_name, value);
    } else if (strcmp(key, "scheme-author") == 0) {
        set_detail(details->author, value);
    } else if (strcmp(key, "scheme-compiled-date") == 0) {
        set_detail(details->compiled_date, value);
    } else if (strcmp(key, "scheme-stable") == 0) {
        // Only the exact text "1" counts as stable; "0", "01" and NULL all give 0.
        details->is_stable =
            (value != nullptr && strcmp(reinterpret_cast<const char *>(value), "1") == 0) ? 1 : 0;
    }
}

int load_scheme_details(tesro_handle *handle, scheme_details **loaded) {
    tesro::Statement query;
    if (query.prepare(handle->internal->db, "select key, value from metadata;") != SQLITE_OK) {
        set_last_error(handle, "Failed to load scheme details: %s", sqlite3_errmsg(handle->internal->db));
        return TESRO_ERROR;
    }
    // Zeroed memory makes each text pointer null, so set_detail and free_scheme_details work
    // however few of the keys the file has.
    auto *details = static_cast<scheme_details *>(calloc(1, sizeof(scheme_details)));
    if (details == nullptr) out_of_memory();
    // Stays -1 when the file has no scheme-stable row, which keeps "not stated" apart from 0.
    details->is_stable = -1;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW)
        apply_metadata_row(details, column_text(query, 0), sqlite3_column_text(query, 1));
    // The loop also ends on a read error. The half-filled details are then freed and the caller's
    // pointer is left as it was.
    if (rc != SQLITE_DONE) {
        set_last_error(handle, "Failed to get metadata : %s", sqlite3_errmsg(handle->internal->db));
        free_scheme_details(details);
        return TESRO_ERROR;
    }
    *loaded = details;
    return TESRO_SUCCESS;
}

// An empty text counts as not given, so tesro_set_scheme_details leaves the stored value alone
// instead of clearing it.
bool given(const char *text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

// Frees the texts and the struct itself, so it fits details built by load_scheme_details, not a
// struct on the stack or one that points to literals.
void free_scheme_details(scheme_details *details) {
    if (details == nullptr) return;
    free(const_cast<char *>(details->lang_code));
    free(const_cast<char *>(details->identifier));
    free(const_cast<char *>(details->display_name));
    free(const_cast<char *>(details->author));
    free(const_cast<char *>(details->compiled_date));
    free(details);
}

// Only an empty file or a scheme is set up as a scheme: another database
// (another program's, a learnings file) is refused before anything in it
// changes. A scheme opened read-only is used as it is.
int create_scheme_schema(tesro_handle *handle) {
    sqlite3 *db = handle->internal->db;
    std::string reason;
    // Classification comes before the schema batches because those would add tables to whatever
    // database is open.
    const tesro::FileKind kind = tesro::classify_file(
        db,
        {{"symbols", {"id", "type", "match_type", "pattern", "value1", "value2", "value3", "tag", "priority",
                      "accept_condition", "flags"}}},
        reason);
    // The name may be null, so the messages below fall back to an empty text.
    const char *path = sqlite3_db_filename(db, "main");
    const bool read_only = sqlite3_db_readonly(db, "main") == 1;
    if (kind == tesro::FileKind::unreadable) {
        set_last_error(handle, "Failed to initialize output file : %s", reason.c_str());
        return TESRO_STORAGE_ERROR;
    }
    // A writable empty file goes on to receive the schema; a read-only one can never get its
    // tables, so it is refused.
    if (kind == tesro::FileKind::empty && read_only) {
        set_last_error(handle, "'%s' is not a scheme file: it is empty", path != nullptr ? path : "");
        return TESRO_STORAGE_ERROR;
    }
    if (kind == tesro::FileKind::foreign) {
        set_last_error(handle, "'%s' is not a scheme file: %s. It was left untouched.", path != nullptr ? path : "",
                       reason.c_str());
        return TESRO_STORAGE_ERROR;
    }
    // The schema batches need write access, so a read-only scheme has to return before them.
    if (read_only) return TESRO_SUCCESS;
    // Tables come first because the indexes refer to them. On an existing scheme, "if not exists"
    // skips what is there and adds what is missing, but does not alter the columns of an existing
    // table.
    int rc = run_schema_batch(handle, kSchemaTables, "Failed to initialize output file : %s");
    if (rc != TESRO_SUCCESS) return rc;
    return run_schema_batch(handle, kSchemaIndexes, "Failed to generate indexes : %s");
}

// Sets each field, so a token reused from the pool keeps nothing of its earlier contents. The
// texts are copied into the token's own arrays and the arguments need not outlive the call.
void fill_token(vtoken *token, int id, int type, int match_type, const char *pattern,
                const char *value1, const char *value2, const char *value3, const char *tag,
                int priority, int accept_condition, int flags) {
    token->id = id;
    token->type = type;
    token->match_type = match_type;
    token->priority = priority;
    token->accept_condition = accept_condition;
    token->flags = flags;
    copy_field(token->tag, tag);
    copy_field(token->pattern, pattern);
    copy_field(token->value1, value1);
    copy_field(token->value2, value2);
    copy_field(token->value3, value3);
}

// The token comes from malloc and is not in the pool unless the caller adds it, as
// get_pooled_token does.
vtoken *make_token(int id, int type, int match_type, const char *pattern, const char *value1,
                   const char *value2, const char *value3, const char *tag, int priority,
                   int accept_condition, int flags) {
    auto *token = static_cast<vtoken *>(malloc(sizeof(vtoken)));
    if (token == nullptr) out_of_memory();
    fill_token(token, id, type, match_type, pattern, value1, value2, value3, tag, priority,
               accept_condition, flags);
    return token;
}

// Reuses a token from the handle's pool, or makes one and adds it when the pool has none to give.
// The pool keeps the pointer, so callers must not free the token, and its contents are overwritten
// once the pool hands it out again.
vtoken *get_pooled_token(tesro_handle *handle, int id, int type, int match_type,
                         const char *pattern, const char *value1, const char *value2,
                         const char *value3, const char *tag, int priority,
                         int accept_condition, int flags) {
    tesro_internal *internal = handle->internal;
    if (internal->token_pool == nullptr) internal->token_pool = vpool_init();
    auto *token = static_cast<vtoken *>(vpool_get(internal->token_pool));
    if (token == nullptr) {
        token = make_token(id, type, match_type, pattern, value1, value2, value3, tag, priority,
                           accept_condition, flags);
        vpool_add(internal->token_pool, token);
        return token;
    }
    fill_token(token, id, type, match_type, pattern, value1, value2, value3, tag, priority,
               accept_condition, flags);
    return token;
}

// Column numbers follow the select lists of the token queries: 3 is the pattern, 4 to 6 are the
// values, 7 is the tag. The texts are copied, so the token outlives the row.
void fill_token_from_row(vtoken *token, sqlite3_stmt *row) {
    fill_token(token, sqlite3_column_int(row, 0), sqlite3_column_int(row, 1),
               sqlite3_column_int(row, 2), column_text(row, 3), column_text(row, 4),
               column_text(row, 5), column_text(row, 6), column_text(row, 7),
               sqlite3_column_int(row, 8), sqlite3_column_int(row, 9), sqlite3_column_int(row, 10));
}

// A missing token is not an error: the result is TESRO_SUCCESS with found at 0 and the token
// untouched, so callers must test found before they read it.
int get_token_by_type(tesro_handle *handle, int token_type, vtoken *token, int *found) {
    *found = 0;
    tesro::Statement query;
    if (query.prepare(handle->internal->db, kTokenByTypeAndMatch) != SQLITE_OK) {
        set_last_error(handle, "Failed to get token by type. Error preparing : %s",
                       sqlite3_errmsg(handle->internal->db));
        return TESRO_ERROR;
    }
    sqlite3_bind_int(query, 1, token_type);
    sqlite3_bind_int(query, 2, TESRO_MATCH_EXACT);
    int rc = sqlite3_step(query);
    if (rc == SQLITE_ROW) {
        fill_token_from_row(token, query);
        *found = 1;
        return TESRO_SUCCESS;
    }
    if (rc == SQLITE_DONE) return TESRO_SUCCESS;
    set_last_error(handle, "Failed to get token by type : %s", sqlite3_errmsg(handle->internal->db));
    return TESRO_ERROR;
}

// The virama is looked up once and then kept on the handle. A scheme without one gives
// TESRO_SUCCESS and a null pointer, and as that outcome is not cached, the next call queries
// again.
int get_virama(tesro_handle *handle, vtoken **virama) {
    tesro_internal *internal = handle->internal;
    if (internal->virama == nullptr) {
        vtoken candidate;
        int found = 0;
        int rc = get_token_by_type(handle, TESRO_TOKEN_VIRAMA, &candidate, &found);
        if (rc != TESRO_SUCCESS) return rc;
        if (found) {
            // The cached copy has its own allocation and not a pooled token, since a pooled one
            // could be refilled with other contents later.
            internal->virama = static_cast<vtoken *>(malloc(sizeof(vtoken)));
            if (internal->virama == nullptr) out_of_memory();
            *internal->virama = candidate;
        }
    }
    *virama = internal->virama;
    return TESRO_SUCCESS;
}

// "Insert or replace" relies on the UNIQUE key: a second store of the same key replaces the row
// instead of adding another.
int store_metadata(tesro_handle *handle, const char *key, const char *value) {
    tesro::Statement insert;
    sqlite3 *db = handle->internal->db;
    if (insert.prepare(db, "insert or replace into metadata (key, value) values (?1, ?2);") != SQLITE_OK) {
        set_last_error(handle, "Failed to add metadata : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    // SQLITE_STATIC makes SQLite use the caller's memory without copying it. That holds here
    // because the statement is stepped within this call, while key and value are still valid.
    sqlite3_bind_text(insert, 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, value, -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) {
        set_last_error(handle, "Failed to add metadata : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    return TESRO_SUCCESS;
}

extern "C" {

TESRO_EXPORT int tesro_get_all_tokens(tesro_handle *handle, int token_type, varray **tokens) {
    if (handle == nullptr || tokens == nullptr) return TESRO_ARGS_ERROR;
    tesro_internal *internal = handle->internal;
    *tokens = internal->all_tokens;
    // The handle has one such array and returns it each time, so a new call replaces the result of
    // the one before. After an error it may hold the rows read so far.
    varray_clear(internal->all_tokens);

    tesro::Statement query;
    if (query.prepare(internal->db, kTokensByType) != SQLITE_OK) {
        set_last_error(handle, "Failed to get all tokens : %s", sqlite3_errmsg(internal->db));
        return TESRO_ERROR;
    }
    sqlite3_bind_int(query, 1, token_type);
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        // The token is taken blank and then filled from the row. The array receives only the
        // pointer; the pool keeps the token.
        vtoken *token = get_pooled_token(handle, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, 0, 0, 0);
        fill_token_from_row(token, query);
        varray_push(internal->all_tokens, token);
    }
    if (rc != SQLITE_DONE) {
        set_last_error(handle, "Failed to get all tokens : %s", sqlite3_errmsg(internal->db));
        return TESRO_ERROR;
    }
    return TESRO_SUCCESS;
}

TESRO_EXPORT int tesro_get_scheme_details(tesro_handle *handle, scheme_details **details) {
    if (handle == nullptr || details == nullptr) return TESRO_ARGS_ERROR;
    tesro_internal *internal = handle->internal;
    // The details are read on the first successful call and kept on the handle, and later calls
    // return the same struct. It stays the handle's, so callers must not free it. A failed load
    // leaves the cache null, and the next call tries again.
    if (internal->scheme_details == nullptr) {
        int rc = load_scheme_details(handle, &internal->scheme_details);
        if (rc != TESRO_SUCCESS) return rc;
    }
    *details = internal->scheme_details;
    return TESRO_SUCCESS;
}

// Each value is stored by its own statement with no transaction opened here, so when one fails,
// those stored before it remain.
TESRO_EXPORT int tesro_set_scheme_details(tesro_handle *handle, scheme_details *details) {
    if (handle == nullptr || details == nullptr) return TESRO_ARGS_ERROR;
    set_last_error(handle, nullptr);

    int rc;
    if (given(details->lang_code)) {
        // Tested before anything is stored, so a refused code leaves the metadata unchanged. Only
        // the length counts: "ml" passes and "mal" does not.
        if (strlen(details->lang_code) != 2) {
            set_last_error(handle, "Language code should be one of ISO 639-1 two letter codes.");
            return TESRO_ERROR;
        }
        if ((rc = store_metadata(handle, "lang-code", details->lang_code)) != TESRO_SUCCESS) return rc;
        log_message(handle, "Set language code to : %s", details->lang_code);
    }
    struct Field {
        const char *key;
        const char *value;
        const char *log;
    };
    // Each log text is used as a format and must hold exactly one %s, for the value.
    const Field fields[] = {
        {"scheme-id", details->identifier, "Set language identifier to : %s"},
        {"scheme-display-name", details->display_name, "Set language display name to : %s"},
        {"scheme-author", details->author, "Set author to : %s"},
        {"scheme-compiled-date", details->compiled_date, "Set compiled date to : %s"},
    };
    for (const Field &field : fields) {
        if (!given(field.value)) continue;
        if ((rc = store_metadata(handle, field.key, field.value)) != TESRO_SUCCESS) return rc;
        log_message(handle, field.log, field.value);
    }
    // Sixteen bytes hold any 32-bit int, whose longest form, -2147483648, takes eleven characters
    // and the terminator. Unlike the texts, this value has no "not given" test and is written on
    // each call that gets this far.
    char stable[16];
    snprintf(stable, sizeof stable, "%d", details->is_stable);
    return store_metadata(handle, "scheme-stable", stable);
}

}  // extern "C"
