/*
 * Finds or builds the data the benchmarks run on and caches what is costly to make. resolve_paths
 * comes first: it creates the data directory and settles on a compiled scheme or a generated one,
 * and cache_dir, prepared_store and open_handle then work from the Paths it returns. Words can go
 * from read_lexicon through shuffled and write_word_list into a corpus file for prepared_store to
 * learn. Schemes and stores are built under a name holding the process id and then renamed, so a
 * file under its final name is a finished one. Errors the library returns end the process through
 * die.
 */
#include "bench_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace tesro::bench {

namespace {

// Bumped whenever the stand-in scheme or the way stores are prepared changes,
// so cached files made by an older suite are not reused.
constexpr int kDataFormat = 1;

// A variable that is set but empty counts as unset, so clearing one on the command line gives the
// fallback rather than an empty path.
std::string env_or(const char *name, const std::string &fallback) {
    const char *value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

// One row of the table below, with the fields in the order tesro_create_token takes them. Unused
// strings are "" and not null, because the pattern and values are handed on as they stand.
struct FixtureToken {
    // Not unique: "n" has one row for the chillu at the end of a word and another for a different
    // consonant anywhere.
    const char *pattern;
    const char *value1;
    // Filled for vowels only, with the dependent sign; value1 then holds the independent letter.
    const char *value2;
    // Filled for chillus only, with the full consonant the chillu belongs to, as ന for ൻ.
    const char *value3;
    const char *tag;
    int type;
    int match_type;
    // Runs from -1 to 1 in the table and tells apart rows that share a pattern or a value: "ee",
    // "ii" and "I" all give ഈ, but only "ee" has 1.
    int priority;
    int accept_condition;
};

// Short names so that a table row fits on one line: V, C, D and K are token types, X and P match
// types, ANY and END accept conditions.
constexpr int V = TESRO_TOKEN_VOWEL;
constexpr int C = TESRO_TOKEN_CONSONANT;
constexpr int D = TESRO_TOKEN_DEAD_CONSONANT;
constexpr int K = TESRO_TOKEN_KIND_4;
constexpr int X = TESRO_MATCH_EXACT;
constexpr int P = TESRO_MATCH_POSSIBILITY;
constexpr int ANY = TESRO_TOKEN_ACCEPT_ANYWHERE;
constexpr int END = TESRO_TOKEN_ACCEPT_AT_END;

// A Malayalam-like scheme large enough to make tokenizing, learning and
// rendering cost what they cost with a full scheme: every vowel with its sign,
// every consonant (dead forms generated from the "..a" patterns), chillus,
// common conjuncts, and possibility tokens for the usual ambiguities.
const FixtureToken kFixtureTokens[] = {
    {"~", "്", "", "", "", TESRO_TOKEN_VIRAMA, X, 0, ANY},
    {"_", "", "", "", "", TESRO_TOKEN_NON_JOINER, X, 0, ANY},
    {"+", "", "", "", "", TESRO_TOKEN_JOINER, X, 0, ANY},
    // Vowels: independent form, sign.
    {"a", "അ", "ാ", "", "", V, X, 0, ANY},
    {"aa", "ആ", "ാ", "", "", V, X, 1, ANY},
    {"A", "ആ", "ാ", "", "", V, X, 0, ANY},
    {"i", "ഇ", "ി", "", "", V, X, 0, ANY},
    {"ee", "ഈ", "ീ", "", "", V, X, 1, ANY},
    {"ii", "ഈ", "ീ", "", "", V, X, 0, ANY},
    {"I", "ഈ", "ീ", "", "", V, X, 0, ANY},
    {"u", "ഉ", "ു", "", "", V, X, 0, ANY},
    {"oo", "ഊ", "ൂ", "", "", V, X, 1, ANY},
    {"uu", "ഊ", "ൂ", "", "", V, X, 0, ANY},
    {"U", "ഊ", "ൂ", "", "", V, X, 0, ANY},
    {"R", "ഋ", "ൃ", "", "", V, X, 0, ANY},
    {"e", "എ", "െ", "", "", V, X, 0, ANY},
    {"E", "ഏ", "േ", "", "", V, X, 0, ANY},
    {"ai", "ഐ", "ൈ", "", "", V, X, 0, ANY},
    {"o", "ഒ", "ൊ", "", "", V, X, 0, ANY},
    {"O", "ഓ", "ോ", "", "", V, X, 0, ANY},
    {"au", "ഔ", "ൌ", "", "", V, X, 0, ANY},
    {"ou", "ഔ", "ൗ", "", "", V, P, -1, ANY},
    // Consonants; the dead consonant without the final "a" is generated.
    {"ka", "ക", "", "", "", C, X, 0, ANY},
    {"kha", "ഖ", "", "", "", C, X, 0, ANY},
    {"ga", "ഗ", "", "", "", C, X, 0, ANY},
    {"gha", "ഘ", "", "", "", C, X, 0, ANY},
    {"nga", "ങ", "", "", "", C, X, 0, ANY},
    {"cha", "ച", "", "", "", C, X, 0, ANY},
    {"chha", "ഛ", "", "", "", C, X, 0, ANY},
    {"ja", "ജ", "", "", "", C, X, 0, ANY},
    {"jha", "ഝ", "", "", "", C, X, 0, ANY},
    {"nja", "ഞ", "", "", "", C, X, 0, ANY},
    {"Ta", "ട", "", "", "", C, X, 0, ANY},
    {"Tha", "ഠ", "", "", "", C, X, 0, ANY},
    {"Da", "ഡ", "", "", "", C, X, 0, ANY},
    {"Dha", "ഢ", "", "", "", C, X, 0, ANY},
    {"Na", "ണ", "", "", "", C, X, 0, ANY},
    {"tha", "ത", "", "", "", C, X, 0, ANY},
    {"thha", "ഥ", "", "", "", C, X, 0, ANY},
    {"da", "ദ", "", "", "", C, X, 0, ANY},
    {"dha", "ധ", "", "", "", C, X, 0, ANY},
    {"na", "ന", "", "", "", C, X, 0, ANY},
    {"pa", "പ", "", "", "", C, X, 0, ANY},
    {"pha", "ഫ", "", "", "", C, X, 0, ANY},
    {"fa", "ഫ", "", "", "", C, X, 0, ANY},
    {"ba", "ബ", "", "", "", C, X, 0, ANY},
    {"bha", "ഭ", "", "", "", C, X, 0, ANY},
    {"ma", "മ", "", "", "", C, X, 0, ANY},
    {"ya", "യ", "", "", "", C, X, 0, ANY},
    {"ra", "ര", "", "", "", C, X, 0, ANY},
    {"rra", "റ", "", "", "", C, X, 0, ANY},
    {"la", "ല", "", "", "", C, X, 0, ANY},
    {"La", "ള", "", "", "", C, X, 0, ANY},
    {"zha", "ഴ", "", "", "", C, X, 0, ANY},
    {"va", "വ", "", "", "", C, X, 0, ANY},
    {"wa", "വ", "", "", "", C, X, 0, ANY},
    {"sha", "ശ", "", "", "", C, X, 0, ANY},
    {"Sha", "ഷ", "", "", "", C, X, 0, ANY},
    {"sa", "സ", "", "", "", C, X, 0, ANY},
    {"ha", "ഹ", "", "", "", C, X, 0, ANY},
    // Conjuncts typed as units.
    {"ksha", "ക്ഷ", "", "", "", C, X, 0, ANY},
    {"nta", "ന്റ", "", "", "", C, X, 0, ANY},
    {"tta", "റ്റ", "", "", "", C, X, 0, ANY},
    {"nka", "ങ്ക", "", "", "", C, X, 0, ANY},
    {"nna", "ന്ന", "", "", "", C, X, 0, ANY},
    {"mpa", "മ്പ", "", "", "", C, X, 0, ANY},
    {"ntha", "ന്ത", "", "", "", C, X, 0, ANY},
    // Chillus, the anusvara and the visarga.
    {"N~", "ൺ", "", "ണ", "chill", D, X, 0, ANY},
    {"n~", "ൻ", "", "ന", "chill", D, X, 0, ANY},
    {"r~", "ർ", "", "ര", "chill", D, X, 0, ANY},
    {"l~", "ൽ", "", "ല", "chill", D, X, 0, ANY},
    {"L~", "ൾ", "", "ള", "chill", D, X, 0, ANY},
    {"k~", "ൿ", "", "ക", "chill", D, X, 0, ANY},
    {"m~", "ം", "", "", "", K, X, 0, ANY},
    {"H", "ഃ", "", "", "", K, X, 0, ANY},
    // How people also type these letters.
    {"n", "ൻ", "", "ന", "chill", D, P, 1, END},
    {"N", "ൺ", "", "ണ", "chill", D, P, 1, END},
    {"r", "ർ", "", "ര", "chill", D, P, 1, END},
    {"l", "ൽ", "", "ല", "chill", D, P, 1, END},
    {"L", "ൾ", "", "ള", "chill", D, P, 1, END},
    {"m", "ം", "", "", "", K, P, 1, END},
    {"n", "ണ്", "", "", "", D, P, -1, ANY},
    {"l", "ള്", "", "", "", D, P, -1, ANY},
    {"t", "ട്", "", "", "", D, P, 0, ANY},
    {"t", "ത്", "", "", "", D, P, -1, ANY},
    {"d", "ഡ്", "", "", "", D, P, -1, ANY},
    {"r", "റ്", "", "", "", D, P, -1, ANY},
    {"s", "ഷ്", "", "", "", D, P, -1, ANY},
    {"z", "ഴ്", "", "", "", D, P, -1, ANY},
    {"x", "ക്സ്", "", "", "", D, P, 0, ANY},
    {"c", "ക്", "", "", "", D, P, -1, ANY},
    {"q", "ക്", "", "", "", D, P, -1, ANY},
    {"e", "ഇ", "ി", "", "", V, P, -1, ANY},
    {"o", "ഉ", "ു", "", "", V, P, -1, ANY},
};

// Common case endings: locative, genitive, plural and dative forms.
const char *const kFixtureStemRules[][2] = {
    {"ത്തിൽ", "ം"}, {"ത്തിന്റെ", "ം"}, {"ിൽ", ""},     {"ുടെ", ""},
    {"ങ്ങൾ", "ം"},  {"ിനു", ""},          {"ിന്", ""},     {"കൾ", ""},
};

// Must be called while the handle is still alive, since the error text is read from it. The text
// in what is built on success too, which is why check stays out of timed code here.
void check(tesro_handle *handle, int rc, const std::string &what) {
    if (rc != TESRO_SUCCESS) die(what + ": " + tesro_get_last_error(handle));
}

// The same value for the same file contents and times.
std::string file_stamp(const std::string &path) {
    // The struct keyword is needed because stat also names the function called below.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) die("cannot stat " + path);
    std::ostringstream stamp;
    // Only size and modification time are looked at, not the bytes: 1200 bytes changed at 17 s and
    // 5 ns give "1200-17.5". Touching a file therefore changes its stamp even when the contents
    // stay the same.
    stamp << info.st_size << '-' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec;
    return stamp.str();
}

// splitmix64: a small generator whose output is fixed by its definition.
uint64_t next_random(uint64_t &state) {
    // The state moves on by a fixed odd step and the mixing below works on a copy, so the sequence
    // depends on the seed alone. Unsigned 64-bit arithmetic wraps by definition, which makes the
    // result the same on each platform.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// std::exit does not unwind the stack, so locals of the callers are not destroyed and an open
// handle is not closed. A half-built file stays under its building name.
void die(const std::string &message) {
    std::cerr << "tesro bench: " << message << std::endl;
    std::exit(2);
}

void write_fixture_scheme(const std::string &path) {
    // Clears an earlier file with its side files, so the tokens go into an empty scheme and not on
    // top of an old one.
    remove_store(path);
    tesro_handle *handle = nullptr;
    char *message = nullptr;
    if (tesro_init(path.c_str(), &handle, &message) != TESRO_SUCCESS)
        die(std::string("cannot create the scheme: ") + (message ? message : ""));
    // Turned on before the first token goes in, because the table leaves the plain dead forms out:
    // it lists "ka" but has no row for "k".
    check(handle, tesro_config(handle, TESRO_CONFIG_AUTO_DEAD_CONSONANTS, 1), "configure");
    scheme_details details{"ml", "ml-unicode", "Malayalam (benchmark stand-in)", "tesro bench",
                           "", 1};
    check(handle, tesro_set_scheme_details(handle, &details), "scheme details");
    // The pattern is added to the message so that a rejected row can be found in the table.
    for (const FixtureToken &t : kFixtureTokens) {
        check(handle,
              tesro_create_token(handle, t.pattern, t.value1, t.value2, t.value3, t.tag, t.type,
                                 t.match_type, t.priority, t.accept_condition, 1),
              std::string("token ") + t.pattern);
    }
    for (const auto &rule : kFixtureStemRules)
        check(handle, tesro_create_stemrule(handle, rule[0], rule[1]), "stem rule");
    // Flushed and checked while the handle can still supply an error text; nothing is checked
    // after tesro_destroy.
    check(handle, tesro_flush_buffer(handle), "flush");
    tesro_destroy(handle);
}

Paths resolve_paths() {
    Paths paths;
    paths.data_dir = env_or("TESRO_BENCH_DATA_DIR", TESRO_BENCH_DATA_DIR);
    paths.lexicon = env_or("TESRO_BENCH_LEXICON", "/usr/share/hunspell/ml_IN.dic");
    // Not tested for existence here, because the program that creates this file also starts by
    // calling resolve_paths.
    paths.inputs = env_or("TESRO_BENCH_INPUTS", TESRO_BENCH_SOURCE_DIR "/data/inputs.tsv");
    fs::create_directories(paths.data_dir);
    if (!fs::exists(paths.lexicon)) die("no lexicon at " + paths.lexicon + " (install hunspell-ml)");

    std::string compiled = env_or("TESRO_BENCH_SCHEME", TESRO_BENCH_COMPILED_SCHEME);
    paths.fixture_scheme = !fs::exists(compiled);
    if (!paths.fixture_scheme) {
        paths.scheme = compiled;
        return paths;
    }
    // The stand-in lives in a directory of its own named after its format, so
    // that opening it by identifier finds it.
    std::string dir = paths.data_dir + "/fixture-scheme-v" + std::to_string(kDataFormat);
    paths.scheme = dir + "/ml-unicode.tsf";
    if (!fs::exists(paths.scheme)) {
        fs::create_directories(dir);
        // Same directory as the final file, so the rename stays within one file system and
        // replaces the name in one step. Two processes may both build; each has its own file and
        // the later rename wins.
        std::string building = dir + "/building-" + std::to_string(getpid()) + ".tsf";
        write_fixture_scheme(building);
        fs::rename(building, paths.scheme);
    }
    return paths;
}

std::vector<std::string> read_lexicon(const std::string &path) {
    std::ifstream in(path);
    if (!in) die("cannot read " + path);
    std::vector<std::string> words;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // Dropped without being parsed or compared with the number of words read. A list without a
        // count line would lose its first word.
        if (first) {  // the word count
            first = false;
            continue;
        }
        // hunspell may append affix flags after a slash.
        line = line.substr(0, line.find('/'));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Tested after trimming, so a line with nothing before its slash is dropped as well.
        // Duplicates are kept.
        if (!line.empty()) words.push_back(line);
    }
    return words;
}

// Fisher-Yates from the back: with three words the first step swaps words[2] with one of indexes 0
// to 2, the next words[1] with 0 or 1. Empty and one-word lists come back unchanged. std::shuffle
// would not do, as its use of the random numbers is left to each standard library. Any change here
// alters which words land in the corpora and inputs.
std::vector<std::string> shuffled(std::vector<std::string> words, uint64_t seed) {
    uint64_t state = seed;
    for (size_t i = words.size(); i > 1; --i) {
        size_t j = static_cast<size_t>(next_random(state) % i);
        std::swap(words[i - 1], words[j]);
    }
    return words;
}

// Splits at the first tab, so later tabs stay in the word. Blank lines, # comments and lines
// without a tab are skipped, but a file that yields nothing ends the process, unlike in
// read_pairs.
std::vector<TypedInput> read_inputs(const std::string &path) {
    std::ifstream in(path);
    if (!in) die("cannot read " + path + " (make it with tesro_bench_make_inputs)");
    std::vector<TypedInput> inputs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        inputs.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    if (inputs.empty()) die("no inputs in " + path);
    return inputs;
}

// An unreadable file simply gives no lines, so the caller has to check the size of the result.
std::vector<TypedInput> read_pairs(const std::string &path) {
    std::vector<TypedInput> pairs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t first = line.find('\t');
        size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        // For "dev", "amma" and a word joined by tabs, the tabs are at 3 and 8: the Latin text is
        // the 8 - 3 - 1 = 4 bytes from index 4, and the word starts at index 9.
        pairs.push_back({line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return pairs;
}

// count is an upper limit: a shorter list is written whole. Taking the first words of one shuffled
// list makes each smaller corpus a prefix of the larger ones.
void write_word_list(const std::string &path, const std::vector<std::string> &words,
                     size_t count) {
    std::ofstream out(path, std::ios::trunc);
    for (size_t i = 0; i < count && i < words.size(); ++i) out << words[i] << '\n';
    if (!out) die("cannot write " + path);
}

// Needs data_dir to exist, which resolve_paths sees to. The key joins the data format with the
// stamps of scheme and lexicon, so a change in any of them leads to a new, empty directory.
std::string cache_dir(const Paths &paths) {
    std::string key = "stores-v" + std::to_string(kDataFormat) + "-" + file_stamp(paths.scheme) +
                      "-" + file_stamp(paths.lexicon);
    for (const auto &entry : fs::directory_iterator(paths.data_dir)) {
        std::string name = entry.path().filename().string();
        // rfind with position 0 tests for a prefix. Only "stores-" entries are removed, so the
        // generated scheme in the same directory survives.
        if (name.rfind("stores-", 0) == 0 && name != key) fs::remove_all(entry.path());
    }
    std::string dir = paths.data_dir + "/" + key;
    fs::create_directories(dir);
    return dir;
}

// The caller owns the handle and must pass it to tesro_destroy. With empty suggestions no
// suggestions file is configured at all.
tesro_handle *open_handle(const Paths &paths, const std::string &suggestions) {
    tesro_handle *handle = nullptr;
    char *message = nullptr;
    if (tesro_init(paths.scheme.c_str(), &handle, &message) != TESRO_SUCCESS)
        die("cannot open " + paths.scheme + ": " + (message ? message : ""));
    if (!suggestions.empty())
        check(handle, tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, suggestions.c_str()),
              "open " + suggestions);
    return handle;
}

// The name alone decides reuse: the corpus is not part of the key, so a different corpus needs a
// different name.
std::string prepared_store(const Paths &paths, const std::string &cache, const std::string &name,
                           const std::string &corpus) {
    std::string store = cache + "/" + name + ".learnings";
    if (fs::exists(store)) return store;
    // Built under a name of this process's own and renamed when complete, so
    // a run that stops half-way, or another run at the same time, never
    // leaves a partial store under the final name.
    std::string building = cache + "/" + name + ".building-" + std::to_string(getpid());
    remove_store(building);
    std::cerr << "preparing " << store << " ..." << std::flush;
    tesro_handle *handle = open_handle(paths, building);
    tesro_learning_status status{};
    check(handle, tesro_learn_from_file(handle, corpus.c_str(), &status, nullptr, nullptr),
          "learn " + corpus);
    tesro_destroy(handle);  // checkpoints the journal into the file
    std::cerr << " " << status.total_words - status.failed << " of " << status.total_words
              << " words learnt" << std::endl;
    // Removes side files left under the final name, which would otherwise end up next to a store
    // they do not belong to.
    remove_store(store);
    fs::rename(building, store);
    return store;
}

// Copies the main file only, so the source must have been closed with its journal checkpointed.
// The two paths must differ, since the target is deleted first.
void copy_file(const std::string &from, const std::string &to) {
    remove_store(to);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The empty suffix stands for the file itself. Missing files are no error, and a failed removal is
// not reported either.
void remove_store(const std::string &path) {
    std::error_code ignored;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ignored);
}

}  // namespace tesro::bench
