// The native half of the Python module: one class over a tesro_handle,
// calling only the public C interface. The Python half (tesro/__init__.py)
// finds schemes and learnings files and adds the whole-text helpers.
//
// Every call runs with the GIL held: a handle is used by one thread at a
// time, and the GIL is what serialises Python threads sharing a handle.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <tesro.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Raised as tesro.Error; carries the library's status code.
struct LibraryError {
    std::string message;
    int status;
};

PyObject *error_type = nullptr;

std::string trimmed(const char *text) {
    std::string result = text ? text : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
}

std::string status_text(int status) {
    switch (status) {
    case TESRO_ARGS_ERROR: return "invalid argument";
    case TESRO_MEMORY_ERROR: return "out of memory";
    case TESRO_STORAGE_ERROR: return "storage error";
    case TESRO_INVALID_CONFIG: return "invalid configuration key";
    default: return "error (status " + std::to_string(status) + ")";
    }
}

[[noreturn]] void fail(std::string message, int status) {
    if (message.empty()) message = status_text(status);
    throw LibraryError{std::move(message), status};
}

// A str argument as UTF-8. The library reads texts up to their first NUL; a
// str with one in it would be cut short without a word, so it is refused.
std::string c_text(const py::object &text, const char *what) {
    if (!PyUnicode_Check(text.ptr())) throw py::type_error(std::string(what) + " must be a str");
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) throw py::error_already_set();
    std::string result(data, static_cast<size_t>(size));
    if (result.find('\0') != std::string::npos)
        fail(std::string(what) + " contains a NUL character", TESRO_ARGS_ERROR);
    return result;
}

// Library texts are UTF-8; a stray invalid byte becomes U+FFFD instead of
// making the whole call fail.
py::str to_str(const char *text) {
    if (text == nullptr) text = "";
    PyObject *object = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
    if (object == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(object);
}

// State of one tesro_learn_from_file call, reached from the C callback
// through its user-data pointer.
struct LearnProgress {
    py::object callback;
    tesro_learning_status *status;
    std::exception_ptr error;  // what the callback raised, if anything
};

void on_corpus_line(tesro_handle *, const char *word, int status, void *user_data) {
    auto *progress = static_cast<LearnProgress *>(user_data);
    if (progress->error || progress->callback.is_none()) return;
    try {
        progress->callback(progress->status->total_words, progress->status->failed, to_str(word),
                           status == TESRO_SUCCESS);
    } catch (...) {
        // Nothing may unwind through the library's frames: keep the
        // exception, stop calling back, and raise it once the call returns.
        progress->error = std::current_exception();
    }
}

// The export callback carries no user data; the count of the export running
// on this thread is kept here.
thread_local long exported_words = 0;

void on_exported_word(int, int processed, const char *) { exported_words = processed; }

class Handle {
public:
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { tesro_destroy(handle_); }

    // Opens a scheme file. The library would create a missing file as an
    // empty scheme, so the caller checks that the file exists.
    static std::unique_ptr<Handle> open_file(const py::object &path_text) {
        tesro_handle *handle = nullptr;
        char *message = nullptr;
        std::string path = c_text(path_text, "the scheme path");
        int status = tesro_init(path.c_str(), &handle, &message);
        std::string text = trimmed(message);
        std::free(message);
        if (status != TESRO_SUCCESS) fail("cannot open the scheme file '" + path + "': " + text, status);
        return std::unique_ptr<Handle>(new Handle(handle));
    }

    // Opens a scheme by identifier through the library's discovery, looking
    // in `scheme_dir` first when it is given. The handle starts without a
    // learnings file.
    static std::unique_ptr<Handle> open_id(const py::object &id_text, const py::object &scheme_dir) {
        std::string scheme_id = c_text(id_text, "the scheme identifier");
        std::string dir = scheme_dir.is_none() ? std::string() : c_text(scheme_dir, "the scheme directory");
        // An empty directory setting is not a directory, so the library's
        // default directories apply.
        tesro_set_symbols_dir(dir.c_str());
        // The suggestions file tesro_init_from_id opens: SQLite's private
        // in-memory database, closed again right after.
        tesro_set_suggestions_dir(":memory:");
        tesro_handle *handle = nullptr;
        char *message = nullptr;
        int status = tesro_init_from_id(scheme_id.c_str(), &handle, &message);
        std::string text = trimmed(message);
        std::free(message);
        if (status != TESRO_SUCCESS) fail("cannot open the scheme '" + scheme_id + "': " + text, status);
        std::unique_ptr<Handle> result(new Handle(handle));
        tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr));
        return result;
    }

    void close() {
        if (busy_) fail("the handle is busy learning a file", TESRO_ARGS_ERROR);
        tesro_destroy(handle_);
        handle_ = nullptr;
        learnings_.clear();
    }
    bool closed() const { return handle_ == nullptr; }

    std::string scheme_file() { return trimmed(tesro_get_scheme_file(get())); }

    py::object scheme_id() {
        scheme_details *details = nullptr;
        check(tesro_get_scheme_details(get(), &details));
        if (details == nullptr || details->identifier == nullptr) return py::none();
        return to_str(details->identifier);
    }

    py::object learnings_file() {
        get();
        if (learnings_.empty()) return py::none();
        return py::str(learnings_);
    }

    // Attaches `path` as the learnings file, or none for None.
    void set_learnings(const py::object &path) {
        if (path.is_none()) {
            check(tesro_config(get(), TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr)));
            learnings_.clear();
            return;
        }
        std::string text = c_text(path, "the learnings path");
        learnings_.clear();
        int status = tesro_config(get(), TESRO_CONFIG_SUGGESTIONS_FILE, text.c_str());
        if (status != TESRO_SUCCESS) {
            std::string message = last_error();
            // A store that opened but could not be set up stays attached in
            // the library; detach it so the handle is left without one.
            tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr));
            fail("cannot open the learnings file '" + text + "': " + message, status);
        }
        learnings_ = text;
    }

    std::vector<std::pair<py::str, int>> transliterate(const py::object &text) {
        varray *words = nullptr;
        check(tesro_transliterate(get(), c_text(text, "the text").c_str(), &words));
        std::vector<std::pair<py::str, int>> result;
        int count = words ? varray_length(words) : 0;
        result.reserve(static_cast<size_t>(count));
        for (int index = 0; index < count; ++index) {
            auto *word = static_cast<vword *>(varray_get(words, index));
            result.emplace_back(to_str(word->text), word->confidence);
        }
        return result;
    }

    py::str reverse(const py::object &word) {
        char *output = nullptr;
        check(tesro_reverse_transliterate(get(), c_text(word, "the word").c_str(), &output));
        return to_str(output);
    }

    void learn(const py::object &word) { check(tesro_learn(get(), c_text(word, "the word").c_str())); }

    std::pair<int, int> learn_file(const py::object &path, const py::object &progress) {
        tesro_learning_status status{0, 0};
        LearnProgress state{progress, &status, nullptr};
        // The callback runs Python code, which may call this handle (or let
        // another thread do so) while the library is inside it.
        tesro_handle *handle = get();
        std::string corpus = c_text(path, "the corpus path");
        Busy busy(*this);
        int result = tesro_learn_from_file(handle, corpus.c_str(), &status, on_corpus_line, &state);
        if (state.error) std::rethrow_exception(state.error);
        check(result);
        return {status.total_words, status.failed};
    }

    void forget(const py::object &word) { check(tesro_delete_word(get(), c_text(word, "the word").c_str())); }

    bool known(const py::object &word) {
        int found = tesro_is_known_word(get(), c_text(word, "the word").c_str());
        // 0 means "not stored" and also "no store to look in"; only the
        // second leaves a message.
        if (found == 0 && learnings_.empty()) fail(last_error(), TESRO_ERROR);
        return found == 1;
    }

    long export_words(const py::object &dir, bool full, int words_per_file) {
        exported_words = 0;
        check(tesro_export_words(get(), words_per_file, c_text(dir, "the directory").c_str(),
                                 full ? TESRO_EXPORT_FULL : TESRO_EXPORT_LEARNED, on_exported_word));
        return exported_words;
    }

    // Every character any pattern of the scheme uses.
    py::str pattern_characters() {
        std::set<std::string> characters;
        for (int type = TESRO_TOKEN_VOWEL; type <= TESRO_TOKEN_JOINER; ++type) {
            varray *tokens = nullptr;
            check(tesro_get_all_tokens(get(), type, &tokens));
            int count = tokens ? varray_length(tokens) : 0;
            for (int index = 0; index < count; ++index) {
                const char *pattern = static_cast<vtoken *>(varray_get(tokens, index))->pattern;
                for (const char *cursor = pattern; *cursor;) {
                    const char *start = cursor++;
                    while ((static_cast<unsigned char>(*cursor) & 0xC0) == 0x80) ++cursor;
                    characters.emplace(start, cursor);
                }
            }
        }
        std::string text;
        for (const std::string &character : characters) text += character;
        return to_str(text.c_str());
    }

private:
    explicit Handle(tesro_handle *handle) : handle_(handle) {}

    tesro_handle *get() {
        if (handle_ == nullptr) fail("the handle is closed", TESRO_ARGS_ERROR);
        if (busy_) fail("the handle is busy learning a file", TESRO_ARGS_ERROR);
        return handle_;
    }

    class Busy {
    public:
        explicit Busy(Handle &owner) : owner_(owner) { owner_.busy_ = true; }
        ~Busy() { owner_.busy_ = false; }
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        Handle &owner_;
    };

    std::string last_error() { return trimmed(tesro_get_last_error(handle_)); }

    // The library leaves the last error alone when it refuses an argument, so
    // its text then belongs to an earlier call.
    void check(int status) {
        if (status == TESRO_ARGS_ERROR) fail(status_text(status), status);
        if (status != TESRO_SUCCESS) fail(last_error(), status);
    }

    tesro_handle *handle_ = nullptr;
    std::string learnings_;  // empty: no learnings file attached
    bool busy_ = false;      // inside a call that runs Python callbacks
};

}  // namespace

PYBIND11_MODULE(_tesro, module) {
    module.doc() = "Native part of the tesro module; use the tesro package.";

    static py::exception<LibraryError> error(module, "Error");
    error_type = error.ptr();
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer) std::rethrow_exception(pointer);
        } catch (const LibraryError &failure) {
            py::object instance = py::reinterpret_borrow<py::object>(error_type)(failure.message);
            instance.attr("status") = failure.status;
            PyErr_SetObject(error_type, instance.ptr());
        }
    });

    module.def("version", [] { return std::string(tesro_version()); });
    module.attr("SUCCESS") = TESRO_SUCCESS;

    py::class_<Handle>(module, "Handle")
        .def_static("open_file", &Handle::open_file, py::arg("path"))
        .def_static("open_id", &Handle::open_id, py::arg("scheme_id"), py::arg("scheme_dir") = py::none())
        .def("close", &Handle::close)
        .def_property_readonly("closed", &Handle::closed)
        .def_property_readonly("scheme_file", &Handle::scheme_file)
        .def_property_readonly("scheme_id", &Handle::scheme_id)
        .def_property_readonly("learnings_file", &Handle::learnings_file)
        .def("set_learnings", &Handle::set_learnings, py::arg("path"))
        .def("transliterate", &Handle::transliterate, py::arg("text"))
        .def("reverse", &Handle::reverse, py::arg("word"))
        .def("learn", &Handle::learn, py::arg("word"))
        .def("learn_file", &Handle::learn_file, py::arg("path"), py::arg("progress") = py::none())
        .def("forget", &Handle::forget, py::arg("word"))
        .def("known", &Handle::known, py::arg("word"))
        .def("export", &Handle::export_words, py::arg("directory"), py::arg("full"), py::arg("words_per_file"))
        .def("pattern_characters", &Handle::pattern_characters);
}
