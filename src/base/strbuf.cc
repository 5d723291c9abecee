// The growable byte string and the small text helpers built on it.
//
// Growth follows one fixed rule (a step of 1.5, at least to 2) applied as if
// bytes were appended one at a time; appends are copied in bulk but always end
// with the capacity that byte-wise growth would have reached, so callers that
// look at `capacity` see the same sequence whichever append they used.
// Misuse checks (a null record where one is required) stay on in every build.
#undef NDEBUG
#include "tesro/strbuf.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/utf8.h"
#include "tesro/varray.h"

static_assert(sizeof(strbuf) == 3 * sizeof(void *), "strbuf layout is part of the C interface");
static_assert(offsetof(strbuf, data) == 0, "strbuf layout is part of the C interface");
static_assert(offsetof(strbuf, size) == sizeof(void *), "strbuf layout is part of the C interface");
static_assert(offsetof(strbuf, capacity) == 2 * sizeof(void *), "strbuf layout is part of the C interface");

namespace {

[[noreturn]] void out_of_memory() {
    std::fputs("tesro: out of memory\n", stderr);
    std::abort();
}

// The next capacity of the growth rule, or 0 when it would overflow.
size_t next_capacity(size_t capacity) {
    if (capacity < 2) return 2;
    size_t grown = capacity + capacity / 2;
    return grown > capacity ? grown : 0;
}

// Makes room for `total` text bytes plus the terminator, landing on the
// capacity that growing one byte at a time would give. On failure the buffer
// is untouched and false is returned.
bool reserve(strbuf *string, size_t total) {
    assert(string != NULL);
    size_t target = string->capacity;
    while (target < total + 1) {
        target = next_capacity(target);
        if (target == 0) return false;
    }
    if (target == string->capacity) return true;
    void *grown = std::realloc(string->data, target);
    if (grown == nullptr) return false;
    string->data = static_cast<char *>(grown);
    string->capacity = target;
    return true;
}

void append_unchecked(strbuf *string, const char *bytes, size_t count) {
    std::memmove(string->data + string->size, bytes, count);
    string->size += count;
    string->data[string->size] = '\0';
}

// Appends `count` bytes. When the single resize fails, falls back to growing
// step by step so that exactly the bytes byte-wise appending would have
// managed are kept; the result is then false. The bytes may lie inside the
// buffer itself (appending a buffer to itself): they are found again by
// offset after each resize, which may move the block.
bool append(strbuf *string, const char *bytes, size_t count) {
    assert(string != NULL);
    // Room already there: nothing moves, so the bytes may even lie inside.
    if (count < string->capacity - string->size) {
        append_unchecked(string, bytes, count);
        return true;
    }
    if (count == 0) return true;
    bool inside = bytes >= string->data && bytes < string->data + string->capacity;
    size_t offset = inside ? static_cast<size_t>(bytes - string->data) : 0;
    auto source = [&]() { return inside ? string->data + offset : bytes; };
    if (count <= SIZE_MAX - string->size - 1 && reserve(string, string->size + count)) {
        append_unchecked(string, source(), count);
        return true;
    }
    while (count > 0) {
        if (string->capacity - string->size <= 1 && !reserve(string, string->size + 1)) return false;
        size_t room = string->capacity - string->size - 1;
        size_t taken = count < room ? count : room;
        append_unchecked(string, source(), taken);
        if (inside) {
            offset += taken;
        } else {
            bytes += taken;
        }
        count -= taken;
    }
    return true;
}

bool append_text(strbuf *string, const char *text) { return append(string, text, std::strlen(text)); }

}  // namespace

char *xstrdup(const char *text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length + 1);
    return copy;
}

extern "C" {

strbuf *strbuf_init(size_t initial_capacity) {
    // Room for the terminator is always kept, even when asked for nothing.
    size_t capacity = initial_capacity > 0 ? initial_capacity : 1;
    strbuf *string = static_cast<strbuf *>(std::malloc(sizeof(strbuf)));
    if (string == nullptr) out_of_memory();
    string->data = static_cast<char *>(std::malloc(capacity));
    if (string->data == nullptr) out_of_memory();
    string->data[0] = '\0';
    string->size = 0;
    string->capacity = capacity;
    return string;
}

strbuf *strbuf_create_from(const char *text) {
    // Starting at the text's length (not length + 1) lets the growth rule
    // add the room for the terminator, as every other buffer gets it.
    strbuf *string = strbuf_init(std::strlen(text));
    if (!append_text(string, text)) out_of_memory();
    return string;
}

int strbuf_add(strbuf *string, const char *text) {
    if (string == nullptr || text == nullptr) return 0;
    return append_text(string, text) ? 1 : 0;
}

int strbuf_add_bytes(strbuf *string, const char *bytes, int count) {
    if (bytes == nullptr || bytes[0] == '\0') return 0;
    assert(string != NULL);
    if (count <= 0) return 1;
    return append(string, bytes, static_cast<size_t>(count)) ? 1 : 0;
}

int strbuf_addc(strbuf *string, char c) { return append(string, &c, 1) ? 1 : 0; }

int strbuf_addvf(strbuf *string, const char *format, va_list args) {
    if (format == nullptr) return 0;
    const char *cursor = format;
    while (*cursor != '\0') {
        if (*cursor != '%') {
            const char *run_end = std::strchr(cursor, '%');
            if (run_end == nullptr) run_end = cursor + std::strlen(cursor);
            if (!append(string, cursor, static_cast<size_t>(run_end - cursor))) return 0;
            cursor = run_end;
            continue;
        }
        char conversion = cursor[1];
        if (conversion == '\0') break;  // a trailing '%' ends the format
        cursor += 2;
        bool appended = true;
        switch (conversion) {
            case '%':
                appended = append(string, "%", 1);
                break;
            case 'c': {
                char byte = static_cast<char>(va_arg(args, int));
                appended = append(string, &byte, 1);
                break;
            }
            case 'd': {
                char scratch[256];
                int written = std::snprintf(scratch, sizeof scratch, "%d", va_arg(args, int));
                appended = append(string, scratch, static_cast<size_t>(written));
                break;
            }
            case 'f': {
                // The widest double in "%f" form is 317 bytes.
                char scratch[400];
                int written = std::snprintf(scratch, sizeof scratch, "%f", va_arg(args, double));
                appended = append(string, scratch, static_cast<size_t>(written));
                break;
            }
            case 's': {
                const char *text = va_arg(args, const char *);
                appended = text != nullptr && append_text(string, text);
                break;
            }
            default:
                break;  // unknown conversions are dropped and take no argument
        }
        if (!appended) return 0;
    }
    return 1;
}

int strbuf_addf(strbuf *string, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int result = strbuf_addvf(string, format, args);
    va_end(args);
    return result;
}

int strbuf_addfln(strbuf *string, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int result = strbuf_addvf(string, format, args);
    va_end(args);
    if (!result) return 0;
    return strbuf_addc(string, '\n');
}

int strbuf_addln(strbuf *string, const char *text) {
    if (!strbuf_add(string, text)) return 0;
    return strbuf_addc(string, '\n');
}

void strbuf_clear(strbuf *string) {
    string->size = 0;
    string->data[0] = '\0';
}

const char *strbuf_to_s(strbuf *string) { return string->data; }

char *strbuf_detach(strbuf *string) {
    assert(string);
    char *data = string->data;
    std::free(string);
    return data;
}

void strbuf_destroy(strbuf *string) {
    if (string == nullptr) return;
    std::free(string->data);
    std::free(string);
}

int strbuf_is_blank(strbuf *string) {
    const char *text = string->data;
    return text[std::strspn(text, " \t\n\r")] == '\0' ? 1 : 0;
}

int strbuf_is_eq(strbuf *string, const char *text) {
    if (string == nullptr || text == nullptr) return 0;
    return std::strcmp(string->data, text) == 0 ? 1 : 0;
}

int strbuf_endswith(strbuf *string, const char *suffix) {
    if (string == nullptr || suffix == nullptr) return 0;
    // Only the tail is looked at: rendering asks this after every token, so
    // counting the whole text each time would make long inputs quadratic.
    size_t length = std::strlen(suffix);
    if (length > string->size) return 0;
    size_t start = string->size - length;
    if (std::memcmp(string->data + start, suffix, length) != 0) return 0;
    // The match must start on a character boundary.
    return tesro::utf8::is_boundary(string->data, start) ? 1 : 0;
}

int strbuf_remove_from_first(strbuf *string, const char *prefix) {
    if (string == nullptr || prefix == nullptr) return 0;
    size_t length = std::strlen(prefix);
    if (length > string->size || std::memcmp(string->data, prefix, length) != 0) return 0;
    std::memmove(string->data, string->data + length, string->size - length);
    string->size -= length;
    string->data[string->size] = '\0';
    return 1;
}

int strbuf_remove_from_last(strbuf *string, const char *suffix) {
    if (string == nullptr || suffix == nullptr) return 0;
    size_t length = std::strlen(suffix);
    if (length > string->size) return 0;
    char *tail = string->data + string->size - length;
    if (std::strcmp(tail, suffix) != 0) return 0;
    *tail = '\0';
    string->size -= length;
    return 1;
}

int strbuf_replace(strbuf *string, const char *pattern, const char *replacement) {
    if (string == nullptr || string->data == nullptr || pattern == nullptr || pattern[0] == '\0') return 0;
    if (replacement == nullptr) replacement = "";
    const char *text = string->data;
    size_t pattern_length = std::strlen(pattern);
    size_t replacement_length = std::strlen(replacement);
    size_t occurrences = 0;
    for (const char *found = std::strstr(text, pattern); found != nullptr;
         found = std::strstr(found + pattern_length, pattern)) {
        ++occurrences;
    }
    if (occurrences == 0) return 0;

    size_t text_length = std::strlen(text);
    size_t result_length = text_length - occurrences * pattern_length + occurrences * replacement_length;
    char *result = static_cast<char *>(std::malloc(result_length + 1));
    if (result == nullptr) return 0;
    char *out = result;
    const char *rest = text;
    for (const char *found = std::strstr(rest, pattern); found != nullptr; found = std::strstr(rest, pattern)) {
        std::memcpy(out, rest, static_cast<size_t>(found - rest));
        out += found - rest;
        std::memcpy(out, replacement, replacement_length);
        out += replacement_length;
        rest = found + pattern_length;
    }
    std::memcpy(out, rest, text_length - static_cast<size_t>(rest - text) + 1);

    // The buffer is resized for the new text before it is touched, so a
    // failed resize leaves the old text in place.
    bool replaced = reserve(string, result_length);
    if (replaced) {
        std::memcpy(string->data, result, result_length + 1);
        string->size = result_length;
    }
    std::free(result);
    return replaced ? 1 : 0;
}

varray *strbuf_chars(strbuf *string) {
    varray *characters = varray_init();
    const char *cursor = string->data;
    while (*cursor != '\0') {
        const char *end = tesro::utf8::next(cursor);
        size_t length = static_cast<size_t>(end - cursor);
        char *character = static_cast<char *>(std::malloc(length + 1));
        if (character == nullptr) out_of_memory();
        std::memcpy(character, cursor, length);
        character[length] = '\0';
        varray_push(characters, character);
        cursor = end;
    }
    return characters;
}

char *strbuf_get_last_unicode_char(strbuf *string) {
    const char *cursor = string->data;
    if (*cursor == '\0') return nullptr;
    // Characters can only be found from the front: a stray continuation
    // byte is a character of its own, so walking backwards is ambiguous.
    const char *last = cursor;
    while (*cursor != '\0') {
        last = cursor;
        cursor = tesro::utf8::next(cursor);
    }
    return xstrdup(last);
}

int startswith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

void substr(char *output, const char *text, int position, int count) {
    if (position < 1 || count < 1) return;
    const char *start = text;
    for (int skipped = 1; skipped < position && *start != '\0'; ++skipped) start = tesro::utf8::next(start);
    const char *end = start;
    for (int taken = 0; taken < count && *end != '\0'; ++taken) end = tesro::utf8::next(end);
    size_t length = static_cast<size_t>(end - start);
    std::memcpy(output, start, length);
    output[length] = '\0';
}

int utf8_length(const char *text) { return static_cast<int>(tesro::utf8::count(text)); }

void *xmalloc(size_t size) { return std::malloc(size); }

void xfree(void *pointer) { std::free(pointer); }

}  // extern "C"
