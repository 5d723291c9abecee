// Forward transliteration: Latin input to ranked candidate words.
#pragma once

#include "core/handle.h"

// Appends the five highest-confidence words learned for exactly `input`.
int get_best_matches(tesro_handle *handle, const char *input, varray *words);
// Appends the five highest-confidence words whose learned patterns extend
// `input`, skipping texts that `words` already holds.
int get_suggestions(tesro_handle *handle, const char *input, varray *words);
// Fills `sequences` with one token sequence (array of vtoken*) per word stored
// for the longest stored prefix of `input`, each followed by the pattern
// tokens of the rest of the input.
int tokenize_with_words(tesro_handle *handle, const char *input, varray *sequences);
// Replaces `matches` with pooled copies of the words linked to exactly
// `prefix` (at most 3) when there are any; *found says whether there were.
int get_matches(tesro_handle *handle, const char *prefix, varray *matches, int *found);
// *possible is 1 when some stored pattern is longer than `prefix` and starts with it.
int has_possible_matches(tesro_handle *handle, const char *prefix, int *possible);
// get_matches and has_possible_matches at once, mostly from one search.
int match_prefix(tesro_handle *handle, const char *prefix, varray *matches, int *found, int *possible);

// The suggestions file is closing or being replaced: what was remembered
// of it goes, with the statements prepared on it.
void forget_lookups(tesro_internal *internal);
// Whether the handle tells other connections' commits from the WAL index,
// without a transaction (otherwise each call reads PRAGMA data_version).
bool lookups_read_wal_index(tesro_handle *handle);
