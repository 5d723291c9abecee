// Forward transliteration of arbitrary bytes on a Malayalam-like scheme with
// a suggestions store that already holds words, so the learned-word queries
// and the word tokenizer run too. Every candidate must be readable text, and
// typing it back (reverse transliteration) must not break either.
#include "fuzz_support.h"

namespace fuzz_transliterate {

using namespace tesro_fuzz;

struct State {
    HandleOwner handle{make_fixture_scheme(scratch().file("transliterate.tsf"))};
    State() {
        tesro_handle *h = handle.get();
        std::string store = scratch().file("transliterate.learnings");
        if (tesro_config(h, TESRO_CONFIG_SUGGESTIONS_FILE, store.c_str()) != TESRO_SUCCESS) {
            std::fprintf(stderr, "store: %s\n", tesro_get_last_error(h));
            std::abort();
        }
        for (const char *word : fixture_words()) tesro_learn(h, word);
        tesro_train(h, "kaakka", "കാക്ക");
    }
};

State &state() {
    static State instance;
    return instance;
}

}  // namespace fuzz_transliterate

TESRO_FUZZ_ENTRY(transliterate) {
    using namespace tesro_fuzz;
    tesro_handle *handle = fuzz_transliterate::state().handle.get();
    std::string input(reinterpret_cast<const char *>(data), size);

    varray *words = nullptr;
    int rc = tesro_transliterate(handle, input.c_str(), &words);
    FUZZ_CHECK(is_status(rc));
    FUZZ_CHECK(no_open_transaction(handle));
    if (rc != TESRO_SUCCESS) return 0;
    if (!FUZZ_CHECK(words != nullptr)) return 0;

    // The pools are reset by the next call: copy the candidates out first.
    std::vector<std::string> texts;
    for (int i = 0; i < varray_length(words); ++i) {
        auto *word = static_cast<vword *>(varray_get(words, i));
        if (!FUZZ_CHECK(word != nullptr && word->text != nullptr)) return 0;
        texts.emplace_back(word->text);
    }
    if (input[0] != '\0') FUZZ_CHECK(!texts.empty());

    for (const std::string &text : texts) {
        char *latin = nullptr;
        rc = tesro_reverse_transliterate(handle, text.c_str(), &latin);
        FUZZ_CHECK(is_status(rc));
        if (rc == TESRO_SUCCESS) FUZZ_CHECK(latin != nullptr && std::strlen(latin) < (1u << 24));
    }
    return 0;
}
