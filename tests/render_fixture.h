// A small Malayalam-like scheme shared by the rendering and transliteration
// tests: live and dead consonants, vowels with independent (value1) and sign
// (value2) forms, a virama, a chillu, a non-joiner, a joiner and an
// as-typed token.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tesro::testing {

inline const std::vector<TokenSpec> &fixture_tokens() {
    static const std::vector<TokenSpec> tokens = {
        {"k", "ക"},
        {"zh", "ഴ"},
        {"Th", "ഥ"},
        {"m", "മ്", nullptr, nullptr, nullptr, TESRO_TOKEN_DEAD_CONSONANT},
        {"a", "അ", "", nullptr, nullptr, TESRO_TOKEN_VOWEL},
        {"aa", "ആ", "ാ", nullptr, nullptr, TESRO_TOKEN_VOWEL},
        {"i", "ഇ", "ി", nullptr, nullptr, TESRO_TOKEN_VOWEL},
        {"r", "ഋ", "ൃ", "ർ", nullptr, TESRO_TOKEN_VOWEL},
        {"~", "്", nullptr, nullptr, nullptr, TESRO_TOKEN_VIRAMA},
        // The chillu renders alone as value1; before a vowel the built-in
        // renderer turns it back into its consonant, value3.
        {"n", "ൻ", "ന്", "ന", "chill"},
        {"t", "ട", "റ്റ", nullptr, "render_value2"},
        {"q", "ക്യു", nullptr, nullptr, nullptr, TESRO_TOKEN_AS_TYPED},
        {"_", "\xE2\x80\x8C", nullptr, nullptr, nullptr, TESRO_TOKEN_NON_JOINER},
        {"+", "\xE2\x80\x8D", nullptr, nullptr, nullptr, TESRO_TOKEN_JOINER},
    };
    return tokens;
}

// Owns a handle on a fresh fixture scheme with the given identifier (null:
// no identifier at all).
class FixtureScheme {
public:
    explicit FixtureScheme(const char *scheme_id, std::vector<TokenSpec> extra = {}) {
        handle_ = open_scheme(dir_.file("fixture.tsf"));
        if (handle_ == nullptr) return;
        std::vector<TokenSpec> tokens = fixture_tokens();
        tokens.insert(tokens.end(), extra.begin(), extra.end());
        create_tokens(handle_, tokens);
        if (scheme_id != nullptr) set_scheme_id(handle_, scheme_id);
    }
    ~FixtureScheme() { tesro_destroy(handle_); }
    FixtureScheme(const FixtureScheme &) = delete;
    FixtureScheme &operator=(const FixtureScheme &) = delete;

    tesro_handle *handle() const { return handle_; }
    const TempDir &dir() const { return dir_; }

    // The texts of the candidates for `input`; fails the test on error.
    std::vector<std::string> words(const char *input) const {
        varray *result = nullptr;
        int rc = tesro_transliterate(handle_, input, &result);
        EXPECT_EQ(rc, TESRO_SUCCESS) << input << ": " << tesro_get_last_error(handle_);
        std::vector<std::string> texts;
        for (int i = 0; i < varray_length(result); ++i)
            texts.emplace_back(static_cast<vword *>(varray_get(result, i))->text);
        return texts;
    }
    // The default rendering of `input` (the only word without suggestions).
    std::string render(const char *input) const {
        std::vector<std::string> texts = words(input);
        EXPECT_EQ(texts.size(), 1u) << input;
        return texts.empty() ? std::string() : texts.front();
    }
    std::string reverse(const char *input) const {
        char *output = nullptr;
        int rc = tesro_reverse_transliterate(handle_, input, &output);
        EXPECT_EQ(rc, TESRO_SUCCESS) << input << ": " << tesro_get_last_error(handle_);
        return output != nullptr ? output : "";
    }

private:
    TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

}  // namespace tesro::testing
