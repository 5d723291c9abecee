// The engine's user settings: a small "key = value" file, then the
// environment, which wins.
//
//   # ~/.config/tesro/ibus.conf
//   learn = false
//
// Blank lines and lines starting with '#' are ignored. A line that cannot be
// understood is reported and skipped; it never stops the engine.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace tesro_ibus {

struct Settings {
    // Learn every committed candidate into the suggestions file.
    bool learn = true;
};

// Reads settings from a stream into `settings`, leaving keys it does not
// find as they were. Each problem is appended to `problems` as one line
// naming the line number.
void read_settings(std::istream &input, Settings &settings, std::vector<std::string> &problems);

// Applies TESRO_IBUS_LEARN (0/1, true/false, yes/no, on/off) when it is set.
void apply_environment(Settings &settings, std::vector<std::string> &problems);

// The defaults, then the settings file (when present), then the environment.
// Problems are logged, never fatal.
Settings load_settings();

}  // namespace tesro_ibus
