/*
 * Checks the formatting functions against a table of fixed texts and against the C library's
 * snprintf. Each table row is a small function that formats its own arguments into a large buffer;
 * other tests use tiny buffers to check truncation, the reported length and overflow. The rule
 * behind most checks is that the return value is the full length the text needs, whatever the
 * buffer holds, and -1 on failure. The last tests cover the allocating form, whose result the
 * caller frees.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "tesro.h"

namespace {

// Formats into a generous buffer and checks the text and the reported length.
struct FormatCase {
    const char *name;
    // Each row needs its own argument types fixed at compile time, so it stores a function that
    // makes the call instead of the arguments.
    std::string (*run)(int &length);
    const char *expected;
};

// Arguments are taken by value, so string literals arrive as pointers, the form a variadic call
// needs. The fill with '#' makes a missing terminator or a gap in the output visible in the
// returned text.
template <typename... Args>
std::string format(int &length, const char *format_text, Args... args) {
    char buffer[256];
    memset(buffer, '#', sizeof buffer);
    length = portable_snprintf(buffer, sizeof buffer, format_text, args...);
    return buffer;
}

// The variable part is the format followed by its arguments. The lambda captures nothing, so it
// converts to the plain function pointer in run.
#define CASE(name, expected, ...) \
    {name, [](int &length) { return format(length, __VA_ARGS__); }, expected}

// Rows ending in %s or %d after another conversion check that it took the right number of
// arguments: "%Lf|%5.1Lf %s" is given only "x" and must print "f|f x". Leading zeros from the
// precision can serve as the octal prefix, so %#.5o of 8 is 00010, not 000010. The rows for long
// expect it to have 64 bits.
const FormatCase kCases[] = {
    CASE("literal text", "plain text", "plain text"),
    CASE("percent", "100%", "100%%"),
    CASE("text", "abc", "%s", "abc"),
    CASE("text precision", "ab", "%.2s", "abcdef"),
    CASE("text width", "  ab|ab  ", "%4s|%-4s", "ab", "ab"),
    CASE("null text", "", "%s", static_cast<const char *>(nullptr)),
    CASE("null text width", "   ", "%3s", static_cast<const char *>(nullptr)),
    CASE("text precision beyond end", "abc", "%.10s", "abc"),
    CASE("character", "x|  y|z ", "%c|%3c|%-2c", 'x', 'y', 'z'),
    CASE("character low byte", "A", "%c", 0x141),
    CASE("decimal", "42 -42 0", "%d %i %d", 42, -42, 0),
    CASE("int extremes", "-2147483648 2147483647", "%d %d", INT_MIN, INT_MAX),
    CASE("left justified", "42   |", "%-5d|", 42),
    CASE("zero filled negative", "-0042", "%05d", -42),
    CASE("plus", "+5 -5", "%+d %+d", 5, -5),
    CASE("space", " 5 -5", "% d % d", 5, -5),
    CASE("plus wins over space", "+5", "%+ d", 5),
    CASE("star width negative", "7   ", "%*d", -4, 7),
    CASE("star width", "   7", "%*d", 4, 7),
    CASE("star precision", "007", "%.*d", 3, 7),
    CASE("negative star precision", "7", "%.*d", -1, 7),
    CASE("precision", "00042 -00042", "%.5d %.5d", 42, -42),
    CASE("precision and width", "  00042", "%7.5d", 42),
    CASE("zero ignored with precision", "  00042", "%07.5d", 42),
    CASE("zero ignored with minus", "42   |", "%-05d|", 42),
    CASE("zero filled with plus", "+0042", "%+05d", 42),
    CASE("precision 0 value 0", "[]", "[%.0d]", 0),
    CASE("dot alone means precision 0", "[]", "[%.d]", 0),
    CASE("precision 0 value 0 width", "[   ]", "[%3.0d]", 0),
    CASE("unsigned", "4294967295", "%u", UINT_MAX),
    CASE("octal", "17", "%o", 15),
    CASE("alternate octal", "010", "%#o", 8),
    CASE("alternate octal zero", "0", "%#o", 0),
    CASE("alternate octal precision 0", "0", "%#.0o", 0),
    CASE("alternate octal with leading zeros", "00010", "%#.5o", 8),
    CASE("hex", "ff FF", "%x %X", 255, 255),
    CASE("alternate hex", "0xff 0XFF", "%#x %#X", 255, 255),
    CASE("alternate hex zero", "0", "%#x", 0),
    CASE("alternate hex zero filled", "0x00ff", "%#06x", 255),
    CASE("alternate hex precision", "0x00ff", "%#.4x", 255),
    CASE("apostrophe ignored", "1234567", "%'d", 1234567),
    CASE("short", "-1 65535", "%hd %hu", 65535, 65535),
    CASE("char size", "-1 255", "%hhd %hhu", 255, 255),
    CASE("long", "-9223372036854775808 9223372036854775807", "%ld %ld", LONG_MIN, LONG_MAX),
    CASE("long unsigned", "18446744073709551615 ffffffffffffffff", "%lu %lx", ULONG_MAX,
         ULONG_MAX),
    CASE("long long like long", "-9223372036854775807", "%lld", -LONG_MAX),
    CASE("size", "5 items in list", "%zu items in %s", static_cast<size_t>(5), "list"),
    CASE("size extremes", "18446744073709551615 -3 ff", "%zu %zd %zx", SIZE_MAX,
         static_cast<ptrdiff_t>(-3), static_cast<size_t>(255)),
    CASE("intmax", "-9223372036854775808 18446744073709551615 then", "%jd %ju %s", INTMAX_MIN,
         UINTMAX_MAX, "then"),
    CASE("ptrdiff", "-7 0x10 ok", "%td %#tx %s", static_cast<ptrdiff_t>(-7),
         static_cast<ptrdiff_t>(16), "ok"),
    CASE("long double takes no argument", "f|f x", "%Lf|%5.1Lf %s", "x"),
    CASE("L on an integer reads a long", "-5000000000 x", "%Ld %s", -5000000000L, "x"),
    CASE("upper-case long conversions", "-5000000000 77 5000000000", "%D %O %U", -5000000000L,
         077L, 5000000000UL),
    CASE("float conversions print their letter", "f|f|e|g|A", "%f|%5.2f|%e|%g|%A"),
    CASE("unknown conversion", "q-n", "%q-%n"),
    CASE("no argument taken by unsupported", "f 7", "%f %d", 7),
    CASE("lone percent at end", "abc", "abc%"),
    CASE("percent with flags at end", "abc", "abc%-5"),
    CASE("large width", "                             x", "%30s", "x"),
};

TEST(PortableSnprintf, FormatsEveryCase) {
    for (const FormatCase &c : kCases) {
        // Neither a length nor the failure value -1 can be -2, so a length that was never set is
        // noticed.
        int length = -2;
        const std::string text = c.run(length);
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_EQ(length, static_cast<int>(strlen(c.expected))) << c.name;
    }
}

TEST(PortableSnprintf, PointerFollowsTheCLibrary) {
    int value = 0;
    char expected[64];
    // How %p prints an address or null is left to each C library, so the expected text is taken
    // from the library at run time.
    snprintf(expected, sizeof expected, "%p|%p", static_cast<void *>(&value), nullptr);
    char actual[128];
    EXPECT_EQ(portable_snprintf(actual, sizeof actual, "%p|%p", static_cast<void *>(&value),
                                nullptr),
              static_cast<int>(strlen(expected)));
    EXPECT_STREQ(actual, expected);
    // The width pads the library's text with spaces, on either side.
    char bare[32];
    const int bare_length = snprintf(bare, sizeof bare, "%p", static_cast<void *>(&value));
    portable_snprintf(actual, sizeof actual, "%40p|%-40p", static_cast<void *>(&value),
                      static_cast<void *>(&value));
    // The address text has to be shorter than 40 characters, or this count would go negative.
    const std::string fill(40 - bare_length, ' ');
    EXPECT_EQ(std::string(actual, 40), fill + bare);
    // The first field fills indexes 0 to 39 and the bar is at 40, so the second field starts at
    // 41.
    EXPECT_EQ(std::string(actual + 41), std::string(bare) + fill);
}

TEST(PortableSnprintf, TruncatesAndReportsTheFullLength) {
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    // A size of 4 leaves room for three characters and the terminator, while the result still
    // counts all six.
    EXPECT_EQ(portable_snprintf(buffer, 4, "%s", "abcdef"), 6);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');  // nothing stored past the bound

    // With size 0 nothing is stored, not even a terminator, so a null buffer is allowed and the
    // call only measures.
    EXPECT_EQ(portable_snprintf(nullptr, 0, "%s", "abcdef"), 6);
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(portable_snprintf(buffer, 0, "%s", "abcdef"), 6);
    EXPECT_EQ(buffer[0], '#');

    // A size of 1 has room for the terminator alone.
    EXPECT_EQ(portable_snprintf(buffer, 1, "%d", 12345), 5);
    EXPECT_STREQ(buffer, "");

    // Padding and zero fill are cut at the bound like any other output.
    memset(buffer, '#', sizeof buffer);
    // The full text is nine zeros and a 7; the five characters that fit are all zeros.
    EXPECT_EQ(portable_snprintf(buffer, 6, "%010d", 7), 10);
    EXPECT_STREQ(buffer, "00000");
    // The 7 with nine spaces makes ten and the bar eleven, but only the 7 and four spaces fit.
    EXPECT_EQ(portable_snprintf(buffer, 6, "%-10d|", 7), 11);
    EXPECT_STREQ(buffer, "7    ");
}

TEST(PortableSnprintf, NullFormatIsEmpty) {
    char buffer[4] = "xyz";
    // A null format still terminates the buffer, so the old "xyz" must be gone.
    EXPECT_EQ(portable_snprintf(buffer, sizeof buffer, nullptr), 0);
    EXPECT_STREQ(buffer, "");
}

// Turns a variadic call into a va_list so that portable_vsnprintf can be tested directly. The list
// is closed with va_end only after the call has finished with it.
int through_va_list(char *output, size_t size, const char *format_text, ...) {
    va_list args;
    va_start(args, format_text);
    const int length = portable_vsnprintf(output, size, format_text, args);
    va_end(args);
    return length;
}

TEST(PortableSnprintf, ListFormMatches) {
    char buffer[32];
    // The star takes 4 as the width before 12 is read as the value: "key=" is 4 characters, the
    // padded number 4 and the semicolon 1, which makes 9.
    EXPECT_EQ(through_va_list(buffer, sizeof buffer, "%s=%*d;", "key", 4, 12), 9);
    EXPECT_STREQ(buffer, "key=  12;");
}

TEST(PortableSnprintf, HugeWidthIsCountedNotStored) {
    char buffer[4];
    // The output is 99999 spaces and a 1. All of it is counted, but only three spaces are stored.
    EXPECT_EQ(portable_snprintf(buffer, sizeof buffer, "%100000d", 1), 100000);
    EXPECT_STREQ(buffer, "   ");
    // Past what an int can report: failure with EOVERFLOW, output still bounded.
    errno = 0;
    // The first conversion alone reaches INT_MAX; the single digit after it brings the total to
    // 2147483648, which an int cannot hold.
    EXPECT_EQ(portable_snprintf(buffer, sizeof buffer, "%2147483647d%d", 1, 2), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_STREQ(buffer, "   ");
}

// Integer and text conversions agree with the C library for random
// combinations of flags, width, precision and length modifier.
TEST(PortableSnprintf, AgreesWithTheCLibrary) {
    std::mt19937 random(7);
    // The moduli below are written as plain numbers, so they must follow the sizes of these
    // arrays: 12 flag sets, 13 conversions and 13 values.
    const char *flag_sets[] = {"", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#", "+ "};
    const char *conversions[] = {"d", "i", "u", "o", "x", "X", "ld", "lu", "lx", "hd", "hx", "c",
                                 "s"};
    const long values[] = {0, 1, -1, 7, -42, 255, 4096, INT_MAX, INT_MIN, LONG_MAX, LONG_MIN,
                           65535, -32768};
    for (int round = 0; round < 4000; ++round) {
        // The brackets make padding on either side visible in a failure message.
        std::string spec = "[%";
        spec += flag_sets[random() % 12];
        // Width and precision are each left out about half the time and otherwise run from 0 to
        // 24, so the longest result stays well within the 128-byte buffers.
        if (random() % 2) spec += std::to_string(random() % 25);
        if (random() % 2) spec += "." + std::to_string(random() % 25);
        const std::string conversion = conversions[random() % 13];
        spec += conversion + "]";
        const long value = values[random() % 13];
        char expected[128];
        char actual[128];
        int expected_length;
        int actual_length;
        // A variadic argument must have the type its conversion reads, so text, long and int each
        // get their own call.
        if (conversion == "s") {
            const char *text = value < 0 ? "negative" : "text";
            expected_length = snprintf(expected, sizeof expected, spec.c_str(), text);
            actual_length = portable_snprintf(actual, sizeof actual, spec.c_str(), text);
        } else if (conversion[0] == 'l') {
            expected_length = snprintf(expected, sizeof expected, spec.c_str(), value);
            actual_length = portable_snprintf(actual, sizeof actual, spec.c_str(), value);
        } else {
            // Narrowing adds further cases: LONG_MAX becomes -1 and LONG_MIN becomes 0.
            const int narrow = static_cast<int>(value);
            expected_length = snprintf(expected, sizeof expected, spec.c_str(), narrow);
            actual_length = portable_snprintf(actual, sizeof actual, spec.c_str(), narrow);
        }
        ASSERT_STREQ(actual, expected) << spec << " with " << value;
        // Needed beside the text check: %c with the value 0 stores a NUL, where the string
        // comparison stops, and only the length covers what follows.
        ASSERT_EQ(actual_length, expected_length) << spec << " with " << value;
    }
}

TEST(TesroAsprintf, AllocatesTheFormattedText) {
    // The starting value is not a usable address, so the call must set the pointer without reading
    // or freeing what it held.
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(tesro_asprintf(&text, "%s-%d", "a", 7), 3);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a-7");
    free(text);

    // Both passes read the same arguments: a long text gives the same result.
    const std::string long_text(1000, 'z');
    // 1000 letters, the padded number's 5, "end" with 3 and four bracket and bar characters make
    // 1012.
    EXPECT_EQ(tesro_asprintf(&text, "[%s|%5d|%s]", long_text.c_str(), 42, "end"), 1012);
    EXPECT_EQ(std::string(text), "[" + long_text + "|   42|end]");
    free(text);

    // An empty result is still an allocated string that the caller must free, not a null pointer.
    EXPECT_EQ(tesro_asprintf(&text, "%s", ""), 0);
    EXPECT_STREQ(text, "");
    free(text);
}

TEST(TesroAsprintf, RefusesWhatItCannotHold) {
    EXPECT_EQ(tesro_asprintf(nullptr, "x"), -1);
    // Starts as non-null so that the last check proves the failing call cleared it; the format
    // overflows an int by one character.
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(tesro_asprintf(&text, "%2147483647d%d", 1, 2), -1);
    EXPECT_EQ(text, nullptr);
}

}  // namespace
