// File-system checks and the per-user locations (XDG base directories)
// shared by the command-line tool and the IBus engine, so that both find the
// same suggestions file.
#pragma once

#include <string>

namespace tesro_paths {

// $HOME, else the password database's entry; empty when there is none.
std::string home_directory();

// $XDG_DATA_HOME, falling back to ~/.local/share; $XDG_CONFIG_HOME, falling
// back to ~/.config. A relative value is invalid by the XDG rules and
// ignored. Empty when there is no home either.
std::string data_home();
std::string config_home();

// The per-user suggestions file of a scheme:
// <data home>/tesro/<scheme id>.learnings. Empty when there is no home.
std::string learnings_path(const std::string &scheme_id);

// The directory of the running program, or empty when it cannot be read.
std::string executable_directory();

bool is_directory(const std::string &path);
bool is_regular_file(const std::string &path);
bool path_exists(const std::string &path);

// Creates the directory and its missing parents (mode 0700). False when one
// cannot be made: errno says why and *failed, when given, names it.
bool make_directories(const std::string &path, std::string *failed = nullptr);

// Everything before the last '/': "/" for a file at the root, "." for a
// name without a directory.
std::string parent_directory(const std::string &path);

}  // namespace tesro_paths
