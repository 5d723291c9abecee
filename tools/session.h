// Opening the library for a command: which scheme, which suggestions file,
// and the handle that owns both for the command's duration.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "tesro.h"
#include "frontend/user_paths.h"

namespace tesro_cli {

// Owns one library handle; destroys it when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(tesro_handle *handle) : handle_(handle) {}
    ~Handle() { tesro_destroy(handle_); }
    Handle(Handle &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Handle &operator=(Handle &&other) noexcept;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    tesro_handle *get() const { return handle_; }
    // The handle's last-error text, trimmed; "unknown error" when empty.
    std::string last_error() const;

private:
    tesro_handle *handle_ = nullptr;
};

// An open scheme with the suggestions file the options chose.
struct Session {
    Handle handle;
    std::string scheme_id;
    std::string learnings_path;  // empty when no suggestions file is open
    tesro_handle *get() const { return handle.get(); }
    bool has_learnings() const { return !learnings_path.empty(); }
};

// Opens the scheme and, as the command needs it, the suggestions file.
// Throws CommandError with the library's message when that fails.
Session open_session(const Options &options, LearningsUse use);

// Directories next to the executable that may hold bundled scheme files, in
// the order they are searched: the build tree's, then the installed one.
std::vector<std::string> bundled_scheme_dirs();

// The default suggestions file for a scheme: $XDG_DATA_HOME/tesro/ID.learnings,
// falling back to ~/.local/share/tesro/ID.learnings.
std::string default_learnings_path(const std::string &scheme_id);

using tesro_paths::is_directory;
using tesro_paths::is_regular_file;
using tesro_paths::parent_directory;
using tesro_paths::path_exists;
// mkdir -p; throws CommandError on failure.
void create_directories(const std::string &path);
// Sends the library's log messages to standard error.
void enable_verbose_logging(tesro_handle *handle);

}  // namespace tesro_cli
