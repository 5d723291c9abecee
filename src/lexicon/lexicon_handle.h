// The lexicon a handle uses: configuration key 104 and the default file
// beside the scheme file.
#pragma once

#include <string>

#include "core/handle.h"

namespace tesro::lexicon {
class Lexicon;
}

// Key 104: opens the lexicon file `path` for the handle, or none with a null
// path. A file that cannot be opened leaves the handle without a lexicon and
// returns TESRO_ERROR with the reason as the last error.
int configure_lexicon(tesro_handle *handle, const char *path);

// The "<name>.lexicon" file that belongs to a scheme file "<dir>/<name>.tsf".
std::string lexicon_path_beside(const std::string &scheme_file);

// The handle's lexicon, or null. By default the first call looks for the
// file beside the scheme file, then for one of that name in `fallback_dir`
// (when not empty); a missing file means none, silently.
const tesro::lexicon::Lexicon *handle_lexicon(tesro_handle *handle, const std::string &fallback_dir);
