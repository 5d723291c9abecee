/*
 * Checks the string buffer through its calls and by reading data, size and capacity directly, so
 * that text and growth rule are both pinned. A test builds a buffer with make or strbuf_init,
 * keeps it in the owning Buffer pointer, acts on it, then compares text_of and runs
 * expect_terminated. Table rows get a new buffer, because the calls edit in place. The later tests
 * cover splitting into characters, which groups bytes without validating UTF-8, and helpers on
 * plain C strings.
 */
#include "tesro/strbuf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tesro/varray.h"
#include "test_support.h"

namespace {

struct StrbufDeleter {
    void operator()(strbuf *string) const { strbuf_destroy(string); }
};
using Buffer = std::unique_ptr<strbuf, StrbufDeleter>;

Buffer make(const char *text) { return Buffer(strbuf_create_from(text)); }

// The whole text, embedded NULs included.
std::string text_of(const strbuf *string) { return std::string(string->data, string->size); }

// Size must stay below capacity to leave room for the NUL. The ASSERT returns from this helper
// when that fails, so the terminator is not read past the block; the calling test still goes on.
void expect_terminated(const strbuf *string) {
    ASSERT_LT(string->size, string->capacity);
    EXPECT_EQ(string->data[string->size], '\0');
}

const std::string kMalayalamA = "\xE0\xB4\x85";  // one three-byte character

// The buffer steps up when size would reach capacity: the second character turns 2 into 3, then 3
// * 1.5 = 4.5 is cut to 4, then 6, 9 and 13. Ten characters and the NUL need 11 bytes, so 13 is
// the last step.
TEST(StrbufGrowth, ByteWiseStepsFollowTheOneAndAHalfRule) {
    Buffer string(strbuf_init(2));
    std::vector<size_t> capacities;
    for (char c : std::string("0123456789")) {
        ASSERT_EQ(strbuf_addc(string.get(), c), 1);
        expect_terminated(string.get());
        if (capacities.empty() || capacities.back() != string->capacity) capacities.push_back(string->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{2, 3, 4, 6, 9, 13}));
    EXPECT_STREQ(string->data, "0123456789");
}

// Bulk appends must end on exactly the capacity byte-wise growth reaches.
TEST(StrbufGrowth, BulkAppendLandsOnTheByteWiseCapacity) {
    // Starting at 0 covers capacities that a cut factor of 1.5 cannot raise (0 and 1). With
    // initial 5 and length 5 there are 7 characters: byte-wise growth goes 5, 7, 10, so a bulk
    // append reserving exactly 8 would fail here.
    for (size_t initial = 0; initial <= 20; ++initial) {
        for (size_t length = 0; length <= 60; ++length) {
            std::string text(length, 'x');
            Buffer bulk(strbuf_init(initial));
            Buffer bytewise(strbuf_init(initial));
            ASSERT_EQ(strbuf_add(bulk.get(), "ab"), 1);
            ASSERT_EQ(strbuf_addc(bytewise.get(), 'a'), 1);
            ASSERT_EQ(strbuf_addc(bytewise.get(), 'b'), 1);
            ASSERT_EQ(strbuf_add(bulk.get(), text.c_str()), 1);
            for (char c : text) ASSERT_EQ(strbuf_addc(bytewise.get(), c), 1);
            ASSERT_EQ(bulk->capacity, bytewise->capacity) << "initial " << initial << ", length " << length;
            ASSERT_EQ(text_of(bulk.get()), "ab" + text);
            expect_terminated(bulk.get());
        }
    }
}

TEST(StrbufGrowth, EmptyCreationStillHoldsTheTerminator) {
    Buffer zero(strbuf_init(0));
    expect_terminated(zero.get());
    EXPECT_EQ(strbuf_add(zero.get(), "abc"), 1);
    EXPECT_STREQ(zero->data, "abc");

    Buffer empty = make("");
    expect_terminated(empty.get());
    EXPECT_EQ(empty->size, 0u);

    // Creation starts at the text's length and grows once for the NUL.
    Buffer copy = make("abcdef");
    EXPECT_STREQ(copy->data, "abcdef");
    EXPECT_EQ(copy->size, 6u);
    EXPECT_EQ(copy->capacity, 9u);
}

// An empty text is a success, a null one a failure that leaves the content alone, without even a
// newline from strbuf_addln. A null buffer gives 0 here, whereas strbuf_addc, strbuf_add_bytes and
// strbuf_addf abort on it.
TEST(StrbufAppend, TextsAndNullArguments) {
    Buffer string = make("ab");
    EXPECT_EQ(strbuf_add(string.get(), ""), 1);
    EXPECT_EQ(text_of(string.get()), "ab");
    EXPECT_EQ(strbuf_add(string.get(), nullptr), 0);
    EXPECT_EQ(strbuf_add(nullptr, "x"), 0);
    EXPECT_EQ(strbuf_addln(string.get(), "cd"), 1);
    EXPECT_EQ(text_of(string.get()), "abcd\n");
    EXPECT_EQ(strbuf_addln(string.get(), nullptr), 0);
    EXPECT_EQ(text_of(string.get()), "abcd\n");
}

// The source may move with the block when the buffer grows.
TEST(StrbufAppend, BufferAppendedToItself) {
    Buffer string = make("abcdefgh");
    // Eight characters sit in a block of 12 and the doubled text needs 17 bytes, so the block
    // grows to 18 while the argument still points into the old one. The next append forces 27,
    // with a source starting inside the text.
    ASSERT_EQ(strbuf_add(string.get(), string->data), 1);
    EXPECT_EQ(text_of(string.get()), "abcdefghabcdefgh");
    ASSERT_EQ(strbuf_add_bytes(string.get(), string->data + 4, 8), 1);
    EXPECT_EQ(text_of(string.get()), "abcdefghabcdefghefghabcd");
}

// The count decides the length, so a NUL in the middle is kept. A source that is null or begins
// with a NUL gives 0, while a zero or negative count with a usable source gives 1 and appends
// nothing.
TEST(StrbufAppend, BytesKeepEmbeddedNulsAndRejectEmptySources) {
    Buffer string = make("x");
    EXPECT_EQ(strbuf_add_bytes(string.get(), "a\0b", 3), 1);
    EXPECT_EQ(string->size, 4u);
    EXPECT_EQ(text_of(string.get()), std::string("xa\0b", 4));
    expect_terminated(string.get());

    EXPECT_EQ(strbuf_add_bytes(string.get(), "\0ab", 3), 0);
    EXPECT_EQ(strbuf_add_bytes(string.get(), nullptr, 3), 0);
    EXPECT_EQ(strbuf_add_bytes(string.get(), "abc", 0), 1);
    EXPECT_EQ(strbuf_add_bytes(string.get(), "abc", -2), 1);
    EXPECT_EQ(string->size, 4u);

    EXPECT_EQ(strbuf_add_bytes(string.get(), "abcdef", 2), 1);
    EXPECT_EQ(text_of(string.get()), std::string("xa\0bab", 6));
}

// Variadic arguments cannot be stored in a table, so a row holds a lambda without captures, which
// converts to a plain function pointer.
struct FormatCase {
    const char *name;
    int (*format)(strbuf *);
    int result;
    const char *text;
};

// An unknown conversion letter is dropped with its percent sign and reads no argument: "[%u]%d"
// with 7 gives "[]7", and in "%5d" the 5 is that letter, leaving d as ordinary text. A failure
// keeps what was already written. For %c the int is narrowed to one byte, so 'z' + 256 prints z.
const FormatCase kFormatCases[] = {
    {"mixed", [](strbuf *s) { return strbuf_addf(s, "x=%d y=%s %%", 42, "ab"); }, 1, "x=42 y=ab %"},
    {"unknown conversion takes no argument", [](strbuf *s) { return strbuf_addf(s, "[%u]%d", 7); }, 1, "[]7"},
    {"width is not understood", [](strbuf *s) { return strbuf_addf(s, "%5d"); }, 1, "d"},
    {"negative", [](strbuf *s) { return strbuf_addf(s, "%d", -17); }, 1, "-17"},
    {"extremes", [](strbuf *s) { return strbuf_addf(s, "%d %d", INT_MIN, INT_MAX); }, 1, "-2147483648 2147483647"},
    {"double", [](strbuf *s) { return strbuf_addf(s, "%f", 1.5); }, 1, "1.500000"},
    {"character", [](strbuf *s) { return strbuf_addf(s, "<%c>", 'z' + 256); }, 1, "<z>"},
    {"trailing percent", [](strbuf *s) { return strbuf_addf(s, "ab%"); }, 1, "ab"},
    {"empty format", [](strbuf *s) { return strbuf_addf(s, ""); }, 1, ""},
    {"null text keeps what came before",
     [](strbuf *s) { return strbuf_addf(s, "ab%scd", static_cast<const char *>(nullptr)); }, 0, "ab"},
    {"line", [](strbuf *s) { return strbuf_addfln(s, "%s", "ab"); }, 1, "ab\n"},
    {"failed line gets no newline",
     [](strbuf *s) { return strbuf_addfln(s, "%s", static_cast<const char *>(nullptr)); }, 0, ""},
};

TEST(StrbufFormat, Conversions) {
    for (const FormatCase &c : kFormatCases) {
        Buffer string(strbuf_init(8));
        EXPECT_EQ(c.format(string.get()), c.result) << c.name;
        EXPECT_EQ(text_of(string.get()), c.text) << c.name;
        expect_terminated(string.get());
    }
}

TEST(StrbufFormat, LargeDoubleFitsTheScratchArea) {
    Buffer string(strbuf_init(8));
    ASSERT_EQ(strbuf_addf(string.get(), "%f", -1.7976931348623157e308), 1);
    // Sign, 309 integer digits, point and six decimals: 1 + 309 + 1 + 6 = 317, the longest output
    // %f gives for a finite double.
    EXPECT_EQ(string->size, 317u);
    EXPECT_EQ(std::string(string->data).substr(string->size - 7), ".000000");
}

// Blank covers space, tab, carriage return and newline, and an empty text. isspace would not do,
// since it also accepts vertical tab and form feed.
TEST(StrbufQueries, Blank) {
    const struct {
        const char *text;
        int blank;
    } cases[] = {
        {"", 1}, {" \t\r\n ", 1}, {"\v", 0}, {"\f", 0}, {"\xC2\xA0", 0}, {" a ", 0},
    };
    for (const auto &c : cases) {
        Buffer string = make(c.text);
        EXPECT_EQ(strbuf_is_blank(string.get()), c.blank) << '"' << c.text << '"';
    }
}

TEST(StrbufQueries, EqualityAndAccess) {
    Buffer string = make("abc");
    EXPECT_EQ(strbuf_is_eq(string.get(), "abc"), 1);
    EXPECT_EQ(strbuf_is_eq(string.get(), "ab"), 0);
    EXPECT_EQ(strbuf_is_eq(nullptr, "abc"), 0);
    // The result is the buffer's own storage, not a copy: it must not be freed separately and can
    // go stale when the buffer grows.
    EXPECT_EQ(strbuf_to_s(string.get()), string->data);

    strbuf_clear(string.get());
    EXPECT_EQ(string->size, 0u);
    EXPECT_STREQ(string->data, "");
    EXPECT_GE(string->capacity, 4u);
}

// Comparing tail bytes is not enough. The Malayalam letter ends in B4 85, yet that suffix gives 0,
// because in the text those bytes belong to the character that starts with E0.
TEST(StrbufQueries, EndsWithComparesWholeCharacters) {
    const std::string long_tail(150, 'k');
    const struct {
        std::string text;
        std::string suffix;
        int result;
    } cases[] = {
        {"abc", "", 1},
        {"abc", "bc", 1},
        {"abc", "abc", 1},
        {"abc", "xbc", 0},
        {"abc", "zabc", 0},
        {"a" + kMalayalamA, kMalayalamA, 1},
        // The last bytes of a multi-byte character are not a character.
        {"a" + kMalayalamA, "\xB4\x85", 0},
        {"a" + kMalayalamA, "\x85", 0},
        {"", "a", 0},
        // Tails of any length, well past a small fixed scratch area.
        {"x" + long_tail, long_tail, 1},
        {"x" + long_tail, "y" + long_tail.substr(1), 0},
    };
    for (const auto &c : cases) {
        Buffer string = make(c.text.c_str());
        EXPECT_EQ(strbuf_endswith(string.get(), c.suffix.c_str()), c.result) << c.text << " / " << c.suffix;
    }
    Buffer string = make("abc");
    EXPECT_EQ(strbuf_endswith(string.get(), nullptr), 0);
}

// At most one occurrence goes: "abab" without "ab" keeps the other "ab". An empty affix succeeds
// without a change, a null one fails.
TEST(StrbufEdit, RemovePrefixAndSuffix) {
    const struct {
        const char *text;
        const char *affix;
        int from_first;
        const char *after_first;
        int from_last;
        const char *after_last;
    } cases[] = {
        {"abcd", "", 1, "abcd", 1, "abcd"},
        {"", "", 1, "", 1, ""},
        {"abcd", "ab", 1, "cd", 0, "abcd"},
        {"abcd", "cd", 0, "abcd", 1, "ab"},
        {"abab", "ab", 1, "ab", 1, "ab"},
        {"abcd", "abcde", 0, "abcd", 0, "abcd"},
        {"abcd", "abcd", 1, "", 1, ""},
        {"abcd", nullptr, 0, "abcd", 0, "abcd"},
    };
    for (const auto &c : cases) {
        std::string label = std::string(c.text) + " / " + (c.affix ? c.affix : "(null)");
        Buffer first = make(c.text);
        size_t capacity = first->capacity;
        EXPECT_EQ(strbuf_remove_from_first(first.get(), c.affix), c.from_first) << label;
        EXPECT_EQ(text_of(first.get()), c.after_first) << label;
        EXPECT_EQ(first->capacity, capacity) << label;
        expect_terminated(first.get());

        Buffer last = make(c.text);
        EXPECT_EQ(strbuf_remove_from_last(last.get(), c.affix), c.from_last) << label;
        EXPECT_EQ(text_of(last.get()), c.after_last) << label;
        EXPECT_EQ(last->capacity, capacity) << label;
        expect_terminated(last.get());
    }
}

std::string repeat(const std::string &part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// Matches are taken from the left without overlap, so "aaa" with "aa" to "b" gives "ba". Inserted
// text is not searched again, or "a" to "aa" would never end. A null replacement deletes like an
// empty one. With no match, or an empty or null pattern, the result is 0.
TEST(StrbufEdit, Replace) {
    const std::string many_as(40, 'a');
    const struct {
        std::string text;
        const char *pattern;
        const char *replacement;
        int result;
        std::string after;
    } cases[] = {
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"abc", nullptr, "y", 0, "abc"},
        {"aaa", "aa", "b", 1, "ba"},
        {"aa", "a", "aa", 1, "aaaa"},
        {"a-b-c", "-", nullptr, 1, "abc"},
        {"a-b-c", "-", "", 1, "abc"},
        {"xaxax", "x", "long", 1, "longalongalong"},
        {many_as, "a", "bc", 1, repeat("bc", 40)},
    };
    for (const auto &c : cases) {
        Buffer string = make(c.text.c_str());
        EXPECT_EQ(strbuf_replace(string.get(), c.pattern, c.replacement), c.result) << c.text;
        EXPECT_EQ(text_of(string.get()), c.after) << c.text;
        expect_terminated(string.get());
    }
}

// Replacing must leave the capacity that clearing and re-appending gives.
TEST(StrbufEdit, ReplaceGrowsLikeAnAppend) {
    // Both buffers begin at capacity 3. The new text needs 12 bytes, so the steps are 4, 6, 9 and
    // 13; reserving just 12 would break the equality.
    Buffer replaced = make("ab");
    Buffer appended = make("ab");
    ASSERT_EQ(strbuf_replace(replaced.get(), "b", "0123456789"), 1);
    strbuf_clear(appended.get());
    ASSERT_EQ(strbuf_add(appended.get(), "a0123456789"), 1);
    EXPECT_EQ(replaced->capacity, appended->capacity);
    EXPECT_EQ(replaced->size, 11u);
}

// A raw pointer is used because detaching passes the text to the caller, who releases it with
// xfree; the record is not destroyed afterwards.
TEST(StrbufOwnership, DetachHandsOverTheText) {
    strbuf *string = strbuf_create_from("kept");
    char *text = strbuf_detach(string);
    EXPECT_STREQ(text, "kept");
    xfree(text);
    xfree(nullptr);
    strbuf_destroy(nullptr);
}

// EXPECT_DEATH runs its statement in a child process and matches the text against that child's
// error output, so the abort does not end the test run.
TEST(StrbufDeathTest, NullBufferIsAProgrammingError) {
    EXPECT_DEATH(strbuf_addc(nullptr, 'a'), "string != NULL");
    EXPECT_DEATH(strbuf_add_bytes(nullptr, "ab", 2), "string != NULL");
    EXPECT_DEATH(strbuf_addf(nullptr, "x"), "string != NULL");
    EXPECT_DEATH(strbuf_detach(nullptr), "`string'");
}

// The array holds separately allocated C strings, which must be copied out before varray_free
// passes them to free.
std::vector<std::string> chars_of(const std::string &text) {
    Buffer string = make(text.c_str());
    varray *characters = strbuf_chars(string.get());
    std::vector<std::string> out;
    for (int i = 0; i < varray_length(characters); ++i) {
        out.emplace_back(static_cast<const char *>(varray_get(characters, i)));
    }
    varray_free(characters, free);
    return out;
}

TEST(StrbufCharacters, SplitByTheCharacterRule) {
    using Chars = std::vector<std::string>;
    EXPECT_EQ(chars_of("a" + kMalayalamA + "b"), (Chars{"a", kMalayalamA, "b"}));
    EXPECT_EQ(chars_of(""), Chars{});
    // A stray continuation byte stands alone; a lead byte takes every
    // continuation byte after it, however many.
    EXPECT_EQ(chars_of("\x85" "a"), (Chars{"\x85", "a"}));
    // Five bytes make one element although no valid UTF-8 sequence is that long; the cut-off E0 B4
    // below is likewise kept whole.
    EXPECT_EQ(chars_of("\xC3\x80\x80\x80\x80z"), (Chars{"\xC3\x80\x80\x80\x80", "z"}));
    EXPECT_EQ(chars_of("\xE0\xB4"), (Chars{"\xE0\xB4"}));
}

// The returned string belongs to the caller, and an empty buffer gives null, which xfree accepts.
TEST(StrbufCharacters, LastCharacter) {
    const struct {
        std::string text;
        const char *last;
    } cases[] = {
        {"", nullptr},
        {"a", "a"},
        {"a" + kMalayalamA, "\xE0\xB4\x85"},
        {kMalayalamA + "a", "a"},
        {"a\x85", "\x85"},
        {"a\xC3\x80\x80\x80", "\xC3\x80\x80\x80"},
    };
    for (const auto &c : cases) {
        Buffer string = make(c.text.c_str());
        char *last = strbuf_get_last_unicode_char(string.get());
        if (c.last == nullptr) {
            EXPECT_EQ(last, nullptr) << c.text;
        } else {
            EXPECT_STREQ(last, c.last) << c.text;
        }
        xfree(last);
    }
}

// Position counts characters from 1, and count is in characters too, clipped at the end of the
// text. A position below 1 or a count of 0 leaves the output alone, but a position past the end
// writes an empty string.
TEST(TextHelpers, Substr) {
    const struct {
        std::string text;
        int position;
        int count;
        std::string written;  // "untouched" when nothing may be written
    } cases[] = {
        {"abc", 0, 2, "untouched"},
        {"abc", 1, 0, "untouched"},
        {"abc", -1, 2, "untouched"},
        {"abc", 1, 2, "ab"},
        {"abc", 2, 5, "bc"},
        {"abc", 3, 1, "c"},
        {"abc", 5, 1, ""},
        {"a" + kMalayalamA + "b", 2, 1, kMalayalamA},
        {"a" + kMalayalamA + "b", 2, 2, kMalayalamA + "b"},
    };
    for (const auto &c : cases) {
        // Refilled for each row, so that writing nothing can be told from writing an empty string.
        char output[32] = "untouched";
        substr(output, c.text.c_str(), c.position, c.count);
        EXPECT_EQ(std::string(output), c.written) << c.text << " " << c.position << "," << c.count;
    }
}

// Counting the bytes that are not continuations would be wrong: it gives 0 for two stray 80 bytes,
// where 2 is expected.
TEST(TextHelpers, Utf8Length) {
    EXPECT_EQ(utf8_length(""), 0);
    EXPECT_EQ(utf8_length("abc"), 3);
    EXPECT_EQ(utf8_length(("a" + kMalayalamA).c_str()), 2);
    EXPECT_EQ(utf8_length("\xC3\x80\x80\x80\x80\x80"), 1);
    EXPECT_EQ(utf8_length("\x80\x80"), 2);
    // The literal is split because \x80b would be read as one hex escape.
    EXPECT_EQ(utf8_length("a\x80" "b"), 3);
}

TEST(TextHelpers, StartsWith) {
    EXPECT_EQ(startswith("abc", ""), 1);
    EXPECT_EQ(startswith("abc", "ab"), 1);
    EXPECT_EQ(startswith("abc", "abc"), 1);
    EXPECT_EQ(startswith("abc", "abcd"), 0);
    EXPECT_EQ(startswith("abc", "b"), 0);
    EXPECT_EQ(startswith("", "a"), 0);
}

}  // namespace
