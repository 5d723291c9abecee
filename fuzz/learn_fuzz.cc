// A short session on a fresh suggestions store: each line of the input is one
// operation (its first byte picks learn, train, transliterate, lookup, delete,
// reverse, count or compact; the rest is the argument). After every operation
// the status is one the interface defines, no transaction is left open, a
// failure other than an argument error says why, and a deleted word is gone.
#include "fuzz_support.h"

namespace fuzz_learn {

using namespace tesro_fuzz;

tesro_handle *handle() {
    static HandleOwner owner{make_fixture_scheme(scratch().file("learn.tsf"))};
    return owner.get();
}

void check_outcome(tesro_handle *handle, int rc) {
    FUZZ_CHECK(is_status(rc));
    FUZZ_CHECK(no_open_transaction(handle));
    if (rc != TESRO_SUCCESS && rc != TESRO_ARGS_ERROR) FUZZ_CHECK(last_error_set(handle));
}

void run(tesro_handle *handle, const std::string &line) {
    if (line.empty()) return;
    const std::string argument = line.substr(1);
    const char *text = argument.c_str();
    switch (static_cast<uint8_t>(line[0]) % 8) {
        case 0:
            check_outcome(handle, tesro_learn(handle, text));
            break;
        case 1: {
            size_t tab = argument.find('\t');
            std::string pattern = argument.substr(0, tab);
            std::string word = tab == std::string::npos ? argument : argument.substr(tab + 1);
            check_outcome(handle, tesro_train(handle, pattern.c_str(), word.c_str()));
            break;
        }
        case 2: {
            varray *words = nullptr;
            int rc = tesro_transliterate(handle, text, &words);
            check_outcome(handle, rc);
            if (rc == TESRO_SUCCESS) {
                for (int i = 0; i < varray_length(words); ++i) {
                    auto *word = static_cast<vword *>(varray_get(words, i));
                    FUZZ_CHECK(word != nullptr && word->text != nullptr);
                }
            }
            break;
        }
        case 3: {
            int known = tesro_is_known_word(handle, text);
            FUZZ_CHECK(known == 0 || known == 1);
            break;
        }
        case 4: {
            int rc = tesro_delete_word(handle, text);
            check_outcome(handle, rc);
            if (rc == TESRO_SUCCESS) FUZZ_CHECK(tesro_is_known_word(handle, text) == 0);
            break;
        }
        case 5: {
            char *latin = nullptr;
            check_outcome(handle, tesro_reverse_transliterate(handle, text, &latin));
            break;
        }
        case 6: {
            corpus_details *details = nullptr;
            int rc = tesro_get_corpus_details(handle, &details);
            check_outcome(handle, rc);
            if (rc == TESRO_SUCCESS) {
                FUZZ_CHECK(details != nullptr && details->learned_words_count >= 0);
            }
            break;
        }
        case 7:
            check_outcome(handle, tesro_compact_learnings_file(handle));
            break;
    }
}

}  // namespace fuzz_learn

TESRO_FUZZ_ENTRY(learn) {
    using namespace tesro_fuzz;
    tesro_handle *handle = fuzz_learn::handle();
    // A new in-memory store per input: every run starts from nothing.
    if (!FUZZ_CHECK(tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, ":memory:") ==
                    TESRO_SUCCESS)) {
        return 0;
    }
    std::string input(reinterpret_cast<const char *>(data), size);
    for (const std::string &line : split_lines(input, 64)) fuzz_learn::run(handle, line);
    return 0;
}
