// Capital letters in Latin input. A scheme gives some capitals letters of
// their own (T, D, N ...); a capital it has no token for is typed as its
// lower-case letter, so that a capitalised word ("Kadal") gives a word of
// the script and never a Latin letter inside one.
#pragma once

#include <string>

#include "core/handle.h"

namespace tesro {

// For a `segment` of Latin input that no token matches at its start: when
// it starts with an ASCII capital letter and some pattern of the scheme
// starts with that letter in lower case, fills `lowered` with the start of
// `segment` (as much as the longest token can cover) with the letter in
// lower case, and returns true. Otherwise returns false (the capital stays
// as typed).
bool lower_leading_capital(tesro_handle *handle, const char *segment, std::string &lowered);

}  // namespace tesro
