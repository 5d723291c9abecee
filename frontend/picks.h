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

// After `word` was learned for a pick of `typed`: when `typed` still does not
// offer it first (a completion of a shorter input, a spelling that learning
// does not store), teaches `typed` as a spelling of it. TESRO_SUCCESS when
// nothing was needed (also for an empty `typed`), else tesro_train's status.
int teach_spelling_if_needed(tesro_handle *handle, const std::string &typed, const std::string &word);

// What both front ends do with a picked word: learn it (with its stems),
// then teach the typed spelling where needed. The first failing status.
int learn_pick(tesro_handle *handle, const std::string &typed, const std::string &word);

}  // namespace tesro_picks
