// The suggestions file ("words" store) and its primitives.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/handle.h"

int words_store_init(tesro_handle *handle);
// Changes whenever a suggestions file is set up, so that an operation can
// tell that a callback replaced the one it works on.
uint64_t words_store_generation(tesro_handle *handle);
// 1 when a suggestions file is open; otherwise sets the last error, gives 0.
int words_store_enabled(tesro_handle *handle);
int words_store_begin(tesro_handle *handle);
// "BEGIN IMMEDIATE;": the write lock is taken now, not at the first write.
int words_store_begin_immediate(tesro_handle *handle);
int words_store_commit(tesro_handle *handle);
int words_store_rollback(tesro_handle *handle);
int words_store_sync_off(tesro_handle *handle);
int words_store_vacuum(tesro_handle *handle);
int words_store_add_word(tesro_handle *handle, const char *word, int confidence);
int words_store_add_pattern(tesro_handle *handle, const char *pattern, int64_t word_id,
                            int keep_unlearned);
// The same for a pattern given with its length (it holds no NUL byte).
int words_store_add_pattern(tesro_handle *handle, std::string_view pattern, int64_t word_id,
                            int keep_unlearned);
// *word_id is -1 when the word is not stored.
int words_store_find_word(tesro_handle *handle, const char *word, int64_t *word_id);
int words_store_count(tesro_handle *handle, int learned_only, int *count);
// Forgets the last-stored-word cache (after a delete or a rollback), and
// the ids the corpus stage remembers.
void words_store_forget_last_word(tesro_handle *handle);
// The SQLite result code of the first store statement that failed since the
// last call (SQLITE_OK when none did), and forgets it. A corpus stops on any:
// such a failure may have ended its transaction.
int words_store_take_failure(tesro_handle *handle);

// Staged writes (link_stage.h) for the open corpus transaction: links and
// confidence raises wait in memory and reach the tables in key order.
// Everything that reads the store calls words_store_write_staged first;
// reset_pool does, so every operation that resets the pools sees them.
int words_store_stage_writes(tesro_handle *handle);
// Whether writes are being staged (links then need no skip set of their own).
bool words_store_staging(tesro_handle *handle);
// While held, words_store_write_staged leaves the writes staged: the
// corpus's own work reads nothing.
void words_store_hold_staged(tesro_handle *handle, bool held);
// Writes what is staged; a failure (now or of an earlier write) gives
// TESRO_ERROR with "Failed to learn pattern : %s".
int words_store_write_staged(tesro_handle *handle);
// Stops staging, dropping what is staged (after write and commit, or a
// rollback).
void words_store_end_staging(tesro_handle *handle);
// The connection is closing: statements prepared for staging go.
void words_store_release_staging(tesro_internal *internal);
