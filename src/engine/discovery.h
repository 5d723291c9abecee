// Locating scheme and suggestions files; configuration key 102.
#pragma once

#include <optional>
#include <string>

#include "core/handle.h"

// Closes the handle's suggestions file, if any, and opens `path` (null: none).
int open_suggestions_file(tesro_handle *handle, const char *path);

// The one directory scheme files are looked for in: the symbols directory
// when it is set and is a directory, else the first default that exists.
std::optional<std::string> find_scheme_dir();
// "<scheme dir>/<identifier>.tsf" when that file exists.
std::optional<std::string> find_scheme_file(const char *identifier);
// "<identifier>.tsf.learnings", inside APPDATA's suggestions directory when
// that directory exists, otherwise relative to the current directory.
std::string default_suggestions_path(const char *identifier);

// Returns both process-wide directory settings to their unset state. For
// tests, which must not leak process-wide state into one another.
void unset_directory_settings();
