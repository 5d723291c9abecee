/*
 * Works out per-user locations from the environment, with fallbacks, and wraps stat and mkdir to
 * test and create paths. An empty string means that a location could not be determined, and
 * callers hand it on: with no base directory learnings_path() returns nothing rather than a path
 * starting at the root.
 */
#include "frontend/user_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tesro_paths {
namespace {

std::string xdg_directory(const char *variable, const char *fallback_under_home) {
    const char *value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    std::string home = home_directory();
    if (home.empty()) return {};
    return home + "/" + fallback_under_home;
}

}  // namespace

std::string home_directory() {
    const char *home = std::getenv("HOME");
    if (home && home[0]) return home;
    if (const passwd *entry = getpwuid(getuid())) {
        if (entry->pw_dir && entry->pw_dir[0]) return entry->pw_dir;
    }
    return {};
}

std::string data_home() { return xdg_directory("XDG_DATA_HOME", ".local/share"); }

std::string config_home() { return xdg_directory("XDG_CONFIG_HOME", ".config"); }

std::string learnings_path(const std::string &scheme_id) {
    std::string base = data_home();
    if (base.empty()) return {};
    return base + "/tesro/" + scheme_id + ".learnings";
}

std::string executable_directory() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is held back for the one added
    // below.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    buffer[length] = '\0';
    return parent_directory(buffer);
}

bool is_directory(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_regular_file(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool path_exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool make_directories(const std::string &path, std::string *failed) {
    if (path.empty()) return false;
    std::string::size_type position = 0;
    while (position != std::string::npos) {
        // Starting one past the last slash skips a leading '/': "/a/b" gives "/a", then find
        // returns npos, substr takes the whole path and the loop ends after it.
        position = path.find('/', position + 1);
        std::string prefix = path.substr(0, position);
        if (prefix.empty() || is_directory(prefix)) continue;
        // Another process may create the directory between the check and mkdir, so EEXIST counts
        // as success if a directory is there now.
        if (mkdir(prefix.c_str(), 0700) != 0 && !(errno == EEXIST && is_directory(prefix))) {
            if (failed) *failed = prefix;
            return false;
        }
    }
    return true;
}

std::string parent_directory(const std::string &path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace tesro_paths
