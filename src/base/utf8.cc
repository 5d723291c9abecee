#include "base/utf8.h"

namespace tesro::utf8 {

namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

}  // namespace

size_t count(const char *text) {
    size_t characters = 0;
    while (*text != '\0') {
        text = next(text);
        ++characters;
    }
    return characters;
}

size_t valid_sequence_length(const unsigned char *text) {
    unsigned char lead = text[0];
    if (lead == 0) return 0;
    if (lead < 0x80) return 1;
    // The second byte's range depends on the lead (Unicode's table of
    // well-formed sequences); the later ones are plain continuation bytes.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    size_t length = 0;
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        second_low = 0xA0;
    } else if (in_range(lead, 0xE1, 0xEC) || lead == 0xEE || lead == 0xEF) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3;
        second_high = 0x9F;
    } else if (lead == 0xF0) {
        length = 4;
        second_low = 0x90;
    } else if (in_range(lead, 0xF1, 0xF3)) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        second_high = 0x8F;
    } else {
        return 0;
    }
    // Tested one byte after the other, so a terminator ends the test.
    if (!in_range(text[1], second_low, second_high)) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!in_range(text[i], 0x80, 0xBF)) return 0;
    }
    return length;
}

bool is_valid(const char *text) {
    const auto *cursor = reinterpret_cast<const unsigned char *>(text);
    while (*cursor != '\0') {
        size_t length = valid_sequence_length(cursor);
        if (length == 0) return false;
        cursor += length;
    }
    return true;
}

}  // namespace tesro::utf8
