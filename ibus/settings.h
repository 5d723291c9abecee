// The engine's user settings: a small "key = value" file, then the
// environment, which wins.
//
//   # ~/.config/tesro/ibus.conf
//   learn = false
//   preedit = latin                 # or script (the default)
//   commit_on_focus_out = false     # true by default
//   page_size = 5                   # candidates per page, 1-9 (9)
//   orientation = horizontal        # vertical, or system (the default)
//   digits = native                 # or ascii (the default)
//
// Blank lines and lines starting with '#' are ignored. A line that cannot be
// understood is reported and skipped; it never stops the engine.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace tesro_ibus {

enum class PreeditStyle { Script, Latin };
enum class Orientation { System, Vertical, Horizontal };

constexpr unsigned kMaxPageSize = 9;  // the digits 1-9 pick from a page

struct Settings {
    // Learn every committed candidate into the suggestions file.
    bool learn = true;
    // What the word being typed shows in the application: the candidate
    // Space would commit, in the script (the typed text then shows as the
    // auxiliary text), or the Latin text as typed.
    PreeditStyle preedit = PreeditStyle::Script;
    // Moving the focus away commits the word being typed, as shown.
    bool commit_on_focus_out = true;
    unsigned page_size = kMaxPageSize;
    Orientation orientation = Orientation::System;
    // Digits typed outside a word: the script's digits, or as typed.
    bool native_digits = false;
};

// The file's texts for the choices, for the panel menu and the settings
// window to write.
const char *preedit_text(PreeditStyle style);
const char *orientation_text(Orientation orientation);

// Reads settings from a stream into `settings`, leaving keys it does not
// find as they were. Each problem is appended to `problems` as one line
// naming the line number.
void read_settings(std::istream &input, Settings &settings, std::vector<std::string> &problems);

// Applies TESRO_IBUS_LEARN (0/1, true/false, yes/no, on/off) when it is set.
void apply_environment(Settings &settings, std::vector<std::string> &problems);

// The defaults, then the settings file (when present), then the environment.
// Problems are logged, never fatal.
Settings load_settings();

// Sets one key in the settings file: its line is rewritten in place (later
// lines of the same key go), or added at the end; other lines and comments
// stay. The file and its directory are made when missing. False, with the
// reason logged, when the file cannot be written.
bool save_setting(const std::string &key, const std::string &value);

// Sets one key in a settings text, the way save_setting does with the file.
std::string with_setting(const std::string &text, const std::string &key, const std::string &value);

}  // namespace tesro_ibus
