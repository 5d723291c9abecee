#include "settings.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "paths.h"

namespace tesro_ibus {
namespace {

std::string trim(const std::string &text) {
    auto not_space = [](unsigned char c) { return !std::isspace(c); };
    auto begin = std::find_if(text.begin(), text.end(), not_space);
    auto end = std::find_if(text.rbegin(), text.rend(), not_space).base();
    return begin < end ? std::string(begin, end) : std::string();
}

std::string lower(std::string text) {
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

}  // namespace

void read_settings(std::istream &input, Settings &settings, std::vector<std::string> &problems) {
    std::string line;
    for (int number = 1; std::getline(input, line); ++number) {
        std::string text = trim(line);
        if (text.empty() || text[0] == '#') continue;
        std::string::size_type equals = text.find('=');
        if (equals == std::string::npos) {
            problems.push_back("line " + std::to_string(number) + ": expected 'key = value'");
            continue;
        }
        std::string key = lower(trim(text.substr(0, equals)));
        std::string value = trim(text.substr(equals + 1));
        if (key == "learn") {
            if (auto flag = parse_bool(value)) {
                settings.learn = *flag;
            } else {
                problems.push_back("line " + std::to_string(number) + ": 'learn' must be true or false, not '" +
                                   value + "'");
            }
        } else {
            problems.push_back("line " + std::to_string(number) + ": unknown setting '" + key + "'");
        }
    }
}

void apply_environment(Settings &settings, std::vector<std::string> &problems) {
    const char *learn = std::getenv("TESRO_IBUS_LEARN");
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
            std::vector<std::string> file_problems;
            read_settings(file, settings, file_problems);
            for (const std::string &problem : file_problems) problems.push_back(path + ": " + problem);
        }
    }
    apply_environment(settings, problems);
    // Settings are read at every focus change: report the same problems once.
    static std::vector<std::string> reported;
    if (problems != reported) {
        for (const std::string &problem : problems) g_warning("tesro: %s (ignored)", problem.c_str());
        reported = problems;
    }
    return settings;
}

}  // namespace tesro_ibus
