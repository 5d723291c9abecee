// Reverse transliteration of arbitrary bytes (invalid UTF-8, stray virama
// and joiners, chillus at every position) on the Malayalam-like scheme.
#include "fuzz_support.h"

namespace fuzz_reverse_transliterate {

using namespace tesro_fuzz;

tesro_handle *handle() {
    static HandleOwner owner{make_fixture_scheme(scratch().file("reverse.tsf"))};
    return owner.get();
}

}  // namespace fuzz_reverse_transliterate

TESRO_FUZZ_ENTRY(reverse_transliterate) {
    using namespace tesro_fuzz;
    tesro_handle *handle = fuzz_reverse_transliterate::handle();
    std::string input(reinterpret_cast<const char *>(data), size);

    char *output = nullptr;
    int rc = tesro_reverse_transliterate(handle, input.c_str(), &output);
    FUZZ_CHECK(is_status(rc));
    if (rc != TESRO_SUCCESS) return 0;
    if (!FUZZ_CHECK(output != nullptr)) return 0;
    std::string latin = output;

    // What reverse transliteration gives is Latin text a user could type.
    varray *words = nullptr;
    rc = tesro_transliterate(handle, latin.c_str(), &words);
    FUZZ_CHECK(is_status(rc));
    return 0;
}
