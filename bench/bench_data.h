// The data the benchmarks run on: the scheme, the Malayalam lexicon, corpora
// cut from it, the typed inputs and prepared suggestions files. Everything
// derived is cached under the build tree and rebuilt only when its sources
// change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tesro.h"

namespace tesro::bench {

// One typed input: the Latin text and the lexicon word it was made from.
// Seed of the fixed order in which the lexicon is cut into corpora and
// sampled for inputs.
constexpr uint64_t kShuffleSeed = 20240917;

struct TypedInput {
    std::string latin;
    std::string word;
};

// Where the benchmark data lives. Paths default to the build tree and may be
// overridden from the environment (TESRO_BENCH_SCHEME, TESRO_BENCH_LEXICON,
// TESRO_BENCH_DATA_DIR).
struct Paths {
    std::string data_dir;      // build-bench/data: every derived file
    std::string scheme;        // the scheme file benchmarks open
    std::string lexicon;       // the hunspell word list (first line: a count)
    std::string inputs;        // bench/data/inputs.tsv, committed
    bool fixture_scheme;       // true when `scheme` is the generated stand-in
};

// Resolves the paths; generates the stand-in scheme when no compiled
// Malayalam scheme exists. Exits the process with a message on failure.
Paths resolve_paths();

// Builds a small Malayalam-like scheme at `path` (replacing any file there).
void write_fixture_scheme(const std::string &path);

// The lexicon's words in file order (count line and empty lines dropped).
std::vector<std::string> read_lexicon(const std::string &path);
// The same words in a fixed pseudo-random order (seeded, stable across
// platforms and standard libraries).
std::vector<std::string> shuffled(std::vector<std::string> words, uint64_t seed);

std::vector<TypedInput> read_inputs(const std::string &path);
// The pairs of a file of development pairs (lines <anything>TAB<latin>TAB<word>,
// # comments); empty when the file cannot be read.
std::vector<TypedInput> read_pairs(const std::string &path);

// Writes `words` one per line.
void write_word_list(const std::string &path, const std::vector<std::string> &words,
                     size_t count);

// A directory under data_dir named after the scheme's and lexicon's size and
// modification time; stale sibling directories are removed. Prepared stores
// live here.
std::string cache_dir(const Paths &paths);

// A suggestions file that has learnt the word list at `corpus`, built once
// into `cache` and reused afterwards.
std::string prepared_store(const Paths &paths, const std::string &cache, const std::string &name,
                           const std::string &corpus);

// Opens a handle on the scheme, with `suggestions` as suggestions file when
// not empty. Exits the process with a message on failure.
tesro_handle *open_handle(const Paths &paths, const std::string &suggestions);

void copy_file(const std::string &from, const std::string &to);
void remove_store(const std::string &path);  // the file and its -wal, -shm
[[noreturn]] void die(const std::string &message);

}  // namespace tesro::bench
