// The small file-system layer scheme discovery needs.
#pragma once

#include <functional>
#include <string>

namespace tesro::platform {

bool path_exists(const char *path);
bool is_directory(const char *path);

struct DirectoryEntry {
    std::string name;
    bool is_directory;
};
// Calls `visit` for every entry but "." and "..", in the system's order; a
// false answer stops the walk. Returns false when the directory cannot be
// listed at all.
bool list_directory(const char *path, const std::function<bool(const DirectoryEntry &)> &visit);

}  // namespace tesro::platform
