// Greedy longest-match tokenization by pattern or by value.
#pragma once

#include "core/handle.h"

// Fills `result` with one pooled array of alternatives (vtoken*) per
// position. An absent or empty input leaves `result` untouched.
int tokenize(tesro_handle *handle, const char *input, int mode, int match_type, varray *result);

// Whether a token longer than `candidate` may begin with it: by pattern or
// by value (value1, value2), as LIKE compares (ASCII case ignored). What
// decides whether a scan goes on past a candidate that matched nothing.
int longer_token_possible(tesro_handle *handle, const char *candidate, int mode, bool *answer);

// Drops the in-memory mirrors of the scheme's tokens and stem rules; called
// whenever this handle changes them, so the next look-up reads them afresh.
void forget_scheme_mirrors(tesro_handle *handle);
// Whether the mirrors may be used in this call: checked once per pool reset
// against the scheme file (other connections' commits, schema changes, this
// connection's writes), dropping them when anything changed.
bool scheme_mirrors_usable(tesro_handle *handle);
