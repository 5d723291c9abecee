// Corpus learning from a file with arbitrary contents, on a fresh store. The
// line callback must hear about every chunk the reader makes (a line, or a
// piece of at most 9999 bytes of a longer one), the progress record must
// agree with it, and the call must end with its transaction closed.
#include <algorithm>

#include "fuzz_support.h"

namespace fuzz_learn_from_file {

using namespace tesro_fuzz;

constexpr size_t kChunkBytes = 9999;

tesro_handle *handle() {
    static HandleOwner owner{make_fixture_scheme(scratch().file("corpus.tsf"))};
    return owner.get();
}

// How many chunks a line reader with a 10000-byte buffer makes of `text`.
int expected_chunks(const std::string &text) {
    int chunks = 0;
    size_t position = 0;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        size_t length = end == std::string::npos ? text.size() - position : end - position + 1;
        position += std::min(length, kChunkBytes);
        ++chunks;
    }
    return chunks;
}

struct Calls {
    int count = 0;
    int failed = 0;
};

void on_line(tesro_handle *, const char *word, int status, void *user_data) {
    auto *calls = static_cast<Calls *>(user_data);
    FUZZ_CHECK(word != nullptr);
    FUZZ_CHECK(is_status(status));
    ++calls->count;
    if (status != TESRO_SUCCESS) ++calls->failed;
}

}  // namespace fuzz_learn_from_file

TESRO_FUZZ_ENTRY(learn_from_file) {
    using namespace tesro_fuzz;
    using namespace fuzz_learn_from_file;
    tesro_handle *h = handle();
    if (!FUZZ_CHECK(tesro_config(h, TESRO_CONFIG_SUGGESTIONS_FILE, ":memory:") == TESRO_SUCCESS)) {
        return 0;
    }
    std::string contents(reinterpret_cast<const char *>(data), size);
    std::string path = scratch().file("corpus.txt");
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);

    tesro_learning_status status{-1, -1};
    Calls calls;
    int rc = tesro_learn_from_file(h, path.c_str(), &status, on_line, &calls);
    FUZZ_CHECK(rc == TESRO_SUCCESS);
    FUZZ_CHECK(no_open_transaction(h));
    FUZZ_CHECK(status.total_words == expected_chunks(contents));
    FUZZ_CHECK(calls.count == status.total_words);
    FUZZ_CHECK(calls.failed == status.failed);
    FUZZ_CHECK(status.failed >= 0 && status.failed <= status.total_words);

    corpus_details *details = nullptr;
    FUZZ_CHECK(tesro_get_corpus_details(h, &details) == TESRO_SUCCESS);
    return 0;
}
