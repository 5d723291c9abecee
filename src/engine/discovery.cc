// Finding installed schemes, opening handles by scheme identifier, the two
// process-wide directory settings and per-handle configuration.
#include "engine/discovery.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>

#include "base/platform.h"
#include "lexicon/lexicon_handle.h"
#include "tesro/strbuf.h"
#include "tesro/varray.h"
#include "words/words_store.h"

namespace {

// Process-wide, unsynchronised: hosts set them before opening handles. Made
// on first use and never released.
strbuf *symbols_dir = nullptr;
strbuf *suggestions_dir = nullptr;

constexpr const char *kDefaultSchemeDirs[] = {
    "/usr/local/share/tesro/tsf",
    "/usr/share/tesro/tsf",
    "schemes",
};

constexpr int kDefaultBusyTimeoutMs = 5000;
constexpr const char *kBusyTimeoutVariable = "TESRO_BUSY_TIMEOUT_MS";
constexpr size_t kMaxEntryNameBytes = 256;
constexpr size_t kMaxEntryPathBytes = 4092;

void assign_setting(strbuf **setting, const char *path) {
    if (*setting == nullptr) *setting = strbuf_init(20);
    strbuf_clear(*setting);
    if (path != nullptr) strbuf_add(*setting, path);
}

// How long a connection waits for another writer on the same file: the
// environment may override the default with a non-negative number of ms.
int busy_timeout_ms() {
    const char *value = std::getenv(kBusyTimeoutVariable);
    if (value == nullptr || *value == '\0') return kDefaultBusyTimeoutMs;
    char *end = nullptr;
    errno = 0;
    long parsed = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < 0) return kDefaultBusyTimeoutMs;
    return parsed > INT_MAX ? INT_MAX : static_cast<int>(parsed);
}

// Statements prepared on the old connection must never run on a new one, and
// the cached last word belongs to the old file.
void close_suggestions_file(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (internal->known_words == nullptr) return;
    finalize_suggestions_statements(internal);
    words_store_forget_last_word(handle);
    sqlite3_close_v2(internal->known_words);
    internal->known_words = nullptr;
}

std::string extension_of(const std::string &name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool is_scheme_file_entry(const std::string &dir, const tesro::platform::DirectoryEntry &entry) {
    if (entry.is_directory) return false;
    if (entry.name.size() >= kMaxEntryNameBytes) return false;
    if (dir.size() + entry.name.size() > kMaxEntryPathBytes) return false;
    return extension_of(entry.name) == "tsf";
}

int fail_from_id(char **message, const std::string &text, int status) {
    if (message != nullptr) *message = xstrdup(text.c_str());
    return status;
}

}  // namespace

std::optional<std::string> find_scheme_dir() {
    if (symbols_dir != nullptr && tesro::platform::is_directory(strbuf_to_s(symbols_dir))) {
        return std::string(strbuf_to_s(symbols_dir));
    }
    for (const char *dir : kDefaultSchemeDirs) {
        if (tesro::platform::is_directory(dir)) return std::string(dir);
    }
    return std::nullopt;
}

std::optional<std::string> find_scheme_file(const char *identifier) {
    std::optional<std::string> dir = find_scheme_dir();
    if (!dir) return std::nullopt;
    std::string path = *dir + "/" + identifier + ".tsf";
    if (!tesro::platform::path_exists(path.c_str())) return std::nullopt;
    return path;
}

void unset_directory_settings() {
    strbuf_destroy(symbols_dir);
    strbuf_destroy(suggestions_dir);
    symbols_dir = nullptr;
    suggestions_dir = nullptr;
}

std::string default_suggestions_path(const char *identifier) {
    std::string path;
    if (const char *appdata = std::getenv("APPDATA")) {
        path = std::string(appdata) + "\\tesro\\suggestions\\";
        if (!tesro::platform::is_directory(path.c_str())) path.clear();
    }
    return path + identifier + ".tsf.learnings";
}

int open_suggestions_file(tesro_handle *handle, const char *path) {
    assert(handle->internal);
    tesro_internal *internal = handle->internal;
    close_suggestions_file(handle);
    if (path == nullptr) return TESRO_SUCCESS;

    if (sqlite3_open(path, &internal->known_words) != SQLITE_OK) {
        set_last_error(handle, "Can't open %s: %s\n", path, sqlite3_errmsg(internal->known_words));
        sqlite3_close(internal->known_words);
        internal->known_words = nullptr;
        return TESRO_ERROR;
    }
    sqlite3_busy_timeout(internal->known_words, busy_timeout_ms());

    // A file that cannot serve as a store (not a database, damaged, not
    // writable) is not kept open: the handle goes on from its scheme alone
    // instead of failing every later call on the broken connection.
    int rc = words_store_init(handle);
    if (rc != TESRO_SUCCESS) {
        close_suggestions_file(handle);
        return rc;
    }

    char *copy = xstrdup(path);
    if (copy == nullptr) throw std::bad_alloc();
    free(handle->suggestions_file);
    handle->suggestions_file = copy;
    return TESRO_SUCCESS;
}

extern "C" {

TESRO_EXPORT void tesro_set_symbols_dir(const char *path) { assign_setting(&symbols_dir, path); }

TESRO_EXPORT strbuf *tesro_get_symbols_dir(void) { return symbols_dir; }

TESRO_EXPORT void tesro_set_suggestions_dir(const char *path) {
    assign_setting(&suggestions_dir, path);
}

TESRO_EXPORT int tesro_config(tesro_handle *handle, int key, ...) {
    if (handle == nullptr) return TESRO_ARGS_ERROR;
    va_list args;
    va_start(args, key);
    // Read the variable argument here, by the key's type, so va_end pairs up.
    int number = 0;
    const char *text = nullptr;
    bool known_key = true;
    switch (key) {
        case TESRO_CONFIG_AUTO_DEAD_CONSONANTS:
        case TESRO_CONFIG_SKIP_DUPLICATE_TOKENS:
        case TESRO_CONFIG_NATIVE_AS_TYPED:
            number = va_arg(args, int);
            break;
        case TESRO_CONFIG_SUGGESTIONS_FILE:
        case TESRO_CONFIG_LEXICON_FILE:
            text = va_arg(args, const char *);
            break;
        default:
            known_key = false;
    }
    va_end(args);

    return tesro::guarded(handle, [&] {
        tesro_internal *internal = handle->internal;
        set_last_error(handle, nullptr);
        if (!known_key) {
            set_last_error(handle, "Invalid configuration key");
            return TESRO_INVALID_CONFIG;
        }
        switch (key) {
            case TESRO_CONFIG_AUTO_DEAD_CONSONANTS: internal->auto_dead_consonants = number; break;
            case TESRO_CONFIG_SKIP_DUPLICATE_TOKENS: internal->skip_duplicate_tokens = number; break;
            case TESRO_CONFIG_NATIVE_AS_TYPED: internal->native_as_typed = number; break;
            case TESRO_CONFIG_SUGGESTIONS_FILE: return open_suggestions_file(handle, text);
            case TESRO_CONFIG_LEXICON_FILE: return configure_lexicon(handle, text);
        }
        return TESRO_SUCCESS;
    });
}

TESRO_EXPORT int tesro_init_from_id(const char *scheme_id, tesro_handle **handle_out, char **message) {
    if (scheme_id == nullptr || handle_out == nullptr) return TESRO_ARGS_ERROR;
    *handle_out = nullptr;
    if (message != nullptr) *message = nullptr;

    return tesro::guarded(nullptr, [&] {
        std::optional<std::string> scheme_path = find_scheme_file(scheme_id);
        if (!scheme_path) {
            return fail_from_id(message, std::string("Failed to find symbols file for: ") + scheme_id,
                                TESRO_ERROR);
        }
        // A set suggestions location is the file itself, even when empty.
        std::string suggestions_path = suggestions_dir != nullptr
                                           ? std::string(strbuf_to_s(suggestions_dir))
                                           : default_suggestions_path(scheme_id);

        tesro_handle *handle = nullptr;
        int rc = tesro_init(scheme_path->c_str(), &handle, message);
        if (rc != TESRO_SUCCESS) return rc;

        rc = tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, suggestions_path.c_str());
        if (rc != TESRO_SUCCESS) {
            if (message != nullptr) *message = xstrdup(tesro_get_last_error(handle));
            tesro_destroy(handle);
            return rc;
        }
        *handle_out = handle;
        return TESRO_SUCCESS;
    });
}

TESRO_EXPORT varray *tesro_get_all_handles(void) {
    varray *handles = nullptr;
    try {
        std::optional<std::string> dir = find_scheme_dir();
        if (!dir) return handles;
        tesro::platform::list_directory(dir->c_str(), [&](const tesro::platform::DirectoryEntry &entry) {
            if (!is_scheme_file_entry(*dir, entry)) return true;
            std::string path = *dir + "/" + entry.name;
            tesro_handle *handle = nullptr;
            char *message = nullptr;
            if (tesro_init(path.c_str(), &handle, &message) == TESRO_SUCCESS) {
                if (handles == nullptr) handles = varray_init();
                varray_push(handles, handle);
            }
            free(message);
            return true;
        });
    } catch (...) {
        // Nothing may cross the C interface: an allocation failure ends the
        // walk like a listing error, and the handles opened so far stand.
    }
    return handles;
}

}  // extern "C"
