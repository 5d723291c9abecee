/*
 * Settles which lexicon a handle works with, either by explicit configuration or by a search on
 * first use. Both ways share the handle's looked-up flag: configure_lexicon sets it so that no
 * default search follows, and handle_lexicon sets it so that later calls reuse the first outcome.
 * The change counter rises on each configuration and on a successful default load.
 */
#include "lexicon/lexicon_handle.h"

#include <sys/stat.h>

#include "lexicon/lexicon.h"

namespace {

bool is_file(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string base_name(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string lexicon_path_beside(const std::string &scheme_file) {
    std::string path = scheme_file;
    size_t slash = path.find_last_of('/');
    size_t dot = path.rfind('.');
    // A dot counts only after the last slash: "a.b/x.tsf" loses its ending, while "a.b/x" keeps
    // its directory whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return path + ".lexicon";
}

int configure_lexicon(tesro_handle *handle, const char *path) {
    tesro_internal *internal = handle->internal;
    // Dropped before the new file is tried, so a pointer got from handle_lexicon must not be kept
    // across this call.
    internal->lexicon.reset();
    ++internal->lexicon_changes;
    internal->lexicon_looked_up = true;
    if (path == nullptr) {
        internal->lexicon_choice = tesro_internal::LexiconChoice::None;
        return TESRO_SUCCESS;
    }
    internal->lexicon_choice = tesro_internal::LexiconChoice::Path;
    std::string error;
    std::unique_ptr<tesro::lexicon::Lexicon> lexicon = tesro::lexicon::Lexicon::open(path, &error);
    if (!lexicon) {
        set_last_error(handle, "%s", error.c_str());
        return TESRO_ERROR;
    }
    internal->lexicon = std::move(lexicon);
    return TESRO_SUCCESS;
}

const tesro::lexicon::Lexicon *handle_lexicon(tesro_handle *handle, const std::string &fallback_dir) {
    tesro_internal *internal = handle->internal;
    if (internal->lexicon_looked_up) return internal->lexicon.get();
    // Set before the search, so a missing or unreadable file is not tried again on the next call.
    internal->lexicon_looked_up = true;
    if (internal->lexicon_choice != tesro_internal::LexiconChoice::Default || handle->scheme_file == nullptr)
        return internal->lexicon.get();
    std::string beside = lexicon_path_beside(handle->scheme_file);
    std::string path = beside;
    if (!is_file(path) && !fallback_dir.empty()) path = fallback_dir + "/" + base_name(beside);
    if (!is_file(path)) return nullptr;
    std::string error;
    std::unique_ptr<tesro::lexicon::Lexicon> lexicon = tesro::lexicon::Lexicon::open(path, &error);
    if (!lexicon) {
        log_message(handle, "%s", error.c_str());
        return nullptr;
    }
    internal->lexicon = std::move(lexicon);
    ++internal->lexicon_changes;
    return internal->lexicon.get();
}
