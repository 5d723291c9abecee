// UTF-8, in one place. Two views of a text are used:
//
// * Stepping, which cuts any byte string into characters and never fails: a
//   lead byte of 0xC0 or above takes every continuation byte (10xxxxxx) that
//   directly follows it; any other byte is a character of its own. SQLite
//   reads text the same way, so what the library counts and cuts agrees with
//   what its queries compare.
// * Validation: well-formed UTF-8 as Unicode defines it (no overlong forms,
//   no surrogates, nothing above U+10FFFF).
//
// The stepping functions are inline: the tokenizer and the trie call them for
// every character they look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tesro::utf8 {

inline bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
inline bool is_lead(unsigned char byte) { return byte >= 0xC0; }

// Bytes of the character starting at `text`, which is not the terminator.
inline size_t sequence_length(const char *text) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t length = 1;
    if (is_lead(bytes[0])) {
        while (is_continuation(bytes[length])) ++length;
    }
    return length;
}

// Past the character starting at `text`, which is not the terminator.
inline const char *next(const char *text) { return text + sequence_length(text); }

// Start of the last character of the first `size` bytes of `text` (size > 0).
// A run of continuation bytes belongs to the lead byte before it; without
// one, each of those bytes is a character of its own.
inline size_t last_start(const char *text, size_t size) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t last = size - 1;
    size_t start = last;
    while (start > 0 && is_continuation(bytes[start])) --start;
    return start != last && is_lead(bytes[start]) ? start : last;
}

// Whether a character starts at `offset` of `text` (offset 0 and the
// terminator count as boundaries): false only inside the continuation bytes a
// lead byte takes.
inline bool is_boundary(const char *text, size_t offset) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    if (offset == 0 || !is_continuation(bytes[offset])) return true;
    size_t back = offset;
    while (back > 0 && is_continuation(bytes[back])) --back;
    return !is_lead(bytes[back]);
}

// Decodes the character at `cursor` (not the terminator) and steps past it,
// as SQLite does: a byte below 0xC0 stands for itself; a lead byte takes its
// continuation bytes, and a malformed or overlong result reads as U+FFFD.
inline uint32_t decode(const unsigned char *&cursor) {
    // The payload bits of each lead byte 0xC0..0xFF.
    static constexpr unsigned char kLeadBits[64] = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
    };
    uint32_t c = *cursor++;
    if (is_lead(static_cast<unsigned char>(c))) {
        c = kLeadBits[c - 0xC0];
        while (is_continuation(*cursor)) c = (c << 6) + (0x3F & *cursor++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    }
    return c;
}

// The UTF-8 form of a code point below U+10000 (every letter of the scripts
// the renderers write).
inline std::string encode(uint32_t code_point) {
    if (code_point < 0x80) return std::string(1, static_cast<char>(code_point));
    if (code_point < 0x800)
        return {static_cast<char>(0xC0 | (code_point >> 6)), static_cast<char>(0x80 | (code_point & 0x3F))};
    return {static_cast<char>(0xE0 | (code_point >> 12)), static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
            static_cast<char>(0x80 | (code_point & 0x3F))};
}

// Characters of a NUL-terminated text, by the stepping rule.
size_t count(const char *text);

// Length of the well-formed sequence starting at `text`, or 0 when none
// starts there (the terminator included: it ends the test).
size_t valid_sequence_length(const unsigned char *text);

// Whether a NUL-terminated text is well-formed UTF-8 throughout.
bool is_valid(const char *text);

}  // namespace tesro::utf8
