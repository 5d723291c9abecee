/*
 * Opens a scheme by identifier or by file and returns a Session that owns the library handle.
 * open_session picks one of two openers, which create the handle, settle the scheme identifier and
 * attach the suggestions file if the command wants one; logging and the lexicon are configured
 * after that. The order matters: directories are set in the library before the handle is made, and
 * the identifier must be known before the default suggestions path can be. Failures surface as
 * CommandError.
 */
#include "session.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#ifndef TESRO_BUILD_SCHEME_DIR
// Relative to the directory of the executable, not to the current one; the build may define its
// own value.
#define TESRO_BUILD_SCHEME_DIR "../schemes"
#endif
#ifndef TESRO_INSTALLED_SCHEME_DIR
#define TESRO_INSTALLED_SCHEME_DIR "../share/tesro/tsf"
#endif

namespace tesro_cli {
namespace {

// A path that SQLite opens as a private in-memory database: the suggestions
// file given to tesro_init_from_id when the command wants none; it is closed
// right after the handle is made, so nothing is ever written to disk.
constexpr const char *kNoSuggestionsFile = ":memory:";

// Falls back to the path as given when it cannot be resolved, for instance because it does not
// exist.
std::string canonical_path(const std::string &path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;
}

std::string file_stem(const std::string &path) {
    // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole name is
    // kept. "dir/ml.v2.tsf" gives "ml.v2", and a name whose only dot comes first, like ".tsf",
    // stays whole.
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void log_to_stderr(const char *message) {
    std::string text = trim_message(message);
    report_error(text);
}

// Where the suggestions file of a session is, or empty for none.
std::string choose_learnings_path(const Options &options, LearningsUse use,
                                  const std::string &scheme_id) {
    if (use == LearningsUse::Unused || options.learnings_source == LearningsSource::None) return {};
    std::string path = options.learnings_source == LearningsSource::Path
                           ? options.learnings_path
                           : default_learnings_path(scheme_id);
    // Commands that merely use learnings when they exist get an empty path here, so running them
    // does not create a file or directory.
    if (use == LearningsUse::IfPresent && !path_exists(path)) return {};
    // Directories are made only for the default location. A path the user gave is taken as it is,
    // and a missing directory there shows up as an error on opening.
    if (options.learnings_source == LearningsSource::Default) create_directories(parent_directory(path));
    return path;
}

void open_learnings(Session &session, const std::string &path) {
    if (tesro_config(session.get(), TESRO_CONFIG_SUGGESTIONS_FILE, path.c_str()) != TESRO_SUCCESS)
        throw CommandError("cannot open the suggestions file '" + path + "': " +
                           session.handle.last_error());
    // Set after the library has accepted the file, so a non-empty learnings_path means that the
    // file is attached.
    session.learnings_path = path;
}

// Opens by identifier, preferring the schemes bundled with this executable.
Session open_by_identifier(const std::string &scheme_id, const Options &options, LearningsUse use) {
    if (!options.scheme_dir.empty()) {
        if (!is_directory(options.scheme_dir))
            throw CommandError("the scheme directory '" + options.scheme_dir + "' does not exist");
        tesro_set_symbols_dir(options.scheme_dir.c_str());
    } else {
        // The first bundled directory that holds the scheme wins. If none does, no directory is
        // set and the library looks where it would by itself.
        for (const std::string &dir : bundled_scheme_dirs()) {
            if (is_regular_file(dir + "/" + scheme_id + ".tsf")) {
                tesro_set_symbols_dir(dir.c_str());
                break;
            }
        }
    }
    Session session;
    session.scheme_id = scheme_id;
    // The handle opens without a suggestions file, which is attached after, so
    // that a file that cannot be opened is reported as such and not as the
    // scheme's failure.
    std::string learnings = choose_learnings_path(options, use, scheme_id);
    tesro_set_suggestions_dir(kNoSuggestionsFile);

    tesro_handle *handle = nullptr;
    char *message = nullptr;
    int status = tesro_init_from_id(scheme_id.c_str(), &handle, &message);
    // The text is copied before the message is freed, because the error below still needs it.
    std::string text = trim_message(message);
    std::free(message);
    if (status != TESRO_SUCCESS) {
        if (text.empty()) text = "status " + std::to_string(status);
        throw CommandError("cannot open the scheme '" + scheme_id + "': " + text +
                           " (see 'tesro schemes', or use --scheme-file PATH)");
    }
    session.handle = Handle(handle);
    tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr));
    if (!learnings.empty()) open_learnings(session, learnings);
    return session;
}

Session open_by_file(const std::string &path, const Options &options, LearningsUse use) {
    struct stat info;
    // Checked before the library is called, so that the error can give the system's reason.
    if (stat(path.c_str(), &info) != 0)
        throw CommandError("cannot open the scheme file '" + path + "': " + std::strerror(errno));
    // An empty file needs its own test because SQLite opens one as a valid empty database.
    if (!S_ISREG(info.st_mode) || info.st_size == 0)
        throw CommandError("cannot open the scheme file '" + path + "': not a scheme file");

    tesro_handle *handle = nullptr;
    char *message = nullptr;
    int status = tesro_init(path.c_str(), &handle, &message);
    std::string text = trim_message(message);
    std::free(message);
    if (status != TESRO_SUCCESS)
        throw CommandError("cannot open the scheme file '" + path + "': " + text);

    Session session;
    session.handle = Handle(handle);
    scheme_details *details = nullptr;
    // The identifier stored in the scheme is preferred to the file name, so a renamed or copied
    // file still finds the same default suggestions file. The name of the file serves when the
    // details cannot be read or hold no identifier.
    if (tesro_get_scheme_details(handle, &details) == TESRO_SUCCESS && details &&
        details->identifier && details->identifier[0]) {
        session.scheme_id = details->identifier;
    } else {
        session.scheme_id = file_stem(path);
    }
    std::string learnings = choose_learnings_path(options, use, session.scheme_id);
    if (!learnings.empty()) open_learnings(session, learnings);
    return session;
}

}  // namespace

// Releases the handle held so far and takes over the other's, leaving that one null so that the
// library handle has a single owner. Without the self test, assigning a handle to itself would
// destroy it and leave it null.
Handle &Handle::operator=(Handle &&other) noexcept {
    if (this != &other) {
        tesro_destroy(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

std::string Handle::last_error() const {
    std::string text = trim_message(tesro_get_last_error(handle_));
    return text.empty() ? "unknown error" : text;
}

Session open_session(const Options &options, LearningsUse use) {
    Session session = options.scheme_source == SchemeSource::File
                          ? open_by_file(options.scheme, options, use)
                          : open_by_identifier(options.scheme_source == SchemeSource::Identifier
                                                   ? options.scheme
                                                   : kDefaultSchemeId,
                                               options, use);
    if (options.verbose) enable_verbose_logging(session.get());
    // Default leaves the library's own choice alone; Path sets the given file, and None passes a
    // null path.
    if (options.lexicon_source != LexiconSource::Default) {
        const char *path = options.lexicon_source == LexiconSource::Path ? options.lexicon_path.c_str() : nullptr;
        if (tesro_config(session.get(), TESRO_CONFIG_LEXICON_FILE, path) != TESRO_SUCCESS)
            throw CommandError("cannot open the lexicon: " + session.handle.last_error());
    }
    return session;
}

std::vector<std::string> bundled_scheme_dirs() {
    std::vector<std::string> dirs;
    std::string base = tesro_paths::executable_directory();
    if (base.empty()) return dirs;
    // The build directory comes first, and open_by_identifier takes the first match, so a tool run
    // from its build tree prefers the schemes there to installed ones. From "/opt/t/bin" the
    // installed default resolves to "/opt/t/share/tesro/tsf".
    for (const char *relative : {TESRO_BUILD_SCHEME_DIR, TESRO_INSTALLED_SCHEME_DIR}) {
        std::string dir = base + "/" + relative;
        if (is_directory(dir)) dirs.push_back(canonical_path(dir));
    }
    return dirs;
}

std::string default_learnings_path(const std::string &scheme_id) {
    std::string path = tesro_paths::learnings_path(scheme_id);
    if (path.empty())
        throw CommandError("cannot find a home directory for the suggestions file; use --learnings PATH");
    return path;
}

void create_directories(const std::string &path) {
    std::string failed;
    if (!tesro_paths::make_directories(path, &failed))
        throw CommandError("cannot create the directory '" + failed + "': " + std::strerror(errno));
}

void enable_verbose_logging(tesro_handle *handle) {
    tesro_enable_logging(handle, TESRO_LOG_DEBUG, log_to_stderr);
}

}  // namespace tesro_cli
