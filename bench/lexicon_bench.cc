// Typing with the lexicon as a new user does: every word of a list typed
// once, prefix by prefix (one tesro_transliterate per keystroke), on a handle
// already warmed with other words, each committed word then learned as an
// input method learns a pick (tesro_learn, and tesro_train of what was
// typed). Reports the median time per word (all its keystrokes) and the 99th
// percentile per keystroke.
//
// Inputs: TESRO_BENCH_TYPED (lines <TAB>LATIN<TAB>WORD; default the
// development pairs beside the repository), TESRO_BENCH_SCHEME and
// TESRO_BENCH_LEXICON_FILE (default the build tree's; "none" for the
// learnings alone, as a baseline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_data.h"
#include "tesro.h"

namespace {

std::string setting(const char *variable, const std::string &fallback) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void BM_TypeWithLexicon(benchmark::State &state) {
    const std::string scheme = setting("TESRO_BENCH_SCHEME", TESRO_BENCH_BUILD_DIR "/schemes/ml-unicode.tsf");
    const std::string lexicon = setting("TESRO_BENCH_LEXICON_FILE", TESRO_BENCH_BUILD_DIR "/lexicons/ml-unicode.lexicon");
    const std::string typed = setting("TESRO_BENCH_TYPED", TESRO_BENCH_SOURCE_DIR "/../shared/data/ml-dev.tsv");
    std::vector<tesro::bench::TypedInput> pairs = tesro::bench::read_pairs(typed);
    const bool without_lexicon = lexicon == "none";
    if (pairs.size() < 20 || (!without_lexicon && access(lexicon.c_str(), R_OK) != 0)) {
        state.SkipWithError(("needs " + typed + " and " + lexicon).c_str());
        return;
    }
    // The first tenth warms the handle; the rest is measured.
    const size_t warm = pairs.size() / 10;
    std::vector<double> per_word, per_key;
    for (auto _ : state) {
        state.PauseTiming();
        char store[] = "/tmp/tesro-lexicon-bench-XXXXXX";
        int fd = mkstemp(store);
        if (fd >= 0) close(fd);
        std::remove(store);
        tesro_handle *handle = nullptr;
        char *message = nullptr;
        if (tesro_init(scheme.c_str(), &handle, &message) != TESRO_SUCCESS ||
            tesro_config(handle, TESRO_CONFIG_LEXICON_FILE, without_lexicon ? nullptr : lexicon.c_str()) !=
                TESRO_SUCCESS ||
            tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, store) != TESRO_SUCCESS) {
            state.SkipWithError("cannot open the scheme, the lexicon or a suggestions file");
            std::free(message);
            tesro_destroy(handle);
            return;
        }
        per_word.clear();
        per_key.clear();
        state.ResumeTiming();
        for (size_t i = 0; i < pairs.size(); ++i) {
            const tesro::bench::TypedInput &pair = pairs[i];
            double word_us = 0;
            for (size_t length = 1; length <= pair.latin.size(); ++length) {
                std::string prefix = pair.latin.substr(0, length);
                varray *words = nullptr;
                auto start = std::chrono::steady_clock::now();
                tesro_transliterate(handle, prefix.c_str(), &words);
                double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
                benchmark::DoNotOptimize(words);
                if (i >= warm) per_key.push_back(us);
                word_us += us;
            }
            if (i >= warm) per_word.push_back(word_us);
            // The pick is learned, outside the typing time.
            tesro_learn(handle, pair.word.c_str());
            tesro_train(handle, pair.latin.c_str(), pair.word.c_str());
        }
        state.PauseTiming();
        tesro_destroy(handle);
        for (const char *suffix : {"", "-wal", "-shm"}) std::remove((std::string(store) + suffix).c_str());
        state.ResumeTiming();
    }
    state.counters["words"] = static_cast<double>(per_word.size());
    state.counters["median_us_per_word"] = percentile(per_word, 0.5);
    state.counters["median_us_per_key"] = percentile(per_key, 0.5);
    state.counters["p99_us_per_key"] = percentile(per_key, 0.99);
    state.counters["max_us_per_key"] = percentile(per_key, 1.0);
}
BENCHMARK(BM_TypeWithLexicon)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
