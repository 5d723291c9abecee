// Bounded formatted printing with the C snprintf contract, parsed and
// rendered here so it behaves the same on every platform. Only the text of
// "%p" is borrowed from the C library. Floating-point conversions and %n are
// deliberately unsupported: they print their conversion letter and take no
// argument.

// The pass-length check in tesro_asprintf guards this file's own logic.
#undef NDEBUG
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tesro/format.h"

namespace {

// Collects the complete output while storing only what fits, leaving room
// for the terminator.
class Output {
public:
    Output(char *area, size_t size) : area_(area), size_(area == nullptr ? 0 : size) {}

    void put(char c) { put(&c, 1); }

    void put(const char *bytes, size_t count) {
        const size_t stored = storable(count);
        if (stored > 0) memcpy(area_ + length_, bytes, stored);
        length_ += count;
    }

    void repeat(char c, size_t count) {
        const size_t stored = storable(count);
        if (stored > 0) memset(area_ + length_, c, stored);
        length_ += count;
    }

    void terminate() {
        if (size_ > 0) area_[length_ < size_ ? length_ : size_ - 1] = '\0';
    }

    size_t length() const { return length_; }

private:
    size_t storable(size_t count) const {
        if (size_ == 0 || length_ >= size_ - 1) return 0;
        const size_t room = size_ - 1 - length_;
        return count < room ? count : room;
    }

    char *area_;
    size_t size_;
    size_t length_ = 0;
};

// Owns a copy of the caller's argument list so that conversions can read it
// from helper functions portably.
class Arguments {
public:
    explicit Arguments(va_list args) { va_copy(list_, args); }
    ~Arguments() { va_end(list_); }
    Arguments(const Arguments &) = delete;
    Arguments &operator=(const Arguments &) = delete;

    int next_int() { return va_arg(list_, int); }
    unsigned int next_unsigned() { return va_arg(list_, unsigned int); }
    long next_long() { return va_arg(list_, long); }
    unsigned long next_unsigned_long() { return va_arg(list_, unsigned long); }
    size_t next_size() { return va_arg(list_, size_t); }
    // The signed type of size_t's width, as "%zd" takes it.
    ptrdiff_t next_signed_size() { return va_arg(list_, ptrdiff_t); }
    intmax_t next_intmax() { return va_arg(list_, intmax_t); }
    uintmax_t next_uintmax() { return va_arg(list_, uintmax_t); }
    ptrdiff_t next_ptrdiff() { return va_arg(list_, ptrdiff_t); }
    const char *next_text() { return va_arg(list_, const char *); }
    void *next_pointer() { return va_arg(list_, void *); }

private:
    va_list list_;
};

// "ll" and "L" read a long like "l" (there is no long long support; "L"
// otherwise only qualifies the floating-point conversions, which take no
// argument). "z", "j" and "t" read size_t, intmax_t and ptrdiff_t.
enum class Length { plain, char_size, short_size, long_size, size_size, intmax_size, ptrdiff_size };

struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    size_t width = 0;
    long precision = -1;  // -1: none given
    Length length = Length::plain;
    char conversion = '\0';
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits, saturating far above any sensible width.
size_t read_number(const char *&cursor) {
    size_t value = 0;
    for (; is_digit(*cursor); ++cursor) {
        if (value < INT_MAX) value = value * 10 + static_cast<size_t>(*cursor - '0');
    }
    return value < INT_MAX ? value : INT_MAX;
}

void read_flags(const char *&cursor, Directive &directive) {
    for (;; ++cursor) {
        switch (*cursor) {
            case '-': directive.left = true; break;
            case '+': directive.plus = true; break;
            case ' ': directive.space = true; break;
            case '#': directive.alternate = true; break;
            case '0': directive.zero = true; break;
            case '\'': break;  // grouping is accepted and ignored
            default: return;
        }
    }
}

void read_width(const char *&cursor, Directive &directive, Arguments &args) {
    if (*cursor != '*') {
        directive.width = read_number(cursor);
        return;
    }
    ++cursor;
    const long width = args.next_int();
    if (width < 0) directive.left = true;
    directive.width = static_cast<size_t>(width < 0 ? -width : width);
}

void read_precision(const char *&cursor, Directive &directive, Arguments &args) {
    if (*cursor != '.') return;
    ++cursor;
    if (*cursor == '*') {
        ++cursor;
        const int precision = args.next_int();
        directive.precision = precision < 0 ? -1 : precision;
    } else {
        directive.precision = static_cast<long>(read_number(cursor));
    }
}

void read_length(const char *&cursor, Directive &directive) {
    if (*cursor == 'h') {
        ++cursor;
        directive.length = Length::short_size;
        if (*cursor == 'h') {
            ++cursor;
            directive.length = Length::char_size;
        }
    } else if (*cursor == 'l') {
        ++cursor;
        directive.length = Length::long_size;
        if (*cursor == 'l') ++cursor;  // no long long: the same as "l"
    } else if (*cursor == 'L') {
        ++cursor;
        directive.length = Length::long_size;
    } else if (*cursor == 'z') {
        ++cursor;
        directive.length = Length::size_size;
    } else if (*cursor == 'j') {
        ++cursor;
        directive.length = Length::intmax_size;
    } else if (*cursor == 't') {
        ++cursor;
        directive.length = Length::ptrdiff_size;
    }
}

// Writes `body` of `count` bytes, filled with spaces to the width.
void emit_padded(Output &out, const Directive &directive, const char *body, size_t count) {
    const size_t fill = directive.width > count ? directive.width - count : 0;
    if (!directive.left) out.repeat(' ', fill);
    out.put(body, count);
    if (directive.left) out.repeat(' ', fill);
}

// Digits of `magnitude` in `base`, most significant first; returns the count.
size_t to_digits(uintmax_t magnitude, unsigned base, bool upper, char *digits) {
    const char *alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[sizeof(uintmax_t) * CHAR_BIT];
    size_t count = 0;
    do {
        reversed[count++] = alphabet[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    for (size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    return count;
}

// Sign or prefix, zeros for the precision (or the zero flag), then digits,
// with the space fill of the width on the justified side.
void emit_integer(Output &out, const Directive &directive, uintmax_t magnitude,
                  bool negative, bool is_signed, unsigned base, bool upper) {
    char digits[sizeof(uintmax_t) * CHAR_BIT];
    size_t digit_count = 0;
    if (!(directive.precision == 0 && magnitude == 0)) {
        digit_count = to_digits(magnitude, base, upper, digits);
    }

    char prefix[2];
    size_t prefix_length = 0;
    if (is_signed) {
        if (negative) prefix[prefix_length++] = '-';
        else if (directive.plus) prefix[prefix_length++] = '+';
        else if (directive.space) prefix[prefix_length++] = ' ';
    } else if (directive.alternate && base == 16 && magnitude != 0) {
        prefix[prefix_length++] = '0';
        prefix[prefix_length++] = upper ? 'X' : 'x';
    }

    const size_t precision = directive.precision < 0 ? 0 : static_cast<size_t>(directive.precision);
    size_t zeros = precision > digit_count ? precision - digit_count : 0;
    // "#o" makes sure the first digit printed is a zero.
    if (directive.alternate && base == 8 && zeros == 0 && (digit_count == 0 || digits[0] != '0')) {
        zeros = 1;
    }
    const size_t body = prefix_length + zeros + digit_count;
    size_t fill = directive.width > body ? directive.width - body : 0;
    if (directive.zero && !directive.left && directive.precision < 0) {
        zeros += fill;
        fill = 0;
    }

    if (!directive.left) out.repeat(' ', fill);
    out.put(prefix, prefix_length);
    out.repeat('0', zeros);
    out.put(digits, digit_count);
    if (directive.left) out.repeat(' ', fill);
}

void emit_signed(Output &out, const Directive &directive, Arguments &args) {
    intmax_t value;
    switch (directive.length) {
        case Length::long_size: value = args.next_long(); break;
        case Length::size_size: value = args.next_signed_size(); break;
        case Length::intmax_size: value = args.next_intmax(); break;
        case Length::ptrdiff_size: value = args.next_ptrdiff(); break;
        case Length::short_size: value = static_cast<short>(args.next_int()); break;
        case Length::char_size: value = static_cast<signed char>(args.next_int()); break;
        default: value = args.next_int(); break;
    }
    const bool negative = value < 0;
    // Negate in unsigned arithmetic so that the most negative value is
    // representable.
    const uintmax_t magnitude =
        negative ? uintmax_t{0} - static_cast<uintmax_t>(value) : static_cast<uintmax_t>(value);
    emit_integer(out, directive, magnitude, negative, true, 10, false);
}

void emit_unsigned(Output &out, const Directive &directive, Arguments &args, unsigned base,
                   bool upper) {
    uintmax_t value;
    switch (directive.length) {
        case Length::long_size: value = args.next_unsigned_long(); break;
        case Length::size_size: value = args.next_size(); break;
        case Length::intmax_size: value = args.next_uintmax(); break;
        // The unsigned type of ptrdiff_t's width, as "%tu" takes it.
        case Length::ptrdiff_size: value = static_cast<size_t>(args.next_ptrdiff()); break;
        case Length::short_size: value = static_cast<unsigned short>(args.next_unsigned()); break;
        case Length::char_size: value = static_cast<unsigned char>(args.next_unsigned()); break;
        default: value = args.next_unsigned(); break;
    }
    emit_integer(out, directive, value, false, false, base, upper);
}

void emit_text(Output &out, const Directive &directive, const char *text) {
    if (text == nullptr) text = "";
    const size_t count = directive.precision < 0 ? strlen(text)
                                            : strnlen(text, static_cast<size_t>(directive.precision));
    emit_padded(out, directive, text, count);
}

void emit_pointer(Output &out, const Directive &directive, void *pointer) {
    char text[64];
    const int count = snprintf(text, sizeof text, "%p", pointer);
    emit_padded(out, directive, text, count < 0 ? 0 : static_cast<size_t>(count));
}

void emit_conversion(Output &out, Directive directive, Arguments &args) {
    switch (directive.conversion) {
        case 'D': case 'O': case 'U':
            directive.length = Length::long_size;
            break;
        default:
            break;
    }
    switch (directive.conversion) {
        case 'd': case 'i': case 'D': emit_signed(out, directive, args); break;
        case 'u': case 'U': emit_unsigned(out, directive, args, 10, false); break;
        case 'o': case 'O': emit_unsigned(out, directive, args, 8, false); break;
        case 'x': emit_unsigned(out, directive, args, 16, false); break;
        case 'X': emit_unsigned(out, directive, args, 16, true); break;
        case 'c': {
            const char c = static_cast<char>(args.next_int());
            emit_padded(out, directive, &c, 1);
            break;
        }
        case 's': emit_text(out, directive, args.next_text()); break;
        case 'p': emit_pointer(out, directive, args.next_pointer()); break;
        default:
            // "%%" and every unsupported conversion: the character alone.
            out.put(directive.conversion);
            break;
    }
}

void format_into(Output &out, const char *format, Arguments &args) {
    const char *cursor = format;
    while (*cursor != '\0') {
        const char *literal_end = cursor + strcspn(cursor, "%");
        out.put(cursor, static_cast<size_t>(literal_end - cursor));
        cursor = literal_end;
        if (*cursor == '\0') break;
        ++cursor;

        Directive directive;
        read_flags(cursor, directive);
        read_width(cursor, directive, args);
        read_precision(cursor, directive, args);
        read_length(cursor, directive);
        if (*cursor == '\0') break;  // a trailing lone '%' ends the output
        directive.conversion = *cursor++;
        emit_conversion(out, directive, args);
    }
}

}  // namespace

int portable_vsnprintf(char *output, size_t size, const char *format, va_list args) {
    Output out(output, size);
    if (format != nullptr) {
        Arguments arguments(args);
        format_into(out, format, arguments);
    }
    out.terminate();
    if (out.length() > static_cast<size_t>(INT_MAX)) {
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<int>(out.length());
}

int portable_snprintf(char *output, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int length = portable_vsnprintf(output, size, format, args);
    va_end(args);
    return length;
}

int tesro_asprintf(char **output, const char *format, ...) {
    if (output == nullptr) {
        errno = EINVAL;
        return -1;
    }
    *output = nullptr;

    va_list args;
    va_start(args, format);
    va_list measuring;
    va_copy(measuring, args);
    const int str_l = portable_vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (str_l < 0) {  // longer than an int can report; errno is set
        va_end(args);
        return -1;
    }

    char *text = static_cast<char *>(malloc(static_cast<size_t>(str_l) + 1));
    if (text == nullptr) {
        va_end(args);
        errno = ENOMEM;
        return -1;
    }
    const int str_l2 = portable_vsnprintf(text, static_cast<size_t>(str_l) + 1, format, args);
    va_end(args);
    assert(str_l2 == str_l);
    *output = text;
    return str_l;
}
