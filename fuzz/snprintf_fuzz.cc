// The bounded formatter against the C library: one conversion directive
// built from fuzz bytes (flags, width, precision, each possibly taken from an
// argument with "*", length modifier, conversion), literal text around it and
// an output size. Wherever the C standard defines the result, the output and
// the returned length must equal the C library's; conversions the formatter
// does not support must print just their letter. Arguments always match the
// directive, so no call reads an argument that was not passed.
#include <climits>

#include "fuzz_support.h"

// The formats here are built at run time on purpose.
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace fuzz_snprintf {

using namespace tesro_fuzz;

struct Argument {
    enum Kind { Int, Long, Unsigned, UnsignedLong, Text, Pointer } kind;
    long number = 0;
    const char *text = nullptr;
};

// Calls `print` with exactly the listed arguments (at most three).
template <typename Print, typename... Values>
int with_arguments(Print &&print, const std::vector<Argument> &arguments, size_t next,
                   Values... values) {
    if constexpr (sizeof...(Values) >= 3) {
        return print(values...);
    } else {
        if (next == arguments.size()) return print(values...);
        const Argument &a = arguments[next];
        switch (a.kind) {
            case Argument::Int:
                return with_arguments(print, arguments, next + 1, values..., static_cast<int>(a.number));
            case Argument::Long:
                return with_arguments(print, arguments, next + 1, values..., a.number);
            case Argument::Unsigned:
                return with_arguments(print, arguments, next + 1, values...,
                                      static_cast<unsigned>(a.number));
            case Argument::UnsignedLong:
                return with_arguments(print, arguments, next + 1, values...,
                                      static_cast<unsigned long>(a.number));
            case Argument::Text:
                return with_arguments(print, arguments, next + 1, values..., a.text);
            case Argument::Pointer:
                return with_arguments(print, arguments, next + 1, values...,
                                      reinterpret_cast<void *>(a.number));
        }
        return 0;
    }
}

long read_long(ByteReader &in) {
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits = (bits << 8) | in.byte();
    switch (in.pick(4)) {
        case 0: return static_cast<long>(bits % 200) - 100;
        case 1: return LONG_MIN + static_cast<long>(bits % 3);
        case 2: return LONG_MAX - static_cast<long>(bits % 3);
        default: return static_cast<long>(bits);
    }
}

// A "*" argument: small enough that the output stays small.
int read_star(ByteReader &in) { return static_cast<int>(in.integer() % 600); }

struct Case {
    std::string ours;    // the format given to portable_snprintf
    std::string theirs;  // the same for the C library ("" when not comparable)
    std::string expected_unsupported;  // output for an unsupported conversion
    bool supported = true;
    bool null_text = false;
    std::vector<Argument> arguments;
};

Case read_case(ByteReader &in, const std::string &text_argument) {
    static const char kConversions[] = "diouxXcspDOU%feEgGaAnqZ";
    Case c;
    char conversion = kConversions[in.pick(sizeof kConversions - 1)];
    bool integer = std::strchr("diouxXDOU", conversion) != nullptr;
    bool is_signed = conversion == 'd' || conversion == 'i' || conversion == 'D';
    c.supported = std::strchr("diouxXcspDOU%", conversion) != nullptr;

    // Flags the C standard defines for this conversion.
    std::string flags;
    uint8_t flag_bits = in.byte();
    if (flag_bits & 1) flags += '-';
    if ((flag_bits & 2) && (is_signed || !c.supported)) flags += '+';
    if ((flag_bits & 4) && (is_signed || !c.supported)) flags += ' ';
    if ((flag_bits & 8) && (std::strchr("oxX", conversion) || !c.supported)) flags += '#';
    if ((flag_bits & 16) && (integer || !c.supported)) flags += '0';
    if ((flag_bits & 32) && (integer || !c.supported)) flags += '\'';

    std::vector<Argument> stars;
    std::string width;
    switch (in.pick(3)) {
        case 1: width = std::to_string(in.pick(120)); break;
        case 2:
            width = "*";
            stars.push_back({Argument::Int, read_star(in)});
            break;
    }
    std::string precision;
    bool precision_allowed = conversion != 'c' && conversion != 'p' && conversion != '%';
    switch (precision_allowed || !c.supported ? in.pick(4) : 0) {
        case 1: precision = "."; break;
        case 2: precision = "." + std::to_string(in.pick(120)); break;
        case 3:
            precision = ".*";
            stars.push_back({Argument::Int, read_star(in)});
            break;
    }
    std::string length;
    if (integer && conversion != 'D' && conversion != 'O' && conversion != 'U') {
        static const char *kLengths[] = {"", "h", "l", "ll"};
        length = kLengths[in.pick(4)];
    }
    if (conversion == '%') {  // nothing but "%%" has a defined meaning
        flags.clear(), width.clear(), precision.clear(), stars.clear();
    }

    std::string directive = "%" + flags + width + precision;
    c.ours = directive + length + conversion;
    // The C library knows neither "ll" as "l" nor D, O and U: give it the
    // long forms the formatter treats them as.
    std::string their_length = length == "ll" ? "l" : length;
    char their_conversion = conversion;
    if (conversion == 'D' || conversion == 'O' || conversion == 'U') {
        their_length = "l";
        their_conversion = static_cast<char>(conversion - 'A' + 'a');
        if (conversion == 'D') their_conversion = 'd';
    }
    c.theirs = directive + their_length + their_conversion;
    c.expected_unsupported = std::string(1, conversion);

    // An unsupported conversion takes no argument of its own; the "*" ones
    // are passed anyway, so a formatter that reads them reads what is there.
    c.arguments = stars;
    if (!c.supported) return c;
    bool as_long = their_length == "l";
    long value = read_long(in);
    if (conversion == 's') {
        // A null text prints as the empty text (the C library would print
        // "(null)"): the comparison gives the C library an empty text.
        c.null_text = in.pick(8) == 0;
        c.arguments.push_back({Argument::Text, 0, c.null_text ? nullptr : text_argument.c_str()});
    } else if (conversion == 'p') {
        c.arguments.push_back({Argument::Pointer, value});
    } else if (conversion == 'c') {
        c.arguments.push_back({Argument::Int, value});
    } else if (integer) {
        Argument::Kind kind = is_signed ? (as_long ? Argument::Long : Argument::Int)
                                        : (as_long ? Argument::UnsignedLong : Argument::Unsigned);
        c.arguments.push_back({kind, value});
    }
    return c;
}

}  // namespace fuzz_snprintf

TESRO_FUZZ_ENTRY(snprintf) {
    using namespace tesro_fuzz;
    using namespace fuzz_snprintf;
    ByteReader in(data, size);
    std::string before = in.text(20).c_str();
    std::string after = in.text(20).c_str();
    // Literal text may not hold conversions of its own.
    for (std::string *literal : {&before, &after})
        for (char &byte : *literal)
            if (byte == '%') byte = '=';
    std::string text_argument = in.text(150).c_str();
    size_t output_size = in.pick(4) == 0 ? 0 : in.pick(256);
    Case c = read_case(in, text_argument);

    std::string ours_format = before + c.ours + after;
    std::vector<char> ours(output_size + 1, '\x7f');
    int ours_length = with_arguments(
        [&](auto... values) {
            return portable_snprintf(output_size == 0 ? nullptr : ours.data(), output_size,
                                     ours_format.c_str(), values...);
        },
        c.arguments, 0);
    FUZZ_CHECK(ours[output_size] == '\x7f');  // nothing written past the size

    std::string expected;
    if (c.supported) {
        if (c.null_text) c.arguments.back().text = "";
        std::string theirs_format = before + c.theirs + after;
        int theirs_length = with_arguments(
            [&](auto... values) { return std::snprintf(nullptr, 0, theirs_format.c_str(), values...); },
            c.arguments, 0);
        if (!FUZZ_CHECK(theirs_length >= 0)) return 0;
        std::vector<char> full(static_cast<size_t>(theirs_length) + 1);
        with_arguments(
            [&](auto... values) {
                return std::snprintf(full.data(), full.size(), theirs_format.c_str(), values...);
            },
            c.arguments, 0);
        expected.assign(full.data(), static_cast<size_t>(theirs_length));
    } else {
        expected = before + c.expected_unsupported + after;
    }

    FUZZ_CHECK(ours_length == static_cast<int>(expected.size()));
    if (output_size > 0) {
        size_t stored = std::min(expected.size(), output_size - 1);
        FUZZ_CHECK(std::memcmp(ours.data(), expected.data(), stored) == 0);
        FUZZ_CHECK(ours[stored] == '\0');
    }
    return 0;
}
