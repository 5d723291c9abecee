/*
 * Turns "key = value" text and one environment variable into a Settings value, and writes single
 * keys back to the same file. load_settings starts from a default Settings, runs the file through
 * read_settings, which hands each pair to apply_setting, and then lets apply_environment override
 * the result. A bad line does not stop the reading: it leaves its field as it was and adds a
 * message to a list of problems. save_setting goes the other way, using with_setting to edit the
 * text so that comments and unrelated lines survive.
 */
#include "settings.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "paths.h"

namespace tesro_ibus {
namespace {

std::string trim(const std::string &text) {
    auto not_space = [](unsigned char c) { return !std::isspace(c); };
    auto begin = std::find_if(text.begin(), text.end(), not_space);
    auto end = std::find_if(text.rbegin(), text.rend(), not_space).base();
    // For text that is all spaces the forward search stops at the end and the backward one at the
    // start, so begin lies past end and the range must not be used.
    return begin < end ? std::string(begin, end) : std::string();
}

std::string lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<bool> parse_bool(const std::string &text) {
    std::string value = lower(text);
    if (value == "true" || value == "yes" || value == "on" || value == "1") return true;
    if (value == "false" || value == "no" || value == "off" || value == "0") return false;
    return std::nullopt;
}

// One "key = value"; the problem, or empty when the value was taken.
std::string apply_setting(Settings &settings, const std::string &key, const std::string &value) {
    auto invalid = [&](const char *expected) {
        return "'" + key + "' must be " + expected + ", not '" + value + "'";
    };
    auto flag = [&](bool &target) {
        if (auto parsed = parse_bool(value)) {
            target = *parsed;
            return std::string();
        }
        return invalid("true or false");
    };
    // Choices match in any letter case, while the messages quote the value as it was written.
    std::string choice = lower(value);
    if (key == "learn") return flag(settings.learn);
    if (key == "commit_on_focus_out") return flag(settings.commit_on_focus_out);
    if (key == "preedit") {
        if (choice == "script") settings.preedit = PreeditStyle::Script;
        else if (choice == "latin") settings.preedit = PreeditStyle::Latin;
        else return invalid("script or latin");
        return {};
    }
    if (key == "orientation") {
        if (choice == "system") settings.orientation = Orientation::System;
        else if (choice == "vertical") settings.orientation = Orientation::Vertical;
        else if (choice == "horizontal") settings.orientation = Orientation::Horizontal;
        else return invalid("system, vertical or horizontal");
        return {};
    }
    if (key == "digits") {
        if (choice == "native") settings.native_digits = true;
        else if (choice == "ascii") settings.native_digits = false;
        else return invalid("native or ascii");
        return {};
    }
    if (key == "page_size") {
        // The length test turns away "10" and the range test "0", so the subtraction below yields
        // the digit's own value: '7' gives 7.
        if (choice.size() == 1 && choice[0] >= '1' && choice[0] <= '0' + static_cast<int>(kMaxPageSize)) {
            settings.page_size = static_cast<unsigned>(choice[0] - '0');
            return {};
        }
        return invalid("a number from 1 to 9");
    }
    return "unknown setting '" + key + "'";
}

}  // namespace

const char *preedit_text(PreeditStyle style) { return style == PreeditStyle::Latin ? "latin" : "script"; }

const char *orientation_text(Orientation orientation) {
    switch (orientation) {
    case Orientation::Vertical: return "vertical";
    case Orientation::Horizontal: return "horizontal";
    default: return "system";
    }
}

// Lines apply in order, so the last valid one for a key wins: "learn = 1" followed by "learn =
// off" leaves learning off. Numbers in the problems start at 1 and count blank and comment lines
// too.
void read_settings(std::istream &input, Settings &settings, std::vector<std::string> &problems) {
    std::string line;
    for (int number = 1; std::getline(input, line); ++number) {
        std::string text = trim(line);
        if (text.empty() || text[0] == '#') continue;
        // Only the first '=' splits the line; later ones stay in the value.
        std::string::size_type equals = text.find('=');
        if (equals == std::string::npos) {
            problems.push_back("line " + std::to_string(number) + ": expected 'key = value'");
            continue;
        }
        std::string key = lower(trim(text.substr(0, equals)));
        std::string value = trim(text.substr(equals + 1));
        std::string problem = apply_setting(settings, key, value);
        if (!problem.empty()) problems.push_back("line " + std::to_string(number) + ": " + problem);
    }
}

void apply_environment(Settings &settings, std::vector<std::string> &problems) {
    const char *learn = std::getenv("TESRO_IBUS_LEARN");
    // An empty variable counts as unset and leaves the file's choice in force.
    if (!learn || !learn[0]) return;
    if (auto flag = parse_bool(trim(learn))) {
        settings.learn = *flag;
    } else {
        problems.push_back(std::string("TESRO_IBUS_LEARN must be 0 or 1, not '") + learn + "'");
    }
}

Settings load_settings() {
    Settings settings;
    std::vector<std::string> problems;
    std::string path = settings_path();
    if (!path.empty()) {
        std::ifstream file(path);
        if (file) {
            // Collected apart so that only the file's problems get the path in front.
            std::vector<std::string> file_problems;
            read_settings(file, settings, file_problems);
            for (const std::string &problem : file_problems) problems.push_back(path + ": " + problem);
        }
    }
    apply_environment(settings, problems);
    // Settings are read at every focus change: report the same problems once.
    static std::vector<std::string> reported;
    // An unchanged list stays quiet. Once the problems are gone the empty list is stored, so the
    // same mistake made later is logged again.
    if (problems != reported) {
        for (const std::string &problem : problems) g_warning("tesro: %s (ignored)", problem.c_str());
        reported = problems;
    }
    return settings;
}


// Rewrites the first line holding the key, or appends one if there is none: setting learn to false
// in "learn = 1", "# x", "learn = 0" gives "learn = false", "# x". The key must be passed in lower
// case, since the file's keys are lowered before the comparison.
std::string with_setting(const std::string &text, const std::string &key, const std::string &value) {
    std::istringstream input(text);
    std::string result;
    std::string line;
    bool written = false;
    while (std::getline(input, line)) {
        std::string trimmed_line = trim(line);
        std::string::size_type equals = trimmed_line.find('=');
        bool is_key = !trimmed_line.empty() && trimmed_line[0] != '#' && equals != std::string::npos &&
                      lower(trim(trimmed_line.substr(0, equals))) == key;
        if (is_key) {
            // Later duplicates are dropped, because read_settings lets the last one win and an old
            // value would override the new one.
            if (written) continue;
            line = key + " = " + value;
            written = true;
        }
        result += line + "\n";
    }
    if (!written) result += key + " = " + value + "\n";
    return result;
}

bool save_setting(const std::string &key, const std::string &value) {
    std::string path = settings_path();
    if (path.empty()) {
        g_warning("tesro: no home directory for the settings file; '%s' is not saved", key.c_str());
        return false;
    }
    std::string text;
    {
        // A file that does not exist yet leaves the text empty, and the new file then holds just
        // this one setting.
        std::ifstream file(path);
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
    }
    std::string failed;
    GError *error = nullptr;
    // When the directories cannot be made, the write is skipped and error stays null, which is how
    // the warning below picks between the two reasons.
    if (!make_directories(parent_directory(path), &failed) ||
        !g_file_set_contents(path.c_str(), with_setting(text, key, value).c_str(), -1, &error)) {
        g_warning("tesro: cannot write the settings file '%s': %s", path.c_str(),
                  error ? error->message : failed.c_str());
        if (error) g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace tesro_ibus
