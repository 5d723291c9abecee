/*
 * Checks the way back from native text to Latin patterns, including where a "_" separator is put
 * in. A FixtureScheme under "test-scheme" shows the default rules, "ml-unicode" adds the built-in
 * handling of chillus, and a host callback can take over, decline or fail. The separator is
 * written after a token and dropped at the end of the word, which explains why several results
 * have one fewer than expected. The last tests cover logging and null arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render_fixture.h"

namespace tesro::testing {
namespace {

struct ReverseCase {
    const char *name;
    const char *input;
    const char *expected;
};

void expect_reverses(const FixtureScheme &scheme, const std::vector<ReverseCase> &cases) {
    for (const ReverseCase &c : cases) EXPECT_EQ(scheme.reverse(c.input), c.expected) << c.name;
}

// Each vowel equal to the one before it is followed by a separator. അഅഅ is built as "a", "a_",
// "a_", and losing the final separator leaves "aa_a"; in ഇഇക the separator is not final, so it
// stays in "ii_k".
TEST(ReverseTest, PatternsOfTheFirstAlternatives) {
    FixtureScheme scheme("test-scheme");
    expect_reverses(scheme, {
        {"empty input", "", ""},
        {"consonant and vowel sign", "കി", "ki"},
        {"vowel sign reads as its vowel", "കാ", "kaa"},
        {"unmatched text comes back unchanged", "xyz", "xyz"},
        {"unmatched text between tokens", "കxി", "kxi"},
        {"upper-case patterns come back in lower case", "ഥ", "th"},
        {"two equal vowels: the final separator is dropped", "അഅ", "aa"},
        {"three equal vowels", "അഅഅ", "aa_a"},
        {"equal vowels before a consonant", "ഇഇക", "ii_k"},
        {"different vowels need no separator", "അഇ", "ai"},
        // Without the built-in renderer the chillu is a plain token.
        {"chillu on another scheme", "കൻക", "knk"},
    });
}

// A chillu is followed by a separator, which is dropped at the end: കൻക gives "kn_k" but കൻ gives
// "kn".
TEST(ReverseTest, BuiltInRendererSeparatesChillus) {
    FixtureScheme scheme("ml-unicode");
    expect_reverses(scheme, {
        {"chillu inside a word", "കൻക", "kn_k"},
        {"chillu at the end", "കൻ", "kn"},
        // The chillu is the previous token, so the vowel is not a repeat.
        {"chillu then vowel", "ൻഅ", "n_a"},
    });
}

int host_reverse(tesro_handle *, vtoken *previous, vtoken *current, strbuf *output) {
    if (std::strcmp(current->tag, "fail") == 0) return TESRO_ERROR;
    if (std::strcmp(current->tag, "host") != 0) return TESRO_PARTIAL_RENDERING;
    strbuf_add(output, "<");
    // The first token of the input has no previous one, so null is written as an empty text.
    strbuf_add(output, previous != nullptr ? previous->pattern : "");
    strbuf_add(output, ">");
    return TESRO_SUCCESS;
}

// The first "h" sees "k" and writes <k>; the second sees the "h" just handled and writes <h>. This
// differs from forward rendering, where a token the callback took over does not become the
// previous one. Null is passed for the forward callback, so only the reverse direction is
// customised.
TEST(ReverseTest, HostReverseCallbackTakesOverDeclinesOrFails) {
    FixtureScheme scheme("host-scheme", {{"h", "ഹ", nullptr, nullptr, "host"},
                                         {"f", "ഫ", nullptr, nullptr, "fail"}});
    ASSERT_EQ(tesro_register_renderer(scheme.handle(), "host-scheme", nullptr, host_reverse),
              TESRO_SUCCESS);
    // A token the callback rendered becomes the previous one.
    EXPECT_EQ(scheme.reverse("കഹഹ"), "k<k><h>");
    // "k" is read before "f" fails, but the caller gets no partial text: output stays null.
    char *output = nullptr;
    EXPECT_EQ(tesro_reverse_transliterate(scheme.handle(), "കഫ", &output), TESRO_ERROR);
    EXPECT_EQ(output, nullptr);
}

std::vector<std::string> logged;
void collect_log(const char *message) { logged.emplace_back(message); }

TEST(ReverseTest, LogsTheResultAtDebugLevel) {
    FixtureScheme scheme("test-scheme");
    logged.clear();
    ASSERT_EQ(tesro_enable_logging(scheme.handle(), TESRO_LOG_DEBUG, collect_log), TESRO_SUCCESS);
    EXPECT_EQ(scheme.reverse("കി"), "ki");
    // Calling back() on an empty vector is undefined, so an empty log must stop the test here.
    ASSERT_FALSE(logged.empty());
    // Only the last message is compared, which leaves room for others logged earlier at this
    // level.
    EXPECT_EQ(logged.back(), "Reverse transliterating കി = ki");
}

// One argument is null in each call, so each check is exercised on its own.
TEST(ReverseTest, NullArgumentsAreRefused) {
    FixtureScheme scheme("test-scheme");
    char *output = nullptr;
    EXPECT_EQ(tesro_reverse_transliterate(nullptr, "കി", &output), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_reverse_transliterate(scheme.handle(), nullptr, &output), TESRO_ARGS_ERROR);
    EXPECT_EQ(output, nullptr);
}

}  // namespace
}  // namespace tesro::testing
