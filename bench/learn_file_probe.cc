// Learns one corpus file into a new suggestions file and reports how long the
// call took and the peak resident memory of this process, which learns the
// one corpus and nothing else.
//
//   tesro_bench_learn_file SCHEME STORE CORPUS
//
// Prints "seconds total_words failed store_bytes peak_kb".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tesro.h"

namespace {

// The peak resident memory of this process's own address space, in KiB.
// Linux keeps it as VmHWM in /proc/self/status. getrusage's ru_maxrss is
// no substitute there: it carries over across exec, so a child started by
// posix_spawn (which shares the parent's memory until the exec) reports at
// least the parent's peak. Without /proc it is all there is.
long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SCHEME STORE CORPUS\n", argv[0]);
        return 2;
    }
    const char *scheme = argv[1];
    const char *store = argv[2];
    const char *corpus = argv[3];

    tesro_handle *handle = nullptr;
    char *message = nullptr;
    if (tesro_init(scheme, &handle, &message) != TESRO_SUCCESS) {
        std::fprintf(stderr, "cannot open %s: %s\n", scheme, message ? message : "");
        return 1;
    }
    if (tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, store) != TESRO_SUCCESS) {
        std::fprintf(stderr, "cannot open %s: %s\n", store, tesro_get_last_error(handle));
        return 1;
    }

    tesro_learning_status status{};
    auto start = std::chrono::steady_clock::now();
    int rc = tesro_learn_from_file(handle, corpus, &status, nullptr, nullptr);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != TESRO_SUCCESS) {
        std::fprintf(stderr, "learning %s failed: %s\n", corpus, tesro_get_last_error(handle));
        return 1;
    }
    tesro_destroy(handle);

    std::error_code ignored;
    auto bytes = std::filesystem::file_size(store, ignored);
    std::printf("%.6f %d %d %llu %ld\n", seconds, status.total_words, status.failed,
                static_cast<unsigned long long>(bytes), peak_resident_kib());
    return 0;
}
