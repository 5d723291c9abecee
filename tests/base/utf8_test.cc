#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace utf8 = tesro::utf8;

// The characters of a text by the stepping rule.
std::vector<std::string> steps(const std::string &text) {
    std::vector<std::string> out;
    for (const char *cursor = text.c_str(); *cursor != '\0';) {
        const char *end = utf8::next(cursor);
        out.emplace_back(cursor, end);
        cursor = end;
    }
    return out;
}

using Pieces = std::vector<std::string>;

TEST(Utf8Stepping, CutsAnyBytesTheSameWayForwardAndBack) {
    struct Case {
        std::string text;
        Pieces characters;
    };
    const Case cases[] = {
        {"ab", {"a", "b"}},
        {"\xE0\xB4\x95\xE0\xB5\x8D", {"\xE0\xB4\x95", "\xE0\xB5\x8D"}},  // two Malayalam signs
        {"\xF0\x9F\x98\x80x", {"\xF0\x9F\x98\x80", "x"}},
        // A lead takes every continuation byte after it, however many.
        {"\xC3\x80\x80\x80z", {"\xC3\x80\x80\x80", "z"}},
        // Continuation bytes without a lead stand alone, as does a lead
        // without continuations.
        {"a\x80\x81", {"a", "\x80", "\x81"}},
        {"\xE0" "a", {"\xE0", "a"}},
        {"\xFF\xFE", {"\xFF", "\xFE"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(steps(c.text), c.characters);
        EXPECT_EQ(utf8::count(c.text.c_str()), c.characters.size());
        // Walking back from the end finds the same starts.
        Pieces backwards;
        for (size_t end = c.text.size(); end > 0;) {
            size_t start = utf8::last_start(c.text.c_str(), end);
            backwards.insert(backwards.begin(), c.text.substr(start, end - start));
            end = start;
        }
        EXPECT_EQ(backwards, c.characters);
        // Boundaries are exactly where the characters start.
        size_t offset = 0;
        std::vector<bool> expected(c.text.size() + 1, false), found;
        for (const std::string &piece : c.characters) {
            expected[offset] = true;
            offset += piece.size();
        }
        expected[offset] = true;
        for (size_t i = 0; i <= c.text.size(); ++i) found.push_back(utf8::is_boundary(c.text.c_str(), i));
        EXPECT_EQ(found, expected);
    }
    EXPECT_EQ(utf8::count(""), 0u);
}

TEST(Utf8Decode, ReadsAsSqliteDoes) {
    struct Case {
        std::string text;
        std::vector<uint32_t> code_points;
    };
    const Case cases[] = {
        {"A\xE0\xB4\x85", {'A', 0x0D05}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"\xC0\x81", {0xFFFD}},            // overlong
        {"\xED\xA0\x80", {0xFFFD}},        // a surrogate
        {"\xEF\xBF\xBE", {0xFFFD}},        // a noncharacter
        {"\x80" "b", {0x80, 'b'}},         // a stray continuation stands for itself
        {"\xE0\xB4" "c", {0xFFFD, 'c'}},  // cut short
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::vector<uint32_t> decoded;
        const auto *cursor = reinterpret_cast<const unsigned char *>(c.text.c_str());
        while (*cursor != 0) decoded.push_back(utf8::decode(cursor));
        EXPECT_EQ(decoded, c.code_points);
    }
}

TEST(Utf8Validation, AcceptsOnlyWellFormedSequences) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain \t\x7F", true},
        {"\xE0\xB4\x95\xE2\x80\x8D", true},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
        {"\xC0\xAF", false},          // overlong slash
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},      // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},              // continuation without a lead
        {"\xE0\xB4", false},          // cut short by the end
        {"\xE0\xB4" "a", false},
        {"\xFF", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(utf8::is_valid(c.text.c_str()), c.valid);
    }
    const auto *terminator = reinterpret_cast<const unsigned char *>("");
    EXPECT_EQ(utf8::valid_sequence_length(terminator), 0u);
    const auto *three = reinterpret_cast<const unsigned char *>("\xE0\xB4\x95z");
    EXPECT_EQ(utf8::valid_sequence_length(three), 3u);
}

}  // namespace
