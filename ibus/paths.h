// Where the engine finds its settings and keeps what it learns, by the XDG
// base directory rules: the file helpers and per-user locations it shares
// with the command-line tool, and its own settings file.
#pragma once

#include <string>

#include "frontend/user_paths.h"

namespace tesro_ibus {

using tesro_paths::config_home;
using tesro_paths::data_home;
using tesro_paths::executable_directory;
using tesro_paths::is_directory;
using tesro_paths::learnings_path;
using tesro_paths::make_directories;
using tesro_paths::parent_directory;
using tesro_paths::path_exists;

// The engine's settings file: <config home>/tesro/ibus.conf.
std::string settings_path();

}  // namespace tesro_ibus
