// Replays every seed input and every kept crashing input of the fuzz targets
// through the targets' own entry functions, so a crash found once stays fixed
// and the seeds run under the sanitizer build of the suite too.
#define TESRO_FUZZ_REPLAY 1

#include <gtest/gtest.h>

#include <filesystem>

#include "../../fuzz/create_token_fuzz.cc"
#include "../../fuzz/json_fuzz.cc"
#include "../../fuzz/learn_from_file_fuzz.cc"
#include "../../fuzz/learn_fuzz.cc"
#include "../../fuzz/lexicon_lookup_fuzz.cc"
#include "../../fuzz/reverse_transliterate_fuzz.cc"
#include "../../fuzz/snprintf_fuzz.cc"
#include "../../fuzz/strbuf_format_fuzz.cc"
#include "../../fuzz/transliterate_fuzz.cc"
#include "../../fuzz/trie_fuzz.cc"
#include "test_support.h"

namespace {

using Entry = int (*)(const uint8_t *, size_t);

// The name serves three times: as the directory under corpus/, as the directory under regressions/
// and as the suffix of the generated test's name. It must therefore match the directory names on
// disk and hold only characters gtest accepts in a test name.
struct Target {
    const char *name;
    Entry entry;
};

const Target kTargets[] = {
    {"create_token", create_token_fuzz_one_input},
    {"json", json_fuzz_one_input},
    {"learn_from_file", learn_from_file_fuzz_one_input},
    {"learn", learn_fuzz_one_input},
    {"lexicon_lookup", lexicon_lookup_fuzz_one_input},
    {"reverse_transliterate", reverse_transliterate_fuzz_one_input},
    {"snprintf", snprintf_fuzz_one_input},
    {"strbuf_format", strbuf_format_fuzz_one_input},
    {"transliterate", transliterate_fuzz_one_input},
    {"trie", trie_fuzz_one_input},
};

// The error_code overload turns a directory that cannot be opened into an empty list instead of an
// exception, so a target with no regressions directory simply replays its seeds. The paths are
// sorted because directory iteration has no defined order, and a stable order makes failing runs
// comparable.
std::vector<std::filesystem::path> inputs_in(const std::string &directory) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedsAndKeptCrashesPassEveryCheck) {
    const Target &target = GetParam();
    const std::string fuzz_dir = std::string(TESRO_SOURCE_DIR) + "/fuzz/";
    std::vector<std::filesystem::path> files = inputs_in(fuzz_dir + "corpus/" + target.name);
    // Checked before the kept crashes are appended, so a target with crashes but no seeds still
    // fails here. An empty regressions list is accepted.
    EXPECT_FALSE(files.empty()) << "no seed corpus for " << target.name;
    for (const auto &file : inputs_in(fuzz_dir + "regressions/" + target.name)) files.push_back(file);

    for (const auto &file : files) {
        std::string bytes = tesro::testing::read_file(file.string());
        // The failure text is shared by all inputs and targets, so it is emptied before every run;
        // otherwise one failing input would be reported again for the files after it.
        tesro_fuzz::failure().clear();
        target.entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        EXPECT_EQ(tesro_fuzz::failure(), "") << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
