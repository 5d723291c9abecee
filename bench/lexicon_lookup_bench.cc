// The lexicon lookup alone: every prefix of every input of a list looked up
// once, in typing order, on one opened lexicon. Prints the median and the
// 99th percentile per lookup; with --dump FILE also writes every result
// (input, then each candidate with its score), so that two builds can be
// compared for the same candidates in the same order. With --once, a
// prefix met before is not looked up again (so the lexicon's memo of
// results never answers).
//
// Usage: tesro_bench_lexicon_lookup [LEXICON [PAIRS]] [--dump FILE] [--once]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "lexicon/lexicon.h"

namespace {

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char **argv) {
    std::string lexicon_path = TESRO_BENCH_BUILD_DIR "/lexicons/ml-unicode.lexicon";
    std::string pairs_path = TESRO_BENCH_SOURCE_DIR "/../shared/data/ml-dev.tsv";
    std::string dump;
    bool once = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--dump" && i + 1 < argc) dump = argv[++i];
        else if (argument == "--once") once = true;
        else if (positional++ == 0) lexicon_path = argument;
        else pairs_path = argument;
    }
    std::string error;
    auto lexicon = tesro::lexicon::Lexicon::open(lexicon_path, &error);
    if (!lexicon) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> inputs;
    std::ifstream in(pairs_path);
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find('\t');
        size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second != std::string::npos) inputs.push_back(line.substr(first + 1, second - first - 1));
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs in %s\n", pairs_path.c_str());
        return 1;
    }
    std::FILE *out = dump.empty() ? nullptr : std::fopen(dump.c_str(), "w");
    std::vector<double> times;
    std::unordered_set<std::string> seen;
    for (const std::string &input : inputs) {
        for (size_t length = 1; length <= input.size(); ++length) {
            std::string prefix = input.substr(0, length);
            if (once && !seen.insert(prefix).second) continue;
            auto start = std::chrono::steady_clock::now();
            std::vector<tesro::lexicon::Match> matches = lexicon->lookup(prefix, 8);
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            if (out == nullptr) continue;
            std::fprintf(out, "%s", prefix.c_str());
            for (const auto &match : matches)
                std::fprintf(out, "\t%s %.2f %.2f %d", match.text.c_str(), match.spelling_bits, match.frequency_bits,
                             match.complete ? 1 : 0);
            std::fprintf(out, "\n");
        }
    }
    if (out != nullptr) std::fclose(out);
    double total = 0;
    for (double t : times) total += t;
    std::printf("lookups %zu  mean %.1f us  median %.1f us  p99 %.1f us  max %.1f us\n", times.size(),
                total / static_cast<double>(times.size()), percentile(times, 0.5), percentile(times, 0.99),
                percentile(times, 1.0));
    return 0;
}
