// The scheme file: schema, token records, the virama and scheme details.
#pragma once

#include "core/handle.h"

// Creates the scheme tables and indexes where absent.
int create_scheme_schema(tesro_handle *handle);

// Token records. The argument order is the column order of every reader of
// `symbols`: id, type, match_type, pattern, value1, value2, value3, tag,
// priority, accept_condition, flags. Texts are cut to 29 bytes; null is empty.
void fill_token(vtoken *token, int id, int type, int match_type, const char *pattern,
                const char *value1, const char *value2, const char *value3, const char *tag,
                int priority, int accept_condition, int flags);
// New record owned by the caller (free with free()).
vtoken *make_token(int id, int type, int match_type, const char *pattern, const char *value1,
                   const char *value2, const char *value3, const char *tag, int priority,
                   int accept_condition, int flags);
// Pooled record: valid until the handle's pools are reset.
vtoken *get_pooled_token(tesro_handle *handle, int id, int type, int match_type,
                         const char *pattern, const char *value1, const char *value2,
                         const char *value3, const char *tag, int priority,
                         int accept_condition, int flags);
// Fills `token` from the current row of a statement whose columns follow the
// order above.
void fill_token_from_row(vtoken *token, sqlite3_stmt *row);

int get_token_by_type(tesro_handle *handle, int token_type, vtoken *token, int *found);
// The scheme's exact virama token, cached in the handle; *virama is null when
// the scheme has none (not an error).
int get_virama(tesro_handle *handle, vtoken **virama);
// Frees a details record loaded by tesro_get_scheme_details, texts included.
void free_scheme_details(scheme_details *details);
int store_metadata(tesro_handle *handle, const char *key, const char *value);
