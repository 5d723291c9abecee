// Export of the words store to numbered files: the learned words as text
// lines that corpus learning reads back, or every word with all its pattern
// links as JSON documents.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "base/json.h"
#include "words/words_store.h"

namespace {

constexpr const char *kLearnedWords =
    "select word, confidence from words where id in (select distinct(word_id) from "
    "patterns_content where learned = 1) order by confidence desc;";
constexpr const char *kAllWords = "select id, word, confidence from words order by confidence desc;";
constexpr const char *kWordLinks = "select pattern, learned from patterns_content where word_id = ?;";
constexpr const char *kCreateIndex =
    "create index tmp_patterns_content_word_id on patterns_content (word_id);";
constexpr const char *kDropIndex = "drop index tmp_patterns_content_word_id;";

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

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

std::string file_name(const char *directory, int number, const char *suffix) {
    return std::string(directory) + "/" + std::to_string(number) + suffix;
}

const char *column_text(sqlite3_stmt *stmt, int column) {
    const unsigned char *text = sqlite3_column_text(stmt, column);
    return text != nullptr ? reinterpret_cast<const char *>(text) : "";
}

// Closes the file and reports a failed write or close.
int close_file(tesro_handle *handle, File &file, const std::string &name) {
    bool ok = std::ferror(file.get()) == 0;
    ok = std::fclose(file.release()) == 0 && ok;
    if (ok) return TESRO_SUCCESS;
    set_last_error(handle, "Failed to write : %s", name.c_str());
    return TESRO_ERROR;
}

int export_learned_words(tesro_handle *handle, int words_per_file, const char *directory,
                         tesro_export_callback callback) {
    tesro::Statement &words = handle->internal->export_words;
    if (!words.prepared() && words.prepare(words_db(handle), kLearnedWords) != SQLITE_OK) {
        words.finalize();
        return fail_sqlite(handle, "Failed to export words : %s");
    }
    int total = 0;
    int rc = words_store_count(handle, 1, &total);
    if (rc != TESRO_SUCCESS) return rc;
    tesro::ResetOnExit reset(words, false);
    if (total <= 0) return TESRO_SUCCESS;

    File file;
    std::string name;
    int file_number = 0;
    int in_file = 0;
    int written = 0;
    for (;;) {
        int step = sqlite3_step(words);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return fail_sqlite(handle, "Failed to get matches : %s");
        if (!file) {
            name = file_name(directory, file_number++, ".txt");
            file.reset(std::fopen(name.c_str(), "w"));
            if (!file) {
                set_last_error(handle, "Failed to open : %s", name.c_str());
                return TESRO_ERROR;
            }
            in_file = 0;
        }
        const char *word = column_text(words, 0);
        std::fprintf(file.get(), "%s %d\n", word, sqlite3_column_int(words, 1));
        ++written;
        if (callback != nullptr) callback(total, written, word);
        if (++in_file == words_per_file) {
            rc = close_file(handle, file, name);
            if (rc != TESRO_SUCCESS) return rc;
        }
    }
    return file ? close_file(handle, file, name) : TESRO_SUCCESS;
}

// The index that makes each word's link query a look-up. It exists only
// while the export runs: every way out after its creation drops it.
class TemporaryIndex {
public:
    explicit TemporaryIndex(tesro_handle *handle) : handle_(handle) {}
    TemporaryIndex(const TemporaryIndex &) = delete;
    TemporaryIndex &operator=(const TemporaryIndex &) = delete;
    ~TemporaryIndex() {
        if (created_) sqlite3_exec(words_db(handle_), kDropIndex, nullptr, nullptr, nullptr);
    }
    int create() { return execute(kCreateIndex, &created_, true); }
    int drop() { return execute(kDropIndex, &created_, false); }

private:
    int execute(const char *sql, bool *created, bool created_after) {
        char *error = nullptr;
        if (sqlite3_exec(words_db(handle_), sql, nullptr, nullptr, &error) == SQLITE_OK) {
            *created = created_after;
            return TESRO_SUCCESS;
        }
        set_last_error(handle_, "Failed to execute : %s",
                       error != nullptr ? error : sqlite3_errmsg(words_db(handle_)));
        sqlite3_free(error);
        return TESRO_ERROR;
    }

    tesro_handle *handle_;
    bool created_ = false;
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

int save_document(tesro_handle *handle, Node &document, const std::string &name) {
    int saved = jnode_save(document.get(), name.c_str());
    document.reset();
    if (saved == 0) return TESRO_SUCCESS;
    set_last_error(handle, "Failed to write : %s", name.c_str());
    return TESRO_ERROR;
}

// One document holds at most what a JSON array can, so larger files are
// split there too.
int export_all_words(tesro_handle *handle, int words_per_file, const char *directory,
                     tesro_export_callback callback) {
    int total = 0;
    int rc = words_store_count(handle, 0, &total);
    if (rc != TESRO_SUCCESS) return rc;
    const uint64_t per_file = std::min<uint64_t>(static_cast<uint64_t>(words_per_file), JARRAY_MAX_ELEMENTS);

    // Declared first so that it is dropped after the statements are
    // finalized: a running statement would keep the index from going.
    TemporaryIndex index(handle);
    tesro::Statement words;
    tesro::Statement links;
    if (words.prepare(words_db(handle), kAllWords) != SQLITE_OK ||
        links.prepare(words_db(handle), kWordLinks) != SQLITE_OK) {
        return fail_sqlite(handle, "Failed to export all words : %s");
    }
    rc = index.create();
    if (rc != TESRO_SUCCESS) return rc;

    Node document;
    std::string name;
    int file_number = 0;
    int written = 0;
    for (;;) {
        int step = sqlite3_step(words);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return fail_sqlite(handle, "Failed to get all words : %s");
        if (!document) {
            name = file_name(directory, file_number++, ".words.txt");
            document.reset(jnode_new_array());
            if (!document) return fail_document(handle, column_text(words, 1));
        }
        jarray *array = jnode_array(document.get());
        rc = append_word(handle, words, links, array);
        if (rc != TESRO_SUCCESS) return rc;
        ++written;
        if (callback != nullptr) callback(total, written, column_text(words, 1));
        if (array->used == per_file) {
            rc = save_document(handle, document, name);
            if (rc != TESRO_SUCCESS) return rc;
        }
    }
    if (document) {
        rc = save_document(handle, document, name);
        if (rc != TESRO_SUCCESS) return rc;
    }
    sqlite3_reset(words);
    sqlite3_reset(links);
    return index.drop();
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
