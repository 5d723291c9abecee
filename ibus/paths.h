// Where the engine finds its settings and keeps what it learns, by the XDG
// base directory rules.
#pragma once

#include <string>

namespace tesro_ibus {

// $XDG_CONFIG_HOME, falling back to ~/.config. Empty when there is no home.
std::string config_home();

// $XDG_DATA_HOME, falling back to ~/.local/share. Empty when there is no home.
std::string data_home();

// The per-user suggestions file of a scheme, shared with the command-line
// tool: <data home>/tesro/<scheme id>.learnings. Empty when there is no home.
std::string learnings_path(const std::string &scheme_id);

// The engine's settings file: <config home>/tesro/ibus.conf.
std::string settings_path();

bool is_directory(const std::string &path);
bool path_exists(const std::string &path);

// Creates the directory and its missing parents; true when it exists after.
bool make_directories(const std::string &path);

// Everything before the last '/', or empty.
std::string parent_directory(const std::string &path);

// The directory of the running program, or empty when it cannot be read.
std::string executable_directory();

}  // namespace tesro_ibus
