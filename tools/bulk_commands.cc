// The long-running commands: learning a corpus, training pairs of patterns
// and words, importing exports back and exporting. They show progress on a
// terminal and end with a summary line.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "progress.h"
#include "session.h"

namespace tesro_cli {
namespace {

// The JSON export holds at most this many words per file.
constexpr int kMaxWordsPerJsonFile = 122880;
constexpr int kDefaultWordsPerFile = 100000;

std::string seconds_json(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Lines in a file, for the progress bar's total; 0 when it cannot be told
// (not a regular file).
long count_lines(const std::string &path) {
    if (!is_regular_file(path)) return 0;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    long lines = 0;
    char buffer[1 << 16];
    size_t read = 0;
    char last = '\n';
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (size_t index = 0; index < read; ++index) lines += buffer[index] == '\n';
        last = buffer[read - 1];
    }
    std::fclose(file);
    return last == '\n' ? lines : lines + 1;
}

// State shared with the line callback through its user-data pointer.
struct CorpusRun {
    Progress *progress;
    const std::string *path;
    bool verbose;
    long lines = 0;
    // Lines the suggestions file itself failed (not the word), and the
    // first such reason: the store is the problem, not the corpus.
    long store_failures = 0;
    std::string store_failure;
};

// The library's messages for a store that cannot be written start so; a
// word it refuses is explained otherwise ("Can't process ...", "Nothing to
// learn ...").
bool is_store_failure(const std::string &reason) { return reason.rfind("Failed to ", 0) == 0; }

void on_corpus_line(tesro_handle *handle, const char *word, int status, void *user_data) {
    auto *run = static_cast<CorpusRun *>(user_data);
    ++run->lines;
    if (status != TESRO_SUCCESS) {
        std::string text = word ? word : "";
        // The library passes the whole line when it is not "WORD [COUNT]".
        bool malformed = text.empty() || text.find(' ') != std::string::npos;
        std::string reason = malformed ? "not a word, nor a word and a count" : trim_message(tesro_get_last_error(handle));
        if (!malformed && is_store_failure(reason)) {
            ++run->store_failures;
            if (run->store_failure.empty()) run->store_failure = reason;
        }
        if (run->verbose) {
            run->progress->finish();
            write_error_line(*run->path + ":" + std::to_string(run->lines) + ": '" + text + "': " + reason);
        }
    }
    run->progress->update(run->lines);
}

struct CorpusResult {
    std::string path;
    tesro_learning_status status{};
    double seconds = 0;
    std::string error;  // set when the file could not be learned at all
};

CorpusResult learn_corpus(const Session &session, const std::string &path, bool verbose) {
    CorpusResult result;
    result.path = path;
    // A directory opens for reading and gives no line, which would pass for
    // an empty corpus.
    if (is_directory(path)) {
        result.error = "it is a directory";
        return result;
    }
    Progress progress(path, isatty(STDERR_FILENO) ? count_lines(path) : 0);
    CorpusRun run{&progress, &path, verbose};
    int status = tesro_learn_from_file(session.get(), path.c_str(), &result.status, on_corpus_line, &run);
    progress.finish();
    result.seconds = progress.elapsed_seconds();
    if (status != TESRO_SUCCESS) {
        result.error = session.handle.last_error();
    } else if (run.store_failures > 0) {
        result.error = "the suggestions file could not store " + std::to_string(run.store_failures) + " of " +
                       std::to_string(result.status.total_words) + " words: " + run.store_failure;
    }
    return result;
}

// A full export is JSON, which the corpus reader would take for one word.
bool looks_like_json_export(const std::string &path) {
    std::ifstream file(path);
    char c = 0;
    while (file.get(c))
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c == '[';
    return false;
}

std::string corpus_summary(const std::string &what, long total, long failed, double seconds) {
    return "learned " + std::to_string(total - failed) + " of " + std::to_string(total) + " words from " + what +
           ", " + std::to_string(failed) + " failed, in " + format_duration(seconds);
}

// One line of a training file: PATTERN<TAB>WORD. `malformed` is set for
// any other line that is neither empty nor a comment.
struct TrainingPair {
    std::string pattern;
    std::string word;
    bool malformed = false;
};

bool is_blank_or_comment(const std::string &line) {
    size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#';
}

TrainingPair parse_training_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TrainingPair pair;
    size_t tab = line.find('\t');
    pair.malformed = tab == std::string::npos || tab == 0 || tab + 1 == line.size() ||
                     line.find('\t', tab + 1) != std::string::npos;
    if (!pair.malformed) {
        pair.pattern = line.substr(0, tab);
        pair.word = line.substr(tab + 1);
    }
    return pair;
}

// The export callback has no user-data pointer; one export runs at a time.
Progress *g_export_progress = nullptr;
long g_exported_words = 0;

void on_exported_word(int total, int processed, const char *) {
    g_exported_words = processed;
    if (!g_export_progress) return;
    g_export_progress->set_total(total);
    g_export_progress->update(processed);
}

}  // namespace

int run_learn_file(const Invocation &invocation) {
    Session session = open_session(invocation.options, LearningsUse::Required);
    const std::string &path = invocation.arguments.front();
    CorpusResult result = learn_corpus(session, path, invocation.options.verbose);
    if (!result.error.empty()) throw CommandError("cannot learn from '" + path + "': " + result.error);
    if (invocation.options.json) {
        write_line("{\"file\":" + json_string(path) + ",\"total\":" + std::to_string(result.status.total_words) +
                   ",\"learned\":" + std::to_string(result.status.total_words - result.status.failed) +
                   ",\"failed\":" + std::to_string(result.status.failed) +
                   ",\"seconds\":" + seconds_json(result.seconds) + "}");
    } else {
        write_line(corpus_summary(path, result.status.total_words, result.status.failed, result.seconds));
    }
    return kExitSuccess;
}

// Each pair is one tesro_train call: the word is learned (or raised by one)
// and the pattern linked to it. As in learn-file, a line that fails is
// counted (and reported with --verbose) and the others are still trained.
int run_train_file(const Invocation &invocation) {
    Session session = open_session(invocation.options, LearningsUse::Required);
    const std::string &path = invocation.arguments.front();
    std::ifstream file(path);
    if (!file) throw CommandError("cannot train from '" + path + "': it cannot be read");
    Progress progress(path, isatty(STDERR_FILENO) ? count_lines(path) : 0);
    long number = 0;
    long total = 0;
    long failed = 0;
    std::string line;
    while (std::getline(file, line)) {
        ++number;
        progress.update(number);
        if (is_blank_or_comment(line)) continue;
        ++total;
        TrainingPair pair = parse_training_line(line);
        std::string reason;
        if (pair.malformed) {
            reason = "not PATTERN<TAB>WORD";
        } else if (tesro_train(session.get(), pair.pattern.c_str(), pair.word.c_str()) != TESRO_SUCCESS) {
            reason = trim_message(tesro_get_last_error(session.get()));
        }
        if (reason.empty()) continue;
        ++failed;
        if (invocation.options.verbose) {
            progress.finish();
            write_error_line(path + ":" + std::to_string(number) + ": '" + line + "': " + reason);
        }
    }
    progress.finish();
    if (invocation.options.json) {
        write_line("{\"file\":" + json_string(path) + ",\"total\":" + std::to_string(total) +
                   ",\"trained\":" + std::to_string(total - failed) + ",\"failed\":" + std::to_string(failed) +
                   ",\"seconds\":" + seconds_json(progress.elapsed_seconds()) + "}");
    } else {
        write_line("trained " + std::to_string(total - failed) + " of " + std::to_string(total) + " pairs from " +
                   path + ", " + std::to_string(failed) + " failed, in " + format_duration(progress.elapsed_seconds()));
    }
    return kExitSuccess;
}

int run_import(const Invocation &invocation) {
    Session session = open_session(invocation.options, LearningsUse::Required);
    long total = 0;
    long failed = 0;
    double seconds = 0;
    int files = 0;
    bool any_error = false;
    for (const std::string &path : invocation.arguments) {
        if (looks_like_json_export(path)) {
            report_error("cannot import '" + path + "': it is a full (JSON) export; import reads the text exports");
            any_error = true;
            continue;
        }
        CorpusResult result = learn_corpus(session, path, invocation.options.verbose);
        if (!result.error.empty()) {
            report_error("cannot import '" + path + "': " + result.error);
            any_error = true;
            continue;
        }
        ++files;
        total += result.status.total_words;
        failed += result.status.failed;
        seconds += result.seconds;
    }
    if (invocation.options.json) {
        write_line("{\"files\":" + std::to_string(files) + ",\"total\":" + std::to_string(total) +
                   ",\"learned\":" + std::to_string(total - failed) + ",\"failed\":" + std::to_string(failed) +
                   ",\"seconds\":" + seconds_json(seconds) + "}");
    } else {
        write_line(corpus_summary(std::to_string(files) + (files == 1 ? " file" : " files"), total, failed, seconds));
    }
    return any_error ? kExitFailure : kExitSuccess;
}

int run_export(const Invocation &invocation) {
    const Options &options = invocation.options;
    int per_file = options.per_file > 0 ? options.per_file : kDefaultWordsPerFile;
    if (options.full && per_file > kMaxWordsPerJsonFile)
        throw UsageError("--per-file can be at most " + std::to_string(kMaxWordsPerJsonFile) + " with --full");
    Session session = open_session(options, LearningsUse::Required);
    const std::string &dir = invocation.arguments.front();
    create_directories(dir);

    Progress progress("exporting to " + dir, 0);
    g_export_progress = &progress;
    g_exported_words = 0;
    int status = tesro_export_words(session.get(), per_file, dir.c_str(),
                                    options.full ? TESRO_EXPORT_FULL : TESRO_EXPORT_LEARNED, on_exported_word);
    g_export_progress = nullptr;
    progress.finish();
    if (status != TESRO_SUCCESS) throw CommandError("cannot export to '" + dir + "': " + session.handle.last_error());

    long words = g_exported_words;
    long files = (words + per_file - 1) / per_file;
    if (options.json) {
        write_line("{\"directory\":" + json_string(dir) + ",\"words\":" + std::to_string(words) +
                   ",\"files\":" + std::to_string(files) + ",\"full\":" + (options.full ? "true" : "false") +
                   ",\"seconds\":" + seconds_json(progress.elapsed_seconds()) + "}");
    } else {
        write_line("exported " + std::to_string(words) + " words to " + dir + " in " + std::to_string(files) +
                   (files == 1 ? " file" : " files") + ", in " + format_duration(progress.elapsed_seconds()));
    }
    return kExitSuccess;
}

}  // namespace tesro_cli
