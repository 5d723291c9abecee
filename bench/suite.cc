// The benchmark suite: what an input method costs on every keystroke and every
// learnt word, what a corpus costs to learn, and what export costs. Data is
// prepared (and cached) on first use by the benchmark that needs it, so a
// filtered run only prepares what it runs.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <chrono>
#include <numeric>
#include <unordered_set>

#include "bench_data.h"
#include "mozhi_peer.h"

extern char **environ;

namespace fs = std::filesystem;
using namespace tesro::bench;

namespace {

constexpr size_t kTenLetters = 10;
constexpr size_t kSmallStore = 1000;
constexpr size_t kMediumStore = 10000;
constexpr size_t kCorpusSizes[] = {10000, 50000};
constexpr int kExportWordsPerFile = 10000;
constexpr size_t kKnownWordCount = 10000;

// Characters by the library's rule: a byte of 0xC0 or above starts one.
size_t character_count(const std::string &text) {
    size_t count = 0;
    for (unsigned char byte : text) count += (byte < 0x80 || byte >= 0xC0) ? 1 : 0;
    return count;
}

struct HandleCloser {
    void operator()(tesro_handle *handle) const { tesro_destroy(handle); }
};
using Handle = std::unique_ptr<tesro_handle, HandleCloser>;

// Removes the scratch directories of runs that ended without cleaning up.
void remove_abandoned_scratch(const std::string &data_dir) {
    const std::string prefix = "scratch-";
    for (const auto &entry : fs::directory_iterator(data_dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

// Everything the benchmarks share, made once per process.
class Data {
public:
    static Data &get() {
        static Data data;
        return data;
    }

    const Paths &paths() const { return paths_; }
    const std::vector<TypedInput> &inputs() const { return inputs_; }
    const std::vector<std::string> &shuffled_words() const { return shuffled_; }
    const std::string &ten_letter_input() const { return ten_letter_input_; }
    const std::string &ten_character_word() const { return ten_character_word_; }
    // Files this process writes; named after the process so that runs at the
    // same time do not share them.
    const std::string &scratch() const { return scratch_; }

    // Corpus files: the lexicon in file order, or the first n words of the
    // seeded order (n = 0: all of them).
    std::string lexicon_corpus() {
        return corpus_file("corpus-lexicon-order.txt", lexicon_, lexicon_.size());
    }
    std::string shuffled_corpus(size_t n) {
        if (n == 0 || n > shuffled_.size()) n = shuffled_.size();
        return corpus_file("corpus-" + std::to_string(n) + ".txt", shuffled_, n);
    }

    // Learnt stores, built once and cached across runs.
    std::string lexicon_store() { return prepared_store(paths_, cache_, "lexicon", lexicon_corpus()); }
    std::string store_of(size_t n) {
        if (n >= shuffled_.size()) return lexicon_store();
        return prepared_store(paths_, cache_, "words-" + std::to_string(n), shuffled_corpus(n));
    }

    // A warm handle per suggestions file ("" for none), kept for the process.
    tesro_handle *handle(const std::string &suggestions) {
        auto found = handles_.find(suggestions);
        if (found != handles_.end()) return found->second.get();
        tesro_handle *opened = open_handle(paths_, suggestions);
        handles_.emplace(suggestions, Handle(opened));
        return opened;
    }

    ~Data() {
        handles_.clear();
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

private:
    Data()
        : paths_(resolve_paths()),
          lexicon_(read_lexicon(paths_.lexicon)),
          shuffled_(shuffled(lexicon_, kShuffleSeed)),
          inputs_(read_inputs(paths_.inputs)),
          cache_(cache_dir(paths_)),
          scratch_(paths_.data_dir + "/scratch-" + std::to_string(getpid())) {
        remove_abandoned_scratch(paths_.data_dir);
        fs::create_directories(scratch_);
        for (const TypedInput &input : inputs_) {
            if (input.latin.size() == kTenLetters) {
                ten_letter_input_ = input.latin;
                break;
            }
        }
        if (ten_letter_input_.empty()) die("no 10-letter input in " + paths_.inputs);
        for (const std::string &word : shuffled_) {
            if (character_count(word) == kTenLetters) {
                ten_character_word_ = word;
                break;
            }
        }
    }

    std::string corpus_file(const std::string &name, const std::vector<std::string> &words,
                            size_t n) {
        std::string path = cache_ + "/" + name;
        if (!fs::exists(path)) write_word_list(path, words, n);
        return path;
    }

    Paths paths_;
    std::vector<std::string> lexicon_;
    std::vector<std::string> shuffled_;
    std::vector<TypedInput> inputs_;
    std::string cache_;
    std::string scratch_;
    std::string ten_letter_input_;
    std::string ten_character_word_;
    std::map<std::string, Handle> handles_;
};

void check(benchmark::State &state, tesro_handle *handle, int rc) {
    if (rc != TESRO_SUCCESS) state.SkipWithError(tesro_get_last_error(handle));
}

// The suggestions file a benchmark argument names: 0 none, 1 the lexicon.
std::string suggestions_for(int which) {
    return which == 0 ? std::string() : Data::get().lexicon_store();
}

// 1, 2: one warm call for a 10-letter input.
void BM_Transliterate(benchmark::State &state, int with_lexicon) {
    Data &data = Data::get();
    tesro_handle *handle = data.handle(suggestions_for(with_lexicon));
    const char *input = data.ten_letter_input().c_str();
    varray *words = nullptr;
    check(state, handle, tesro_transliterate(handle, input, &words));  // warms the caches
    for (auto _ : state) {
        int rc = tesro_transliterate(handle, input, &words);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(words);
    }
    state.SetLabel(data.ten_letter_input() + ", " + std::to_string(varray_length(words)) +
                   " candidates");
}

// Types every prefix of one input, as an input method does on each keystroke.
int type_word(tesro_handle *handle, const std::string &latin, std::string &prefix) {
    prefix.clear();
    for (char letter : latin) {
        prefix.push_back(letter);
        varray *words = nullptr;
        int rc = tesro_transliterate(handle, prefix.c_str(), &words);
        if (rc != TESRO_SUCCESS) return rc;
        benchmark::DoNotOptimize(words);
    }
    return TESRO_SUCCESS;
}

// One iteration types one word of the fixed list; the list is typed once
// before timing so every repetition sees warm caches.
void type_words(benchmark::State &state, tesro_handle *handle) {
    const auto &inputs = Data::get().inputs();
    std::string prefix;
    for (const TypedInput &input : inputs) {
        int rc = type_word(handle, input.latin, prefix);
        if (rc != TESRO_SUCCESS) return check(state, handle, rc);
    }
    size_t next = 0;
    size_t keystrokes = 0;
    for (auto _ : state) {
        const std::string &latin = inputs[next].latin;
        int rc = type_word(handle, latin, prefix);
        if (rc != TESRO_SUCCESS) return check(state, handle, rc);
        keystrokes += latin.size();
        next = next + 1 == inputs.size() ? 0 : next + 1;
    }
    state.counters["keys_per_word"] =
        benchmark::Counter(static_cast<double>(keystrokes), benchmark::Counter::kAvgIterations);
}

// 3: typing a word, without and with the lexicon.
void BM_TypeWord(benchmark::State &state, int with_lexicon) {
    type_words(state, Data::get().handle(suggestions_for(with_lexicon)));
}

// Without warm caches: a new handle per repetition, each word of the list
// typed once, as by an input method that was just started. Remembered
// results answer a keystroke only where an earlier word had the same
// prefix, so once the tokenizer's caches have warmed up over the first
// words this is what typing a word not seen before costs.
void type_words_once(benchmark::State &state, const std::string &suggestions) {
    Data &data = Data::get();
    const auto &inputs = data.inputs();
    Handle handle(open_handle(data.paths(), suggestions));
    std::string prefix;
    size_t next = 0;
    for (auto _ : state) {
        int rc = type_word(handle.get(), inputs[next].latin, prefix);
        if (rc != TESRO_SUCCESS) return check(state, handle.get(), rc);
        next = next + 1 == inputs.size() ? 0 : next + 1;
    }
}

// 3, on a fresh handle, without and with the lexicon.
void BM_TypeWordFresh(benchmark::State &state, int with_lexicon) {
    type_words_once(state, suggestions_for(with_lexicon));
}

// 4: opening a scheme by identifier and transliterating once.
void BM_ColdStart(benchmark::State &state, int with_lexicon) {
    Data &data = Data::get();
    std::string suggestions = suggestions_for(with_lexicon);
    if (suggestions.empty()) {
        // Opening by identifier always opens a suggestions file: an empty one.
        suggestions = data.scratch() + "/empty.learnings";
        remove_store(suggestions);
    }
    tesro_set_symbols_dir(fs::path(data.paths().scheme).parent_path().c_str());
    tesro_set_suggestions_dir(suggestions.c_str());
    std::string identifier = fs::path(data.paths().scheme).stem().string();
    const char *input = data.ten_letter_input().c_str();
    for (auto _ : state) {
        tesro_handle *handle = nullptr;
        char *message = nullptr;
        if (tesro_init_from_id(identifier.c_str(), &handle, &message) != TESRO_SUCCESS) {
            state.SkipWithError(message ? message : "tesro_init_from_id failed");
            std::free(message);
            break;
        }
        varray *words = nullptr;
        int rc = tesro_transliterate(handle, input, &words);
        benchmark::DoNotOptimize(words);
        state.PauseTiming();
        if (rc != TESRO_SUCCESS) state.SkipWithError(tesro_get_last_error(handle));
        tesro_destroy(handle);
        state.ResumeTiming();
        if (rc != TESRO_SUCCESS) break;
    }
}

// 5: reverse transliteration of a 10-character word, warm.
void BM_ReverseTransliterate(benchmark::State &state) {
    Data &data = Data::get();
    tesro_handle *handle = data.handle("");
    const char *word = data.ten_character_word().c_str();
    char *latin = nullptr;
    check(state, handle, tesro_reverse_transliterate(handle, word, &latin));
    state.SetLabel(data.ten_character_word() + " -> " + (latin ? latin : ""));
    for (auto _ : state) {
        int rc = tesro_reverse_transliterate(handle, word, &latin);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(latin);
    }
}

// A private copy of the lexicon store for benchmarks that write to it.
class ScratchStore {
public:
    explicit ScratchStore(const std::string &name) : path_(Data::get().scratch() + "/" + name) {
        copy_file(Data::get().lexicon_store(), path_);
        handle_.reset(open_handle(Data::get().paths(), path_));
    }
    ~ScratchStore() {
        handle_.reset();
        remove_store(path_);
    }
    tesro_handle *handle() const { return handle_.get(); }

private:
    std::string path_;
    Handle handle_;
};

// Words the lexicon store does not hold: lexicon words with a case ending
// added, drawn in the seeded order and checked against the store.
class NewWords {
public:
    explicit NewWords(tesro_handle *handle) : handle_(handle) {}
    const std::string &next() {
        while (true) {
            const auto &words = Data::get().shuffled_words();
            size_t base = drawn_ % words.size();
            size_t ending = (drawn_ / words.size()) % (sizeof kEndings / sizeof kEndings[0]);
            ++drawn_;
            candidate_ = words[base] + kEndings[ending];
            if (tesro_is_known_word(handle_, candidate_.c_str()) == 0) return candidate_;
        }
    }

private:
    static constexpr const char *kEndings[] = {"യോടൊപ്പം", "ക്കാരനിൽ", "ത്തോളം", "യെന്നും"};
    tesro_handle *handle_;
    size_t drawn_ = 0;
    std::string candidate_;
};

// 6: learning one word on a store of the whole lexicon; argument 1 learns a
// new word every iteration, 0 a word already stored.
void BM_Learn(benchmark::State &state, bool learn_new) {
    static std::unique_ptr<ScratchStore> store;
    static std::unique_ptr<NewWords> fresh;
    if (!store) {
        store = std::make_unique<ScratchStore>("learn.learnings");
        fresh = std::make_unique<NewWords>(store->handle());
    }
    tesro_handle *handle = store->handle();
    static std::vector<std::string> known;
    if (known.empty()) {
        // Lexicon words the store holds as they are (some are stored cleaned
        // or refused by the scheme).
        for (const std::string &word : Data::get().shuffled_words()) {
            if (tesro_is_known_word(handle, word.c_str()) == 1) known.push_back(word);
            if (known.size() == kKnownWordCount) break;
        }
    }
    size_t next_known = 0;
    size_t learnt = 0;
    for (auto _ : state) {
        const char *word;
        if (learn_new) {
            state.PauseTiming();
            word = fresh->next().c_str();
            state.ResumeTiming();
        } else {
            word = known[next_known++ % known.size()].c_str();
        }
        int rc = tesro_learn(handle, word);
        benchmark::DoNotOptimize(rc);
        if (rc == TESRO_SUCCESS) ++learnt;
    }
    state.counters["learnt_share"] = benchmark::Counter(static_cast<double>(learnt),
                                                        benchmark::Counter::kAvgIterations);
}

struct ProbeResult {
    double seconds = 0;
    int total = 0;
    int failed = 0;
    double store_bytes = 0;
    long peak_kb = 0;
};

// Runs the learn-file probe in a child process, which reports its own peak
// resident memory: that of learning the corpus alone. (The child's
// ru_maxrss from wait4 would not do: it includes the suite's own peak,
// inherited across the exec.)
bool run_probe(const std::string &corpus, const std::string &store, ProbeResult *result,
               std::string *error) {
    remove_store(store);
    std::string output = store + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string probe = TESRO_BENCH_PROBE;
    std::string scheme = Data::get().paths().scheme;
    char *argv[] = {probe.data(), scheme.data(), const_cast<char *>(store.c_str()),
                    const_cast<char *>(corpus.c_str()), nullptr};
    pid_t child = 0;
    int spawned = posix_spawn(&child, probe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *error = "cannot start " + probe;
        return false;
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(output);
    in >> result->seconds >> result->total >> result->failed >> result->store_bytes >> result->peak_kb;
    fs::remove(output);
    remove_store(store);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !in) {
        *error = "the probe failed on " + corpus;
        return false;
    }
    return true;
}

// 7: learning a corpus file into a new store, in a child process per run.
// Argument: corpus size (0: the whole lexicon in seeded order, -1: the whole
// lexicon in its file order, which is sorted).
void BM_LearnFromFile(benchmark::State &state, int64_t size) {
    Data &data = Data::get();
    std::string corpus = size < 0 ? data.lexicon_corpus() : data.shuffled_corpus(size);
    std::string store = data.scratch() + "/corpus.learnings";
    ProbeResult result;
    double words = 0;
    for (auto _ : state) {
        std::string error;
        if (!run_probe(corpus, store, &result, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(result.seconds);
        words += result.total;
    }
    state.counters["words_per_s"] = benchmark::Counter(words, benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = static_cast<double>(result.peak_kb) / 1024.0;
    state.counters["store_MB"] = result.store_bytes / (1024.0 * 1024.0);
    state.counters["failed"] = result.failed;
    state.counters["words"] = result.total;
}

// 8: the 10-letter input on stores of increasing size.
void BM_TransliterateOnStore(benchmark::State &state, int64_t store_words) {
    Data &data = Data::get();
    tesro_handle *handle = data.handle(data.store_of(static_cast<size_t>(store_words)));
    const char *input = data.ten_letter_input().c_str();
    varray *words = nullptr;
    check(state, handle, tesro_transliterate(handle, input, &words));
    for (auto _ : state) {
        int rc = tesro_transliterate(handle, input, &words);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(words);
    }
}

// 8, with the typing workload: every prefix of the fixed inputs.
void BM_TypeWordOnStore(benchmark::State &state, int64_t words) {
    Data &data = Data::get();
    type_words(state, data.handle(data.store_of(static_cast<size_t>(words))));
}

// 8, the same on a fresh handle: the store's queries themselves.
void BM_TypeWordFreshOnStore(benchmark::State &state, int64_t words) {
    type_words_once(state, Data::get().store_of(static_cast<size_t>(words)));
}

// ---------------------------------------------------------------------------
// Typing words the handle has not seen: what a user meets. Each word of the
// list is typed once, prefix by prefix, on a new handle warmed with other
// words (the inputs of bench/data/inputs.tsv), beside m17n's ml-mozhi typing
// the same word in the same loop, so load on the machine falls on both alike.

using Clock = std::chrono::steady_clock;

double micros(Clock::duration elapsed) {
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

// The Latin inputs of the development pairs (lines <empty>TAB<latin>TAB<word>),
// used only as text to type. TESRO_BENCH_UNSEEN names the file; otherwise
// shared/data/ml-dev.tsv beside the checkout.
std::string unseen_source() {
    if (const char *path = std::getenv("TESRO_BENCH_UNSEEN")) return path;
    for (const char *candidate : {TESRO_BENCH_SOURCE_DIR "/../../shared/data/ml-dev.tsv",
                                  TESRO_BENCH_SOURCE_DIR "/../../../shared/data/ml-dev.tsv",
                                  "/work/shared/data/ml-dev.tsv"}) {
        if (fs::exists(candidate)) return candidate;
    }
    return {};
}

// The words to type, each once, none of them among the warm-up inputs. Without
// the pairs file, the second half of the input list stands in (and the first
// half warms).
struct UnseenWords {
    std::vector<std::string> warm;
    std::vector<std::string> typed;
    std::string source;

    static const UnseenWords &get() {
        static const UnseenWords words = load();
        return words;
    }

private:
    static UnseenWords load() {
        UnseenWords words;
        const auto &inputs = Data::get().inputs();
        words.source = unseen_source();
        std::vector<std::string> candidates;
        if (!words.source.empty()) {
            for (TypedInput &pair : read_pairs(words.source)) candidates.push_back(std::move(pair.latin));
            for (const TypedInput &input : inputs) words.warm.push_back(input.latin);
        } else {
            words.source = Data::get().paths().inputs + " (second half)";
            for (size_t i = 0; i < inputs.size(); ++i)
                (i < inputs.size() / 2 ? words.warm : candidates).push_back(inputs[i].latin);
        }
        std::unordered_set<std::string> seen(words.warm.begin(), words.warm.end());
        for (std::string &word : candidates) {
            if (!word.empty() && seen.insert(word).second) words.typed.push_back(std::move(word));
        }
        if (words.typed.empty()) die("no words to type from " + words.source);
        return words;
    }
};

// The peer, opened once per process; null (and said once) without m17n.
MozhiPeer *mozhi() {
    static std::unique_ptr<MozhiPeer> peer = [] {
        std::string error;
        std::unique_ptr<MozhiPeer> opened = MozhiPeer::open(&error);
        if (!opened) std::fprintf(stderr, "no peer: %s\n", error.c_str());
        return opened;
    }();
    return peer.get();
}

// Sorted samples and their quantiles.
struct Samples {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double quantile(double q) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        size_t at = static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
        return values[std::min(at, values.size() - 1)];
    }
    double mean() const {
        if (values.empty()) return 0;
        return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// The figures of the learns an input method makes between words: each learn,
// the idle call after it, and the first key after it.
void report_learning(benchmark::State &state, Samples &learns, Samples &idles, Samples &after_learn) {
    state.counters["learn_p50_us"] = learns.quantile(0.5);
    state.counters["learn_max_us"] = learns.max();
    state.counters["idle_p50_us"] = idles.quantile(0.5);
    state.counters["idle_max_us"] = idles.max();
    state.counters["after_learn_key_p50_us"] = after_learn.quantile(0.5);
    state.counters["after_learn_key_max_us"] = after_learn.max();
}

// Types `latin` prefix by prefix, timing each key; *first gets the first
// candidate of the whole word.
int type_word_timed(tesro_handle *handle, const std::string &latin, std::string &prefix,
                    Samples &keys, double *word_us, std::string *first) {
    prefix.clear();
    *word_us = 0;
    varray *words = nullptr;
    for (char letter : latin) {
        prefix.push_back(letter);
        Clock::time_point start = Clock::now();
        int rc = tesro_transliterate(handle, prefix.c_str(), &words);
        double key_us = micros(Clock::now() - start);
        if (rc != TESRO_SUCCESS) return rc;
        keys.add(key_us);
        *word_us += key_us;
    }
    first->clear();
    if (words != nullptr && varray_length(words) > 0)
        *first = static_cast<vword *>(varray_get(words, 0))->text;
    return TESRO_SUCCESS;
}

// Which suggestions file an unseen-typing benchmark types on. LexiconFile is
// the installed lexicon file with a user file that starts empty.
enum class Store { None, Small, Medium, Hundred, Lexicon, LexiconFile };
constexpr size_t kHundredThousand = 100000;

std::string store_path(Store store) {
    Data &data = Data::get();
    switch (store) {
        case Store::None: return {};
        case Store::Small: return data.store_of(kSmallStore);
        case Store::Medium: return data.store_of(kMediumStore);
        case Store::Hundred: return data.store_of(kHundredThousand);
        case Store::Lexicon: return data.lexicon_store();
        case Store::LexiconFile: return data.scratch() + "/unseen-lexicon-file.learnings";
    }
    return {};
}

// The lexicon file the build made for the scheme (TESRO_BENCH_LEXICON_FILE
// names another).
std::string lexicon_file() {
    if (const char *path = std::getenv("TESRO_BENCH_LEXICON_FILE")) return path;
    return TESRO_BENCH_BUILD_DIR "/lexicons/ml-unicode.lexicon";
}

// Every word of the list once; with `learning`, each word's first candidate
// is learnt as an input method learns a committed word (on a copy of the
// store), and the learns and the first key after each are reported apart.
void BM_TypeUnseen(benchmark::State &state, Store store, bool learning) {
    Data &data = Data::get();
    const UnseenWords &words = UnseenWords::get();
    std::string suggestions = store_path(store);
    const bool with_lexicon_file = store == Store::LexiconFile;
    if (with_lexicon_file && !fs::exists(lexicon_file())) {
        state.SkipWithError(("no lexicon file at " + lexicon_file()).c_str());
        return;
    }
    if (learning && !with_lexicon_file) {
        std::string copy = data.scratch() + "/unseen-learning.learnings";
        copy_file(suggestions.empty() ? store_path(Store::Medium) : suggestions, copy);
        suggestions = copy;
    }
    MozhiPeer *peer = mozhi();
    Samples keys, tesro_words, peer_words, learns, idles, after_learn;
    size_t keystrokes = 0, produced = 0;
    std::string prefix, first;
    for (auto _ : state) {
        if (with_lexicon_file) remove_store(suggestions);
        Handle handle(open_handle(data.paths(), suggestions));
        if (with_lexicon_file) {
            int rc = tesro_config(handle.get(), TESRO_CONFIG_LEXICON_FILE, lexicon_file().c_str());
            if (rc != TESRO_SUCCESS) return check(state, handle.get(), rc);
        }
        Samples warm_keys;
        double unused = 0;
        for (const std::string &latin : words.warm) {
            int rc = type_word_timed(handle.get(), latin, prefix, warm_keys, &unused, &first);
            if (rc != TESRO_SUCCESS) return check(state, handle.get(), rc);
            if (peer != nullptr) produced += peer->type_word(latin);
        }
        double total_us = 0;
        bool learnt_before = false;
        for (const std::string &latin : words.typed) {
            if (peer != nullptr) {
                Clock::time_point start = Clock::now();
                produced += peer->type_word(latin);
                peer_words.add(micros(Clock::now() - start));
            }
            size_t before = keys.values.size();
            double word_us = 0;
            int rc = type_word_timed(handle.get(), latin, prefix, keys, &word_us, &first);
            if (rc != TESRO_SUCCESS) return check(state, handle.get(), rc);
            if (learnt_before) after_learn.add(keys.values[before]);
            tesro_words.add(word_us);
            total_us += word_us;
            keystrokes += latin.size();
            learnt_before = false;
            if (learning && !first.empty()) {
                Clock::time_point start = Clock::now();
                rc = tesro_learn(handle.get(), first.c_str());
                learns.add(micros(Clock::now() - start));
                learnt_before = rc == TESRO_SUCCESS;
                // The pause before the next word, when an input method
                // lets the library copy its log back.
                start = Clock::now();
                tesro_idle(handle.get());
                idles.add(micros(Clock::now() - start));
            }
        }
        state.SetIterationTime(total_us / 1e6);
        if (learning || with_lexicon_file) {
            handle.reset();
            remove_store(suggestions);
        }
    }
    benchmark::DoNotOptimize(produced);
    const double typed = static_cast<double>(words.typed.size());
    state.counters["words"] = typed;
    state.counters["keys_per_word"] = static_cast<double>(keystrokes) / typed / static_cast<double>(state.iterations());
    state.counters["us_per_word"] = tesro_words.mean();
    state.counters["us_per_word_p50"] = tesro_words.quantile(0.5);
    state.counters["key_p50_us"] = keys.quantile(0.5);
    state.counters["key_p99_us"] = keys.quantile(0.99);
    state.counters["key_max_us"] = keys.max();
    if (peer != nullptr) {
        state.counters["mozhi_us_per_word"] = peer_words.mean();
        state.counters["mozhi_us_per_word_p50"] = peer_words.quantile(0.5);
        state.counters["ratio"] = tesro_words.mean() / peer_words.mean();
    }
    if (learning) report_learning(state, learns, idles, after_learn);
    state.SetLabel(std::to_string(words.typed.size()) + " words of " + words.source);
}

// Learning a new word into a user file of 10,000 words, 1,000 times, on a
// handle that types between learns as an input method does: each learn, then
// the first key of the next word. Reports the learns' median and maximum and
// the first key after each.
constexpr int kLearnsPerRun = 1000;

void BM_LearnNewWordMedium(benchmark::State &state) {
    Data &data = Data::get();
    const UnseenWords &words = UnseenWords::get();
    std::string copy = data.scratch() + "/learn-medium.learnings";
    Samples learns, idles, after_learn;
    std::string prefix, first;
    for (auto _ : state) {
        copy_file(store_path(Store::Medium), copy);
        Handle handle(open_handle(data.paths(), copy));
        Samples warm_keys;
        double unused = 0;
        for (const std::string &latin : words.warm)
            type_word_timed(handle.get(), latin, prefix, warm_keys, &unused, &first);
        const auto &lexicon = data.shuffled_words();
        size_t next_word = kMediumStore;  // beyond the words the store learnt
        double total_us = 0;
        for (int learnt = 0; learnt < kLearnsPerRun && next_word < lexicon.size(); ++next_word) {
            const std::string &word = lexicon[next_word];
            if (tesro_is_known_word(handle.get(), word.c_str()) != 0) continue;
            Clock::time_point start = Clock::now();
            int rc = tesro_learn(handle.get(), word.c_str());
            double learn_us = micros(Clock::now() - start);
            if (rc != TESRO_SUCCESS) continue;  // refused by the learning checks
            learns.add(learn_us);
            start = Clock::now();
            tesro_idle(handle.get());
            idles.add(micros(Clock::now() - start));
            total_us += learn_us;
            ++learnt;
            const std::string &latin = words.typed[static_cast<size_t>(learnt) % words.typed.size()];
            std::string key = latin.substr(0, 1);
            varray *candidates = nullptr;
            start = Clock::now();
            rc = tesro_transliterate(handle.get(), key.c_str(), &candidates);
            after_learn.add(micros(Clock::now() - start));
            if (rc != TESRO_SUCCESS) return check(state, handle.get(), rc);
        }
        state.SetIterationTime(total_us / 1e6);
        handle.reset();
        remove_store(copy);
    }
    state.counters["learns"] = static_cast<double>(learns.values.size());
    state.counters["learn_p99_us"] = learns.quantile(0.99);
    report_learning(state, learns, idles, after_learn);
}

int export_total = 0;
void remember_total(int total, int /*processed*/, const char * /*word*/) { export_total = total; }

// 9: exporting the lexicon store; argument: export type.
void BM_Export(benchmark::State &state, int export_type) {
    static std::unique_ptr<ScratchStore> store;
    if (!store) store = std::make_unique<ScratchStore>("export.learnings");
    std::string dir = Data::get().scratch() + "/export";
    double words = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(dir);
        state.ResumeTiming();
        int rc = tesro_export_words(store->handle(), kExportWordsPerFile, dir.c_str(),
                                    export_type, remember_total);
        if (rc != TESRO_SUCCESS) {
            state.SkipWithError(tesro_get_last_error(store->handle()));
            break;
        }
        words += export_total;
    }
    fs::remove_all(dir);
    state.counters["words_per_s"] = benchmark::Counter(words, benchmark::Counter::kIsRate);
    state.counters["words"] = export_total;
}

// Corpus runs and exports take seconds each; they repeat at most this often.
constexpr int kMostCorpusRepetitions = 3;

// The --benchmark_repetitions value on the command line (1 when absent).
int requested_repetitions(int argc, char **argv) {
    const std::string flag = "--benchmark_repetitions=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0)
            return std::max(1, std::atoi(argv[i] + flag.size()));
    }
    return 1;
}

void register_suite(int corpus_repetitions) {
    using benchmark::RegisterBenchmark;
    // What a user meets first: words the handle has not seen.
    const std::pair<const char *, Store> unseen[] = {
        {"unseen/no_suggestions", Store::None}, {"unseen/store_1k", Store::Small},
        {"unseen/store_100k", Store::Hundred}, {"unseen/lexicon", Store::Lexicon}};
    for (const auto &[name, store] : unseen) {
        RegisterBenchmark(name, BM_TypeUnseen, store, false)->Iterations(1)->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    RegisterBenchmark("unseen/store_10k_learning", BM_TypeUnseen, Store::Medium, true)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("unseen/lexicon_learning", BM_TypeUnseen, Store::Lexicon, true)
        ->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    // The installed lexicon file beside an empty user file, with and
    // without learning each committed word.
    RegisterBenchmark("unseen/lexicon_file", BM_TypeUnseen, Store::LexiconFile, false)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("unseen/lexicon_file_learning", BM_TypeUnseen, Store::LexiconFile, true)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("learn/new_word_store_10k", BM_LearnNewWordMedium)->Iterations(1)
        ->Repetitions(corpus_repetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
    // Answers from the handle's memo (the same inputs typed again and again).
    RegisterBenchmark("memo/transliterate/no_suggestions", BM_Transliterate, 0);
    RegisterBenchmark("memo/transliterate/lexicon", BM_Transliterate, 1);
    RegisterBenchmark("memo/type_word/no_suggestions", BM_TypeWord, 0)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("memo/type_word/lexicon", BM_TypeWord, 1)->Unit(benchmark::kMicrosecond);
    const auto typed_once = static_cast<benchmark::IterationCount>(Data::get().inputs().size());
    RegisterBenchmark("type_word_fresh_handle/no_suggestions", BM_TypeWordFresh, 0)
        ->Iterations(typed_once)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("type_word_fresh_handle/lexicon", BM_TypeWordFresh, 1)
        ->Iterations(typed_once)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("cold_start/empty_store", BM_ColdStart, 0)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("cold_start/lexicon", BM_ColdStart, 1)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("reverse_transliterate", BM_ReverseTransliterate);
    RegisterBenchmark("learn/known_word", BM_Learn, false)->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    RegisterBenchmark("learn/new_word", BM_Learn, true)->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    for (size_t size : kCorpusSizes) {
        RegisterBenchmark(("learn_from_file/" + std::to_string(size)).c_str(), BM_LearnFromFile,
                          static_cast<int64_t>(size))
            ->Iterations(1)->Repetitions(corpus_repetitions)->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    RegisterBenchmark("learn_from_file/all", BM_LearnFromFile, 0)->Iterations(1)
        ->Repetitions(corpus_repetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
    // The lexicon as shipped, in sorted order: what key order alone changes.
    RegisterBenchmark("learn_from_file/all_sorted", BM_LearnFromFile, -1)->Iterations(1)
        ->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (size_t size : {kSmallStore, kMediumStore, size_t{0}}) {
        std::string name = size == 0 ? "all" : std::to_string(size);
        int64_t arg = size == 0 ? INT64_MAX : static_cast<int64_t>(size);
        RegisterBenchmark(("memo/transliterate_on_store/" + name).c_str(), BM_TransliterateOnStore, arg);
        RegisterBenchmark(("memo/type_word_on_store/" + name).c_str(), BM_TypeWordOnStore, arg)
            ->Unit(benchmark::kMicrosecond);
        RegisterBenchmark(("type_word_fresh_handle_on_store/" + name).c_str(),
                          BM_TypeWordFreshOnStore, arg)
            ->Iterations(typed_once)->Unit(benchmark::kMicrosecond);
    }
    RegisterBenchmark("export/learned", BM_Export, TESRO_EXPORT_LEARNED)->Iterations(1)
        ->Repetitions(corpus_repetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("export/full", BM_Export, TESRO_EXPORT_FULL)->Iterations(1)
        ->Repetitions(corpus_repetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char **argv) {
    register_suite(std::min(requested_repetitions(argc, argv), kMostCorpusRepetitions));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("scheme", Data::get().paths().fixture_scheme
                                              ? "stand-in (no compiled ml-unicode scheme)"
                                              : Data::get().paths().scheme);
    benchmark::AddCustomContext("ten_letter_input", Data::get().ten_letter_input());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
