// tesro lexicon build: compiles a word list (and literal spellings of its
// words) into the lexicon file of a scheme.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cli.h"
#include "session.h"

namespace tesro_cli {

namespace {

// "<dir>/<name>.lexicon" for a scheme file "<dir>/<name>.tsf".
std::string beside_scheme(const std::string &scheme_file) {
    // A dot counts as the start of an extension only when it lies after the last slash.
    // "schemes/ml.v2.tsf" becomes "schemes/ml.v2.lexicon", while "data.d/ml" has its only dot in
    // the directory part, so nothing is cut and the result is "data.d/ml.lexicon".
    std::string path = scheme_file;
    size_t slash = path.find_last_of('/');
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return path + ".lexicon";
}

// Gives -1 when stat fails. The summary prints that number as it is, so a byte count of -1 means
// that the size could not be read, not that the build failed.
long long file_size(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

}  // namespace

// A const at namespace scope is local to its file unless it is declared extern, so the keyword is
// what lets other files link to this entry. run_lexicon indexes the first two arguments without
// testing the size and so relies on the minimum of 2 given here.
extern const Command kLexiconCommand = {
    "lexicon", "build WORDS [SPELLINGS] [-o OUT.lexicon]",
    "build the lexicon file of a scheme from a word list",
    "WORDS holds lines WORD or WORD<TAB>COUNT (the count of the word in running\n"
    "text; a space works as well as the tab). SPELLINGS, when given, holds lines\n"
    "LATIN<TAB>WORD: spellings of words that the scheme does not give (English\n"
    "spellings of loan words); lines of words not in WORDS are skipped. The\n"
    "scheme is chosen as for every command (--scheme, --scheme-file). Without -o\n"
    "the file is written beside the scheme file, as NAME.lexicon for NAME.tsf,\n"
    "where the library finds it. Prints a summary.\n"
    "Example: tesro --scheme-file ml-unicode.tsf lexicon build words.tsv loans.tsv\n",
    2, 3, kOptionOutput, LearningsUse::Unused, run_lexicon};

int run_lexicon(const Invocation &invocation) {
    const std::vector<std::string> &arguments = invocation.arguments;
    if (arguments[0] != "build") throw UsageError("'lexicon' knows only 'build', not '" + arguments[0] + "'");
    // The invocation is const, so the lexicon choice is overridden in a copy. With None,
    // open_session passes a null lexicon path to the library.
    Options options = invocation.options;
    options.lexicon_source = LexiconSource::None;  // building needs none
    Session session = open_session(options, LearningsUse::Unused);
    const std::string &words = arguments[1];
    const char *spellings = arguments.size() > 2 ? arguments[2].c_str() : nullptr;
    // The default name is derived from the path that the open session reports, so it also works
    // when the scheme was chosen by identifier; the session must therefore be open first.
    std::string output = options.output.empty() ? beside_scheme(tesro_get_scheme_file(session.get())) : options.output;

    tesro_lexicon_stats stats{};
    // The steady clock does not jump when the system time is set, so the difference stays a true
    // duration.
    auto start = std::chrono::steady_clock::now();
    if (tesro_build_lexicon(session.get(), words.c_str(), spellings, output.c_str(), &stats) != TESRO_SUCCESS)
        throw CommandError("cannot build the lexicon: " + session.handle.last_error());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long long bytes = file_size(output);

    char line[512];
    if (options.json) {
        std::snprintf(line, sizeof line,
                      "{\"file\":%s,\"words\":%ld,\"refused\":%ld,\"spellings\":%ld,\"keys\":%ld,\"bytes\":%lld,"
                      "\"seconds\":%.1f}",
                      json_string(output).c_str(), stats.words_stored, stats.words_refused, stats.spellings_stored,
                      stats.keys, bytes, seconds);
    } else {
        std::snprintf(line, sizeof line,
                      "%s: %ld words (%ld refused), %ld of %ld spellings, %ld keys, %lld bytes, in %.1f s",
                      output.c_str(), stats.words_stored, stats.words_refused, stats.spellings_stored,
                      stats.spellings_read, stats.keys, bytes, seconds);
    }
    write_line(line);
    return kExitSuccess;
}

}  // namespace tesro_cli
