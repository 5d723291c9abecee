// Makes the fixed list of Latin inputs the typing benchmarks replay: lexicon
// words in the suite's seeded order, each reverse-transliterated with the
// scheme, as a user would type them.
//
//   tesro_bench_make_inputs [OUTPUT]   (default: bench/data/inputs.tsv)
#include <cstring>
#include <fstream>
#include <iostream>

#include "bench_data.h"

namespace {

constexpr size_t kInputCount = 1000;

// Inputs a user could type: printable ASCII, and long enough to have prefixes.
bool typeable(const char *text) {
    size_t length = std::strlen(text);
    if (length < 2) return false;
    for (size_t i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x21 || byte > 0x7E) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace tesro::bench;
    Paths paths = resolve_paths();
    std::string output = argc > 1 ? argv[1] : paths.inputs;
    auto words = shuffled(read_lexicon(paths.lexicon), kShuffleSeed);
    tesro_handle *handle = open_handle(paths, "");

    std::ofstream out(output, std::ios::trunc);
    out << "# Latin inputs for the typing benchmarks: the first words of the lexicon in the\n"
           "# suite's seeded order that reverse-transliterate to typeable text, with the\n"
           "# word each came from. Made by tesro_bench_make_inputs with the scheme "
        << (paths.fixture_scheme ? "stand-in" : "ml-unicode") << ".\n";
    size_t written = 0;
    for (const std::string &word : words) {
        if (written == kInputCount) break;
        char *latin = nullptr;
        if (tesro_reverse_transliterate(handle, word.c_str(), &latin) != TESRO_SUCCESS) continue;
        if (!typeable(latin)) continue;
        out << latin << '\t' << word << '\n';
        ++written;
    }
    tesro_destroy(handle);
    if (!out || written < kInputCount) die("could not write " + output);
    std::cerr << "wrote " << written << " inputs to " << output << std::endl;
    return 0;
}
