// Export of the words store to numbered files: the learned words as text
// lines that corpus learning reads back, or every word with all its pattern
// links as JSON documents.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/platform.h"
#include "words/words_store.h"

namespace {

constexpr const char *kLearnedWords =
    "select word, confidence from words where id in (select distinct(word_id) from "
    "patterns_content where learned = 1) order by confidence desc;";
constexpr const char *kAllWords = "select id, word, confidence from words order by confidence desc;";
// Each word's links come from a copy of the links table in the connection's
// TEMP schema, keyed by word: it goes with the connection, so neither a
// failed nor a killed export leaves anything in the suggestions file.
constexpr const char *kCreateLinkCopy =
    "drop table if exists temp.tesro_export_links;"
    "create temp table tesro_export_links (word_id integer, pattern text, learned integer, "
    "primary key (word_id, pattern)) without rowid;"
    "insert into temp.tesro_export_links select word_id, pattern, learned from main.patterns_content;";
constexpr const char *kDropLinkCopy = "drop table if exists temp.tesro_export_links;";
constexpr const char *kWordLinks = "select pattern, learned from temp.tesro_export_links where word_id = ?;";
// The helper index that earlier versions made in the file itself; one left
// by an export that was killed is of no use to anything.
constexpr const char *kDropOldIndex = "drop index if exists main.tmp_patterns_content_word_id;";

struct NodeDeleter {
    void operator()(jnode *node) const { jnode_free(node); }
};
// Owns a JSON node until a container takes it over (release()).
using Node = std::unique_ptr<jnode, NodeDeleter>;

sqlite3 *words_db(tesro_handle *handle) { return handle->internal->known_words; }

int fail_sqlite(tesro_handle *handle, const char *format) {
    set_last_error(handle, format, sqlite3_errmsg(words_db(handle)));
    return TESRO_ERROR;
}

const char *column_text(sqlite3_stmt *stmt, int column) {
    const unsigned char *text = sqlite3_column_text(stmt, column);
    return text != nullptr ? reinterpret_cast<const char *>(text) : "";
}

// The number of a numbered export file ("12" of "12.txt" with suffix
// ".txt"), or -1 for any other name.
long file_number_of(const std::string &name, const std::string &suffix);

// Whether `name` is the temporary file of an export by a process that no
// longer runs (".3.txt.tmp-PID-K"): one that was killed while writing.
bool is_abandoned_temporary(const std::string &name, const std::string &suffix) {
    if (name.empty() || name[0] != '.') return false;
    const std::string marker = suffix + ".tmp-";
    const size_t at = name.find(marker);
    if (at == std::string::npos || file_number_of(name.substr(1, at - 1) + suffix, suffix) < 0) return false;
    const char *digits = name.c_str() + at + marker.size();
    char *end = nullptr;
    errno = 0;
    long pid = std::strtol(digits, &end, 10);
    if (errno != 0 || end == digits || *end != '-' || pid <= 0 || pid == static_cast<long>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

long file_number_of(const std::string &name, const std::string &suffix) {
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits = name.substr(0, name.size() - suffix.size());
    if (digits.size() > 9) return -1;
    long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    // "007.txt" is not a name an export writes.
    return std::to_string(number) == digits ? number : -1;
}

// The files of one export. Each is written under a temporary name in the
// output directory and synced; only when all of them are complete do they
// take their numbered names, and the numbered files of an earlier export
// beyond the new ones are removed (with the temporary files of exports that
// were killed), so the directory holds one whole export: the new one, or
// (after a failure) the one it held before.
class ExportFiles {
public:
    ExportFiles(tesro_handle *handle, const char *directory, const char *suffix)
        : handle_(handle), directory_(directory), suffix_(suffix) {}
    ExportFiles(const ExportFiles &) = delete;
    ExportFiles &operator=(const ExportFiles &) = delete;
    ~ExportFiles() {
        if (file_ != nullptr) std::fclose(file_);
        for (const Pending &pending : pending_) ::unlink(pending.temporary.c_str());
    }

    // Refuses a directory where the suggestions file has the name of an
    // export file: the export would write over it or remove it.
    int check_directory() {
        struct stat store {};
        const char *store_path = sqlite3_db_filename(words_db(handle_), "main");
        if (store_path == nullptr || store_path[0] == '\0' || ::stat(store_path, &store) != 0) return TESRO_SUCCESS;
        int rc = TESRO_SUCCESS;
        tesro::platform::list_directory(directory_.c_str(), [&](const tesro::platform::DirectoryEntry &entry) {
            if (file_number_of(entry.name, suffix_) < 0) return true;
            struct stat found {};
            const std::string path = directory_ + "/" + entry.name;
            if (::stat(path.c_str(), &found) == 0 && found.st_dev == store.st_dev && found.st_ino == store.st_ino) {
                set_last_error(handle_, "Failed to open : %s: it is the suggestions file being exported",
                               path.c_str());
                rc = TESRO_ERROR;
                return false;
            }
            return true;
        });
        return rc;
    }

    // Starts the next file.
    int open_next() {
        const int number = static_cast<int>(pending_.size());
        Pending pending{directory_ + "/" + std::to_string(number) + suffix_, std::string()};
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            pending.temporary = directory_ + "/." + std::to_string(number) + suffix_ + ".tmp-" +
                                std::to_string(::getpid()) + "-" + std::to_string(attempt);
            fd = ::open(pending.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) return fail("Failed to open : %s: %s", pending.final_name, errno);
        file_ = ::fdopen(fd, "w");
        if (file_ == nullptr) {
            int error = errno;
            ::close(fd);
            ::unlink(pending.temporary.c_str());
            return fail("Failed to open : %s: %s", pending.final_name, error);
        }
        pending_.push_back(std::move(pending));
        return TESRO_SUCCESS;
    }

    bool is_open() const { return file_ != nullptr; }
    FILE *file() const { return file_; }

    // Completes the open file: written out, synced and closed.
    int close_current() {
        FILE *file = file_;
        file_ = nullptr;
        int error = 0;
        if (std::fflush(file) != 0 || std::ferror(file) != 0) error = errno != 0 ? errno : EIO;
        if (error == 0 && ::fsync(::fileno(file)) != 0) error = errno;
        if (std::fclose(file) != 0 && error == 0) error = errno;
        if (error != 0) return fail("Failed to write : %s: %s", pending_.back().final_name, error);
        return TESRO_SUCCESS;
    }

    // Gives every file its name and removes what an earlier export left
    // beyond them.
    int publish() {
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (::rename(pending_[i].temporary.c_str(), pending_[i].final_name.c_str()) != 0) {
                return fail("Failed to write : %s: %s", pending_[i].final_name, errno);
            }
            pending_[i].temporary.clear();
        }
        const long written = static_cast<long>(pending_.size());
        pending_.clear();
        std::vector<std::string> stale;
        tesro::platform::list_directory(directory_.c_str(), [&](const tesro::platform::DirectoryEntry &entry) {
            if (!entry.is_directory &&
                (file_number_of(entry.name, suffix_) >= written || is_abandoned_temporary(entry.name, suffix_)))
                stale.push_back(directory_ + "/" + entry.name);
            return true;
        });
        for (const std::string &path : stale) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                return fail("Failed to remove : %s: %s", path, errno);
        }
        return TESRO_SUCCESS;
    }

private:
    struct Pending {
        std::string final_name;
        std::string temporary;  // empty once renamed
    };

    int fail(const char *format, const std::string &name, int error) {
        set_last_error(handle_, format, name.c_str(), std::strerror(error));
        return TESRO_ERROR;
    }

    tesro_handle *handle_;
    std::string directory_;
    std::string suffix_;
    FILE *file_ = nullptr;
    std::vector<Pending> pending_;
};

// The progress callback may call the library; if it closed or replaced the
// suggestions file, the export's statements are gone with it.
class StoreWatch {
public:
    explicit StoreWatch(tesro_handle *handle)
        : handle_(handle), db_(words_db(handle)), generation_(words_store_generation(handle)) {}
    bool changed() const { return words_db(handle_) != db_ || words_store_generation(handle_) != generation_; }
    int fail() const {
        set_last_error(handle_, "Failed to export words : the export callback changed the suggestions file");
        return TESRO_ERROR;
    }

private:
    tesro_handle *handle_;
    sqlite3 *db_;
    uint64_t generation_;
};

// Resets the cached export statement at the end, unless the suggestions
// file (and the statement with it) went away meanwhile.
class ResetUnlessClosed {
public:
    ResetUnlessClosed(tesro::Statement &statement, const StoreWatch &watch) : statement_(statement), watch_(watch) {}
    ResetUnlessClosed(const ResetUnlessClosed &) = delete;
    ResetUnlessClosed &operator=(const ResetUnlessClosed &) = delete;
    ~ResetUnlessClosed() {
        if (!watch_.changed() && statement_.prepared()) sqlite3_reset(statement_);
    }

private:
    tesro::Statement &statement_;
    const StoreWatch &watch_;
};

int export_learned_words(tesro_handle *handle, int words_per_file, const char *directory,
                         tesro_export_callback callback) {
    const StoreWatch watch(handle);
    tesro::Statement &words = handle->internal->export_words;
    if (!words.prepared() && words.prepare(words_db(handle), kLearnedWords) != SQLITE_OK) {
        words.finalize();
        return fail_sqlite(handle, "Failed to export words : %s");
    }
    int total = 0;
    int rc = words_store_count(handle, 1, &total);
    if (rc != TESRO_SUCCESS) return rc;
    ResetUnlessClosed reset(words, watch);
    if (total <= 0) return TESRO_SUCCESS;

    ExportFiles files(handle, directory, ".txt");
    rc = files.check_directory();
    if (rc != TESRO_SUCCESS) return rc;
    int in_file = 0;
    int written = 0;
    for (;;) {
        int step = sqlite3_step(words);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return fail_sqlite(handle, "Failed to get matches : %s");
        if (!files.is_open()) {
            rc = files.open_next();
            if (rc != TESRO_SUCCESS) return rc;
            in_file = 0;
        }
        const char *word = column_text(words, 0);
        std::fprintf(files.file(), "%s %d\n", word, sqlite3_column_int(words, 1));
        ++written;
        if (callback != nullptr) {
            callback(total, written, word);
            if (watch.changed()) return watch.fail();
        }
        if (++in_file == words_per_file) {
            rc = files.close_current();
            if (rc != TESRO_SUCCESS) return rc;
        }
    }
    if (files.is_open()) {
        rc = files.close_current();
        if (rc != TESRO_SUCCESS) return rc;
    }
    return files.publish();
}

// The TEMP copy of the links, dropped on every way out of the export (and
// with the connection, should the process die first).
class LinkCopy {
public:
    LinkCopy(tesro_handle *handle, const StoreWatch &watch) : handle_(handle), watch_(watch) {}
    LinkCopy(const LinkCopy &) = delete;
    LinkCopy &operator=(const LinkCopy &) = delete;
    // A connection the handle closed took its TEMP schema with it.
    ~LinkCopy() {
        if (!watch_.changed()) sqlite3_exec(words_db(handle_), kDropLinkCopy, nullptr, nullptr, nullptr);
    }

    int create() {
        sqlite3 *db = words_db(handle_);
        // Best effort: a store that cannot be written is still exported.
        sqlite3_exec(db, kDropOldIndex, nullptr, nullptr, nullptr);
        char *error = nullptr;
        if (sqlite3_exec(db, kCreateLinkCopy, nullptr, nullptr, &error) == SQLITE_OK) return TESRO_SUCCESS;
        set_last_error(handle_, "Failed to execute : %s", error != nullptr ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        return TESRO_ERROR;
    }

private:
    tesro_handle *handle_;
    const StoreWatch &watch_;
};

int fail_document(tesro_handle *handle, const char *word) {
    set_last_error(handle, "Failed to add '%s' to the export document", word);
    return TESRO_ERROR;
}

// The array of {"pattern", "learned"} objects of one word.
int read_links(tesro_handle *handle, sqlite3_stmt *links, sqlite3_int64 id, const char *word,
               Node *patterns) {
    patterns->reset(jnode_new_array());
    jarray *array = jnode_array(patterns->get());
    if (array == nullptr) return fail_document(handle, word);
    tesro::ResetOnExit reset(links);
    sqlite3_reset(links);
    sqlite3_clear_bindings(links);
    sqlite3_bind_int64(links, 1, id);
    for (;;) {
        int step = sqlite3_step(links);
        if (step == SQLITE_DONE) return TESRO_SUCCESS;
        if (step != SQLITE_ROW) return fail_sqlite(handle, "Failed to get all words : %s");
        Node link(jnode_new_object());
        jobject *object = jnode_object(link.get());
        if (object == nullptr || jobject_put_text(object, "pattern", column_text(links, 0)) != 0 ||
            jobject_put_number(object, "learned", sqlite3_column_int(links, 1)) != 0 ||
            jarray_append(array, link.get()) != 0) {
            return fail_document(handle, word);
        }
        link.release();
    }
}

// Appends the object of the current word row to the document.
int append_word(tesro_handle *handle, sqlite3_stmt *words, sqlite3_stmt *links, jarray *document) {
    const char *word = column_text(words, 1);
    Node node(jnode_new_object());
    jobject *object = jnode_object(node.get());
    if (object == nullptr || jobject_put_text(object, "word", word) != 0 ||
        jobject_put_number(object, "confidence", sqlite3_column_int(words, 2)) != 0) {
        return fail_document(handle, word);
    }
    Node patterns;
    int rc = read_links(handle, links, sqlite3_column_int64(words, 0), word, &patterns);
    if (rc != TESRO_SUCCESS) return rc;
    if (jobject_put(object, "patterns", patterns.get()) != 0) return fail_document(handle, word);
    patterns.release();
    if (jarray_append(document, node.get()) != 0) return fail_document(handle, word);
    node.release();
    return TESRO_SUCCESS;
}

int save_document(tesro_handle *handle, Node &document, ExportFiles &files) {
    std::unique_ptr<char, decltype(&free)> text(jnode_to_text(document.get()), &free);
    document.reset();
    if (text == nullptr) {
        set_last_error(handle, "Failed to write : the export document could not be made into text");
        return TESRO_ERROR;
    }
    int rc = files.open_next();
    if (rc != TESRO_SUCCESS) return rc;
    std::fputs(text.get(), files.file());
    return files.close_current();
}

// One document holds at most what a JSON array can, so larger files are
// split there too.
int export_all_words(tesro_handle *handle, int words_per_file, const char *directory,
                     tesro_export_callback callback) {
    const StoreWatch watch(handle);
    int total = 0;
    int rc = words_store_count(handle, 0, &total);
    if (rc != TESRO_SUCCESS) return rc;
    const uint64_t per_file = std::min<uint64_t>(static_cast<uint64_t>(words_per_file), JARRAY_MAX_ELEMENTS);
    ExportFiles files(handle, directory, ".words.txt");
    rc = files.check_directory();
    if (rc != TESRO_SUCCESS) return rc;

    // Declared first so that it is dropped after the statements are
    // finalized: a running statement would keep the table from going.
    LinkCopy link_copy(handle, watch);
    rc = link_copy.create();
    if (rc != TESRO_SUCCESS) return rc;
    tesro::Statement words;
    tesro::Statement links;
    if (words.prepare(words_db(handle), kAllWords) != SQLITE_OK ||
        links.prepare(words_db(handle), kWordLinks) != SQLITE_OK) {
        return fail_sqlite(handle, "Failed to export all words : %s");
    }

    Node document;
    int written = 0;
    for (;;) {
        int step = sqlite3_step(words);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return fail_sqlite(handle, "Failed to get all words : %s");
        if (!document) {
            document.reset(jnode_new_array());
            if (!document) return fail_document(handle, column_text(words, 1));
        }
        jarray *array = jnode_array(document.get());
        rc = append_word(handle, words, links, array);
        if (rc != TESRO_SUCCESS) return rc;
        ++written;
        if (callback != nullptr) {
            callback(total, written, column_text(words, 1));
            if (watch.changed()) return watch.fail();
        }
        if (array->used == per_file) {
            rc = save_document(handle, document, files);
            if (rc != TESRO_SUCCESS) return rc;
        }
    }
    if (document) {
        rc = save_document(handle, document, files);
        if (rc != TESRO_SUCCESS) return rc;
    }
    return files.publish();
}

}  // namespace

extern "C" TESRO_EXPORT int tesro_export_words(tesro_handle *handle, int words_per_file,
                                               const char *output_dir, int export_type,
                                               tesro_export_callback callback) {
    if (handle == nullptr || output_dir == nullptr || output_dir[0] == '\0' || words_per_file <= 0) {
        return TESRO_ARGS_ERROR;
    }
    return tesro::guarded(handle, [&] {
        reset_pool(handle);
        if (export_type == TESRO_EXPORT_FULL) {
            return export_all_words(handle, words_per_file, output_dir, callback);
        }
        return export_learned_words(handle, words_per_file, output_dir, callback);
    });
}
