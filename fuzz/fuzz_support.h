// Shared pieces of the fuzz targets: the entry-point macro, a reader that
// turns fuzz bytes into typed fields, a scratch directory, checks that report
// a broken property, and a Malayalam-like scheme built through the API.
//
// Every target is compiled twice: as a libFuzzer binary (fuzz/CMakeLists.txt)
// and, with TESRO_FUZZ_REPLAY defined, into tests/fuzz_regressions_test.cc,
// which replays the seed corpus and every kept crashing input through the
// very same entry functions.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/handle.h"
#include "tesro.h"

#ifdef TESRO_FUZZ_REPLAY
#define TESRO_FUZZ_ENTRY(name) int name##_fuzz_one_input(const uint8_t *data, size_t size)
#else
#define TESRO_FUZZ_ENTRY(name) \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
#endif

namespace tesro_fuzz {

// The first broken property of the current input. A fuzzer stops at once so
// that libFuzzer keeps the input; the replaying test reads and clears it,
// because aborting there would hide which input failed.
inline std::string &failure() {
    static std::string first;
    return first;
}

inline bool check(bool condition, const char *what, const char *file, int line) {
    if (condition) return true;
    std::string text = std::string(file) + ":" + std::to_string(line) + ": " + what;
#ifdef TESRO_FUZZ_REPLAY
    if (failure().empty()) failure() = text;
#else
    std::fprintf(stderr, "fuzz property broken: %s\n", text.c_str());
    std::abort();
#endif
    return false;
}

#define FUZZ_CHECK(condition) ::tesro_fuzz::check((condition), #condition, __FILE__, __LINE__)

// Reads typed fields from the front of the input; past the end every read
// gives zeros and empty texts, so any input is a valid program.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    size_t remaining() const { return empty() ? 0 : size_ - position_; }

    uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    int integer() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
        return static_cast<int>(value);
    }
    // A small number drawn from one byte, in [0, bound).
    int pick(int bound) { return bound <= 0 ? 0 : byte() % bound; }
    // Up to `limit` bytes, length from one byte.
    std::string text(size_t limit = 255) {
        size_t length = byte();
        if (length > limit) length = limit;
        return bytes(length);
    }
    std::string bytes(size_t count) {
        if (count > remaining()) count = remaining();
        std::string out(reinterpret_cast<const char *>(data_ + position_), count);
        position_ += count;
        return out;
    }
    std::string rest() { return bytes(remaining()); }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

// Splits at every '\n' (the separator is dropped).
inline std::vector<std::string> split_lines(const std::string &text, size_t limit) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < limit) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A directory for the life of the process, removed at exit.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tesro-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline ScratchDir &scratch() {
    static ScratchDir dir;
    return dir;
}

inline bool is_status(int rc) {
    return rc == TESRO_SUCCESS || rc == TESRO_ERROR || rc == TESRO_ARGS_ERROR ||
           rc == TESRO_MEMORY_ERROR || rc == TESRO_PARTIAL_RENDERING ||
           rc == TESRO_STORAGE_ERROR || rc == TESRO_INVALID_CONFIG;
}

// A writing call must never return with its transaction still open.
inline bool no_open_transaction(tesro_handle *handle) {
    sqlite3 *words = handle->internal->known_words;
    return words == nullptr || sqlite3_get_autocommit(words) != 0;
}

inline bool last_error_set(tesro_handle *handle) {
    const char *text = tesro_get_last_error(handle);
    return text != nullptr && *text != '\0';
}

struct FixtureToken {
    const char *pattern;
    const char *value1;
    const char *value2;
    const char *value3;
    const char *tag;
    int type;
    int match_type;
};

constexpr int kVowel = TESRO_TOKEN_VOWEL;
constexpr int kConsonant = TESRO_TOKEN_CONSONANT;
constexpr int kExact = TESRO_MATCH_EXACT;
constexpr int kPossible = TESRO_MATCH_POSSIBILITY;

// Enough of the Malayalam script for the interesting paths: independent and
// sign forms of vowels, consonants, alternatives of one pattern, chillus
// (value1 the atomic letter, value2 consonant plus virama, value3 the bare
// consonant), a dead consonant, the virama, both joiners and an as-typed
// token.
inline const std::vector<FixtureToken> &fixture_tokens() {
    static const std::vector<FixtureToken> tokens = {
        {"a", "അ", "", nullptr, nullptr, kVowel, kExact},
        {"aa", "ആ", "ാ", nullptr, nullptr, kVowel, kExact},
        {"A", "ആ", "ാ", nullptr, nullptr, kVowel, kExact},
        {"i", "ഇ", "ി", nullptr, nullptr, kVowel, kExact},
        {"ii", "ഈ", "ീ", nullptr, nullptr, kVowel, kExact},
        {"ee", "ഈ", "ീ", nullptr, nullptr, kVowel, kExact},
        {"u", "ഉ", "ു", nullptr, nullptr, kVowel, kExact},
        {"uu", "ഊ", "ൂ", nullptr, nullptr, kVowel, kExact},
        {"oo", "ഊ", "ൂ", nullptr, nullptr, kVowel, kExact},
        {"e", "എ", "െ", nullptr, nullptr, kVowel, kExact},
        {"E", "ഏ", "േ", nullptr, nullptr, kVowel, kExact},
        {"ai", "ഐ", "ൈ", nullptr, nullptr, kVowel, kExact},
        {"o", "ഒ", "ൊ", nullptr, nullptr, kVowel, kExact},
        {"O", "ഓ", "ോ", nullptr, nullptr, kVowel, kExact},
        {"au", "ഔ", "ൌ", nullptr, nullptr, kVowel, kExact},
        {"r", "ഋ", "ൃ", "ർ", nullptr, kVowel, kExact},
        {"k", "ക", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"k", "ക്ക", nullptr, nullptr, nullptr, kConsonant, kPossible},
        {"kk", "ക്ക", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"kh", "ഖ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"g", "ഗ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"gh", "ഘ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"ng", "ങ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"ch", "ച", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"chh", "ഛ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"j", "ജ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"nj", "ഞ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"T", "ട", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"D", "ഡ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"th", "ത", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"d", "ദ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"p", "പ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"b", "ബ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"y", "യ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"v", "വ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"w", "വ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"s", "സ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"sh", "ശ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"h", "ഹ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"zh", "ഴ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"R", "റ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"t", "ട", "റ്റ", nullptr, "render_value2", kConsonant, kExact},
        {"x", "ക്സ", nullptr, nullptr, nullptr, kConsonant, kExact},
        {"n", "ൻ", "ന്", "ന", "chill", kConsonant, kExact},
        {"n", "ന്ന", nullptr, nullptr, nullptr, kConsonant, kPossible},
        {"N", "ൺ", "ണ്", "ണ", "chill", kConsonant, kExact},
        {"l", "ൽ", "ല്", "ല", "chill", kConsonant, kExact},
        {"L", "ൾ", "ള്", "ള", "chill", kConsonant, kExact},
        {"rr", "ർ", "ര്", "ര", "chill", kConsonant, kExact},
        {"m", "മ്", nullptr, nullptr, nullptr, TESRO_TOKEN_DEAD_CONSONANT, kExact},
        {"~", "്", nullptr, nullptr, nullptr, TESRO_TOKEN_VIRAMA, kExact},
        {"_", "\xE2\x80\x8C", nullptr, nullptr, nullptr, TESRO_TOKEN_NON_JOINER, kExact},
        {"+", "\xE2\x80\x8D", nullptr, nullptr, nullptr, TESRO_TOKEN_JOINER, kExact},
        {"q", "ക്യു", nullptr, nullptr, nullptr, TESRO_TOKEN_AS_TYPED, kExact},
        {".", "।", nullptr, nullptr, nullptr, TESRO_TOKEN_AS_TYPED, kExact},
    };
    return tokens;
}

// Opens a handle on `path`; a null handle (with the reason on stderr) when
// that fails.
inline tesro_handle *open_handle(const std::string &path) {
    tesro_handle *handle = nullptr;
    char *message = nullptr;
    if (tesro_init(path.c_str(), &handle, &message) != TESRO_SUCCESS) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), message ? message : "");
        std::free(message);
        return nullptr;
    }
    return handle;
}

// Builds the fixture scheme at `path` and returns a handle on it. A prebuilt
// scheme file named by TESRO_FUZZ_SCHEME is copied to `path` instead, so the
// targets can run on the real scheme.
inline tesro_handle *make_fixture_scheme(const std::string &path) {
    if (const char *prebuilt = std::getenv("TESRO_FUZZ_SCHEME")) {
        std::error_code error;
        std::filesystem::copy_file(prebuilt, path,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "cannot copy %s: %s\n", prebuilt, error.message().c_str());
            std::abort();
        }
        return open_handle(path);
    }
    tesro_handle *handle = open_handle(path);
    if (handle == nullptr) std::abort();
    for (const FixtureToken &t : fixture_tokens()) {
        int rc = tesro_create_token(handle, t.pattern, t.value1, t.value2, t.value3, t.tag, t.type,
                                    t.match_type, 0, TESRO_TOKEN_ACCEPT_ANYWHERE, 1);
        if (rc != TESRO_SUCCESS) {
            std::fprintf(stderr, "fixture token %s: %s\n", t.pattern, tesro_get_last_error(handle));
            std::abort();
        }
    }
    if (tesro_flush_buffer(handle) != TESRO_SUCCESS) {
        std::fprintf(stderr, "fixture flush: %s\n", tesro_get_last_error(handle));
        std::abort();
    }
    scheme_details details{"ml", "ml-unicode", "Fuzz fixture", "fuzz", "today", 1};
    if (tesro_set_scheme_details(handle, &details) != TESRO_SUCCESS) {
        std::fprintf(stderr, "fixture details: %s\n", tesro_get_last_error(handle));
        std::abort();
    }
    return handle;
}

// Owns a handle for the life of the process.
class HandleOwner {
public:
    explicit HandleOwner(tesro_handle *handle) : handle_(handle) {}
    ~HandleOwner() { tesro_destroy(handle_); }
    HandleOwner(const HandleOwner &) = delete;
    HandleOwner &operator=(const HandleOwner &) = delete;
    tesro_handle *get() const { return handle_; }

private:
    tesro_handle *handle_;
};

// Words written in the fixture scheme, learned by targets that need a store
// with content.
inline const std::vector<const char *> &fixture_words() {
    static const std::vector<const char *> words = {
        "കടൽ", "കാക്ക", "പാട്ട്", "വീട്", "അവൻ", "ആന", "ചിരി", "പൂവ്",
    };
    return words;
}

}  // namespace tesro_fuzz
