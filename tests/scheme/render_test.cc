/*
 * Checks how token sequences become native text, by the default rules and by built-in and host
 * renderers. Most tests type Latin input into a FixtureScheme and compare the rendered word; two
 * build the token array themselves and call render_tokens directly. The tables repeat some inputs
 * under two scheme ids, so a pair such as "ni", ൻി by default and നി on ml-unicode, isolates what
 * the built-in renderer changes. The host callbacks show three answers a renderer can give:
 * rendered, declined or failed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scheme/render.h"
#include "render_fixture.h"
#include "scheme/scheme_store.h"

namespace tesro::testing {
namespace {

#define ZWNJ "\xE2\x80\x8C"
#define ZWJ "\xE2\x80\x8D"

struct RenderCase {
    const char *name;
    const char *input;
    const char *expected;
};

// The scheme is shared by the whole table, and a failing case prints its name and does not stop
// the others.
void expect_renders(const FixtureScheme &scheme, const std::vector<RenderCase> &cases) {
    for (const RenderCase &c : cases) EXPECT_EQ(scheme.render(c.input), c.expected) << c.name;
}

// What a token becomes depends on the one before it. In "mi" the consonant മ് ends in a virama,
// which is removed before the sign ി is added; in "k_i" the non-joiner breaks the link, so the
// vowel is written as ഇ. "k~" adds both the virama and a non-joiner, but "m~" already has its
// virama and gains only the non-joiner.
TEST(RenderTest, DefaultRulesByTokenType) {
    FixtureScheme scheme("test-scheme");
    expect_renders(scheme, {
        {"empty input", "", ""},
        {"vowel sign after a consonant", "ki", "കി"},
        {"independent vowel at the start", "i", "ഇ"},
        {"second of two vowels is a sign", "ii", "ഇി"},
        {"non-joiner makes the vowel independent", "k_i", "കഇ"},
        {"vowel after unmatched text is independent", "xi", "xഇ"},
        {"vowel sign replaces the virama of a dead consonant", "mi", "മി"},
        {"vowel with an empty sign only removes the virama", "ma", "മ"},
        {"virama at the end survives a non-joiner", "m_i", "മി"},
        {"longest pattern wins", "kaa", "കാ"},
        {"virama after a live consonant", "k~", "ക്" ZWNJ},
        {"virama after a dead consonant adds only the non-joiner", "m~", "മ്" ZWNJ},
        {"joiner renders its value", "m+k", "മ്" ZWJ "ക"},
        {"only non-joiners", "__", ""},
        {"as-typed token renders its pattern", "kq", "കq"},
        {"unmatched multi-byte character", "\xC3\xA4k", "\xC3\xA4ക"},
        // Without a renderer for the scheme the tags mean nothing.
        {"chillu by the default rules", "ni", "ൻി"},
        {"render_value2 tag by the default rules", "kt", "കട"},
        {"vowel r by the default rules", "kr", "കൃ"},
    });
}

// The tagged tokens now depend on position: "t" is ട at the start but റ്റ after "k". In "nii" the
// first vowel turns ൻ into ന, and the second follows a vowel rather than a chillu, so the default
// rules simply add another sign.
TEST(RenderTest, BuiltInRendererOnMlUnicodeScheme) {
    FixtureScheme scheme("ml-unicode");
    expect_renders(scheme, {
        {"chillu before a vowel becomes its consonant", "ni", "നി"},
        {"chillu before a vowel with an empty sign", "na", "ന"},
        {"chillu alone", "n", "ൻ"},
        {"chillu already consumed: default rules", "nii", "നിി"},
        {"vowel r after a token renders value3", "kr", "കർ"},
        {"vowel r at the start is independent", "r", "ഋ"},
        {"render_value2 after a token", "kt", "കറ്റ"},
        {"render_value2 at the start", "t", "ട"},
        {"plain tokens keep the default rules", "mi", "മി"},
    });
}

// The option takes effect on the open handle: the same input gives its pattern before the call and
// its stored value after it.
TEST(RenderTest, AsTypedTokenRendersItsValueWhenConfigured) {
    FixtureScheme scheme("test-scheme");
    EXPECT_EQ(scheme.render("q"), "q");
    ASSERT_EQ(tesro_config(scheme.handle(), TESRO_CONFIG_NATIVE_AS_TYPED, 1), TESRO_SUCCESS);
    EXPECT_EQ(scheme.render("q"), "ക്യു");
}

TEST(RenderTest, EmptySequenceRendersEmptyWord) {
    FixtureScheme scheme("test-scheme");
    // The pool is reset before the array is taken from it; a reset afterwards would rewind the
    // pool that the array belongs to.
    reset_pool(scheme.handle());
    varray *tokens = get_pooled_array(scheme.handle());
    vword *word = nullptr;
    ASSERT_EQ(render_tokens(scheme.handle(), tokens, &word), TESRO_SUCCESS);
    // No tokens still means a word object with empty text and confidence 1, not a null word.
    EXPECT_STREQ(word->text, "");
    EXPECT_EQ(word->confidence, 1);
}

// The scheme is a new file with only "k" created in it, so it has no virama of its own to compare
// with. The second virama is therefore not recognised as following a dead consonant, and both
// write their own value and a non-joiner.
TEST(RenderTest, ViramaTokenWithoutSchemeViramaStandsForItself) {
    TempDir dir;
    tesro_handle *handle = open_scheme(dir.file("plain.tsf"));
    ASSERT_NE(handle, nullptr);
    create_tokens(handle, {{"k", "ക"}});
    vtoken consonant{};
    vtoken virama{};
    fill_token(&consonant, 1, TESRO_TOKEN_CONSONANT, TESRO_MATCH_EXACT, "k", "ക", "", "", "", 0, 0, 0);
    fill_token(&virama, 2, TESRO_TOKEN_VIRAMA, TESRO_MATCH_POSSIBILITY, "~", "്", "", "", "", 0, 0, 0);
    varray *tokens = get_pooled_array(handle);
    varray_push(tokens, &consonant);
    varray_push(tokens, &virama);
    varray_push(tokens, &virama);
    vword *word = nullptr;
    ASSERT_EQ(render_tokens(handle, tokens, &word), TESRO_SUCCESS);
    EXPECT_STREQ(word->text, "ക്" ZWNJ "്" ZWNJ);
    tesro_destroy(handle);
}

// A host renderer: takes over tokens tagged "host", aborts on "fail",
// declines everything else.
int host_renderer(tesro_handle *, vtoken *, vtoken *current, strbuf *output) {
    // The tag alone decides, so this callback can be registered for both directions without
    // looking at the previous token.
    if (std::strcmp(current->tag, "host") == 0) {
        strbuf_add(output, "<H>");
        return TESRO_SUCCESS;
    }
    if (std::strcmp(current->tag, "fail") == 0) return TESRO_ERROR;
    return TESRO_PARTIAL_RENDERING;
}

// Puts a visible mark on whatever it is given, so that a single call to it would show in the
// rendered text.
int claim_everything(tesro_handle *, vtoken *, vtoken *, strbuf *output) {
    strbuf_add(output, "<X>");
    return TESRO_SUCCESS;
}

const std::vector<TokenSpec> kHostTokens = {{"h", "ഹ", nullptr, nullptr, "host"},
                                            {"f", "ഫ", nullptr, nullptr, "fail"}};

// In "khi" the callback writes <H>, but the previous token is still "k", so "i" becomes the sign
// ി. In "hi" there is still no previous token after <H>, so "i" is the independent ഇ.
TEST(RenderTest, HostRendererTakesOverOrDeclines) {
    FixtureScheme scheme("host-scheme", kHostTokens);
    ASSERT_EQ(tesro_register_renderer(scheme.handle(), "host-scheme", host_renderer, host_renderer),
              TESRO_SUCCESS);
    expect_renders(scheme, {
        {"declined tokens use the default rules", "ki", "കി"},
        // A token the callback rendered does not become the previous token.
        {"taken over in the middle", "khi", "ക<H>ി"},
        {"taken over at the start", "hi", "<H>ഇ"},
    });
}

// "k" comes before the failing "f", yet no partial word reaches the caller: the whole call fails
// and `words` stays null.
TEST(RenderTest, HostRendererFailureFailsTransliteration) {
    FixtureScheme scheme("host-scheme", kHostTokens);
    ASSERT_EQ(tesro_register_renderer(scheme.handle(), "host-scheme", host_renderer, host_renderer),
              TESRO_SUCCESS);
    varray *words = nullptr;
    EXPECT_EQ(tesro_transliterate(scheme.handle(), "kfi", &words), TESRO_ERROR);
    EXPECT_EQ(words, nullptr);
}

// A renderer that calls back into the library on its own handle: the
// nested calls are refused (they would rewind the pools holding the tokens
// and output being rendered), and the outer rendering stays right.
std::vector<int> nested_statuses;
int reentering_renderer(tesro_handle *handle, vtoken *, vtoken *current, strbuf *output) {
    // Only tagged tokens make the nested calls, so "khi", with its single "h", records exactly
    // three statuses.
    if (std::strcmp(current->tag, "host") != 0) return TESRO_PARTIAL_RENDERING;
    varray *words = nullptr;
    char *latin = nullptr;
    nested_statuses.push_back(tesro_transliterate(handle, "ki", &words));
    nested_statuses.push_back(tesro_reverse_transliterate(handle, "കി", &latin));
    nested_statuses.push_back(tesro_learn(handle, "കി"));
    // Written after the refused calls, so the test also shows that the output buffer is still
    // usable.
    strbuf_add(output, "<H>");
    return TESRO_SUCCESS;
}

TEST(RenderTest, RendererCallingTheLibraryIsRefusedAndRenderingStaysRight) {
    FixtureScheme scheme("host-scheme", kHostTokens);
    ASSERT_EQ(tesro_register_renderer(scheme.handle(), "host-scheme", reentering_renderer, reentering_renderer),
              TESRO_SUCCESS);
    nested_statuses.clear();
    EXPECT_EQ(scheme.render("khi"), "ക<H>ി");
    // The count is asserted first because the loop below would pass without checking anything if
    // the list were empty.
    ASSERT_EQ(nested_statuses.size(), 3u);
    for (int status : nested_statuses) EXPECT_EQ(status, TESRO_ERROR);
    EXPECT_STREQ(tesro_get_last_error(scheme.handle()),
                 "The library cannot be called from a renderer on the handle it renders for");
    // Once the renderer has returned, the handle works as before.
    EXPECT_EQ(scheme.render("ki"), "കി");
}

// Two registrations could each put <X> in the text: one for the scheme's own id, where the
// built-in renderer wins, and one for an id that does not match. "nih" gives നിഹ, so the chillu is
// still handled by the built-in rule and neither callback ran.
TEST(RenderTest, RendererForOtherSchemeOrShadowedBuiltInIsNotUsed) {
    FixtureScheme ml("ml-unicode", kHostTokens);
    ASSERT_EQ(tesro_register_renderer(ml.handle(), "ml-unicode", claim_everything, claim_everything),
              TESRO_SUCCESS);
    ASSERT_EQ(tesro_register_renderer(ml.handle(), "host-scheme", claim_everything, claim_everything),
              TESRO_SUCCESS);
    EXPECT_EQ(ml.render("nih"), "നിഹ");
}

// The log callback receives only the message, so the messages are gathered in a global that the
// test clears before use.
std::vector<std::string> logged;
void collect_log(const char *message) { logged.emplace_back(message); }

TEST(RenderTest, SchemeWithoutIdLogsOncePerToken) {
    FixtureScheme scheme(nullptr);
    logged.clear();
    ASSERT_EQ(tesro_enable_logging(scheme.handle(), TESRO_LOG_DEFAULT, collect_log), TESRO_SUCCESS);
    EXPECT_EQ(scheme.render("ni"), "ൻി");
    int count = 0;
    for (const std::string &message : logged)
        if (message == "Scheme id is not set. Custom rendering will not be processed") ++count;
    // "ni" makes two tokens, and the message is logged once for each. Only this text is counted,
    // so other messages do not disturb the test.
    EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace tesro::testing
