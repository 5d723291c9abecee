// The string buffer's own formatter (strbuf_addf / strbuf_addfln, both over
// strbuf_addvf) with a fuzzed format. The arguments are always the ones the
// format asks for: the first four argument-taking conversions get an argument
// of their type, and the format is cut before a fifth, so the fuzzer can never
// make the formatter read an argument that was not passed. The result is
// compared with the formatting rules applied by hand; text helpers built on
// the same buffer (replace, character split, last character) are checked
// against plain std::string models.
#include "fuzz_support.h"

namespace fuzz_strbuf_format {

using namespace tesro_fuzz;

constexpr size_t kMaxArguments = 4;

struct Argument {
    char conversion;  // c, d, f or s
    int number = 0;
    double real = 0;
    std::string text;
};

// Calls strbuf_addf (or strbuf_addfln) with exactly the arguments listed.
template <typename... Values>
int add_formatted(strbuf *buffer, bool line, const char *format,
                  const std::vector<Argument> &arguments, size_t next, Values... values) {
    if constexpr (sizeof...(Values) >= kMaxArguments) {
        return line ? strbuf_addfln(buffer, format, values...) : strbuf_addf(buffer, format, values...);
    } else {
        if (next == arguments.size()) {
            return line ? strbuf_addfln(buffer, format, values...)
                        : strbuf_addf(buffer, format, values...);
        }
        const Argument &argument = arguments[next];
        switch (argument.conversion) {
            case 'f':
                return add_formatted(buffer, line, format, arguments, next + 1, values..., argument.real);
            case 's':
                return add_formatted(buffer, line, format, arguments, next + 1, values...,
                                     argument.text.c_str());
            default:
                return add_formatted(buffer, line, format, arguments, next + 1, values..., argument.number);
        }
    }
}

std::string printed(const char *conversion, double value) {
    char scratch[512];
    int written = std::snprintf(scratch, sizeof scratch, conversion, value);
    return std::string(scratch, static_cast<size_t>(written));
}

// Reads the format and its arguments, and what the formatter must append.
void read_case(ByteReader &in, std::string &format, std::vector<Argument> &arguments,
               std::string &expected) {
    std::string raw = in.text(200);
    raw = raw.c_str();  // the formatter sees a C string
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            format += raw[i];
            expected += raw[i];
            continue;
        }
        if (i + 1 == raw.size()) {  // a trailing '%' ends the formatting
            format += '%';
            break;
        }
        char conversion = raw[i + 1];
        bool takes_argument = conversion == 'c' || conversion == 'd' || conversion == 'f' ||
                              conversion == 's';
        if (takes_argument && arguments.size() == kMaxArguments) break;
        format += '%';
        format += conversion;
        ++i;
        if (conversion == '%') expected += '%';
        if (!takes_argument) continue;
        Argument argument;
        argument.conversion = conversion;
        switch (conversion) {
            case 'c':
                argument.number = in.integer();
                expected += static_cast<char>(argument.number);
                break;
            case 'd':
                argument.number = in.integer();
                expected += std::to_string(argument.number);
                break;
            case 'f': {
                uint64_t bits = 0;
                for (int b = 0; b < 8; ++b) bits = (bits << 8) | in.byte();
                std::memcpy(&argument.real, &bits, sizeof bits);
                expected += printed("%f", argument.real);
                break;
            }
            case 's':
                argument.text = in.text(300).c_str();
                expected += argument.text;
                break;
        }
        arguments.push_back(argument);
    }
}

// Non-overlapping, left to right.
std::string replaced(const std::string &text, const std::string &pattern, const std::string &with) {
    std::string out;
    size_t position = 0;
    for (size_t found; (found = text.find(pattern, position)) != std::string::npos;) {
        out += text.substr(position, found - position) + with;
        position = found + pattern.size();
    }
    return out + text.substr(position);
}

void check_text_helpers(const std::string &text, const std::string &pattern,
                        const std::string &replacement) {
    strbuf *buffer = strbuf_create_from(text.c_str());
    varray *chars = strbuf_chars(buffer);
    std::string joined;
    for (int i = 0; i < varray_length(chars); ++i)
        joined += static_cast<const char *>(varray_get(chars, i));
    FUZZ_CHECK(joined == text);
    FUZZ_CHECK(varray_length(chars) == utf8_length(text.c_str()));
    char *last = strbuf_get_last_unicode_char(buffer);
    if (text.empty()) {
        FUZZ_CHECK(last == nullptr);
    } else if (FUZZ_CHECK(last != nullptr && varray_length(chars) > 0)) {
        FUZZ_CHECK(std::string(last) ==
                   static_cast<const char *>(varray_get(chars, varray_length(chars) - 1)));
    }
    std::free(last);
    varray_free(chars, std::free);

    int changed = strbuf_replace(buffer, pattern.c_str(), replacement.c_str());
    bool occurs = !pattern.empty() && text.find(pattern) != std::string::npos;
    FUZZ_CHECK(changed == (occurs ? 1 : 0));
    std::string after = occurs ? replaced(text, pattern, replacement) : text;
    FUZZ_CHECK(std::string(strbuf_to_s(buffer)) == after && buffer->size == after.size());
    strbuf_destroy(buffer);
}

}  // namespace fuzz_strbuf_format

TESRO_FUZZ_ENTRY(strbuf_format) {
    using namespace tesro_fuzz;
    using namespace fuzz_strbuf_format;
    ByteReader in(data, size);
    uint8_t mode = in.byte();
    bool line = mode & 1;
    std::string prefix = in.text(40).c_str();

    std::string format, expected;
    std::vector<Argument> arguments;
    read_case(in, format, arguments, expected);
    if (line) expected += '\n';

    strbuf *buffer = strbuf_init(1 + (mode >> 1) % 16);
    strbuf_add(buffer, prefix.c_str());
    int result = add_formatted(buffer, line, format.c_str(), arguments, 0);
    FUZZ_CHECK(result == 1);
    std::string got(buffer->data, buffer->size);
    FUZZ_CHECK(got == prefix + expected);
    FUZZ_CHECK(buffer->size < buffer->capacity && buffer->data[buffer->size] == '\0');
    strbuf_destroy(buffer);

    std::string pattern = in.text(8).c_str();
    std::string replacement = in.text(16).c_str();
    check_text_helpers(std::string(got.c_str()), pattern, replacement);
    return 0;
}
