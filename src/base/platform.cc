// POSIX implementation of the file-system layer: stat for file tests,
// opendir/readdir for listings.
#include "base/platform.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

namespace tesro::platform {

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_dot_entry(const char *name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The entry's kind from readdir when the file system reports it; links and
// file systems that report nothing are asked through stat, so a link to a
// directory counts as a directory.
bool entry_is_directory(const char *directory, const dirent *entry) {
#ifdef _DIRENT_HAVE_D_TYPE
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
#endif
    std::string path = std::string(directory) + "/" + entry->d_name;
    return is_directory(path.c_str());
}

}  // namespace

bool path_exists(const char *path) {
    struct stat status;
    return path != nullptr && stat(path, &status) == 0;
}

bool is_directory(const char *path) {
    struct stat status;
    return path != nullptr && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool list_directory(const char *path, const std::function<bool(const DirectoryEntry &)> &visit) {
    if (path == nullptr) return false;
    DirHandle dir(opendir(path));
    if (!dir) return false;
    DirectoryEntry current;
    for (;;) {
        const dirent *entry = readdir(dir.get());
        // A null entry is either the end of the listing or an error; both end
        // the walk, and what was visited so far stands.
        if (entry == nullptr) break;
        if (is_dot_entry(entry->d_name)) continue;
        current.name = entry->d_name;
        current.is_directory = entry_is_directory(path, entry);
        if (!visit(current)) break;
    }
    return true;
}

}  // namespace tesro::platform
