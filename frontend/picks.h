// Learning a word the user picked, shared by the tool's typing mode and the
// IBus engine: learning the word raises it wherever it is offered, but only
// a spelling that leads to it makes it come first for what was typed.
#pragma once

#include <string>

#include "tesro.h"

namespace tesro_picks {

// Whether `word` is the first candidate `typed` gives now. A failed lookup
// answers no.
bool offered_first(tesro_handle *handle, const std::string &typed, const std::string &word);

}  // namespace tesro_picks
