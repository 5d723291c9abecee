// Learns one corpus file into a new suggestions file and reports how long the
// call took. Run as a child process by the suite, so that the peak resident
// memory the parent reads for it belongs to this one corpus alone.
//
//   tesro_bench_learn_file SCHEME STORE CORPUS
//
// Prints "seconds total_words failed store_bytes peak_kb".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "tesro.h"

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
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %d %d %llu %ld\n", seconds, status.total_words, status.failed,
                static_cast<unsigned long long>(bytes), usage.ru_maxrss);
    return 0;
}
