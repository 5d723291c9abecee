/* The string buffer and text helpers. Characters are counted by this rule:
 * a byte of 0xC0 or above takes every directly following 10xxxxxx byte;
 * any other byte is a character of its own. Nothing is validated. */
#ifndef TESRO_STRBUF_H
#define TESRO_STRBUF_H

#include <stdarg.h>
#include "common.h"

TESRO_BEGIN_DECLS

/* Flags: 1 success or true, 0 failure or false. */
TESRO_EXPORT strbuf *strbuf_init(size_t initial_capacity);
TESRO_EXPORT strbuf *strbuf_create_from(const char *text);
TESRO_EXPORT int strbuf_add(strbuf *string, const char *text);
TESRO_EXPORT int strbuf_add_bytes(strbuf *string, const char *bytes, int count);
TESRO_EXPORT int strbuf_addc(strbuf *string, char c);
/* Formats with its own small formatter: only %%, %c, %d, %f and %s. */
TESRO_EXPORT int strbuf_addf(strbuf *string, const char *format, ...);
TESRO_EXPORT int strbuf_addvf(strbuf *string, const char *format, va_list args);
TESRO_EXPORT int strbuf_addfln(strbuf *string, const char *format, ...);
TESRO_EXPORT int strbuf_addln(strbuf *string, const char *text);
TESRO_EXPORT void strbuf_clear(strbuf *string);
TESRO_EXPORT const char *strbuf_to_s(strbuf *string);
/* Frees the record; the caller owns the returned text (free with xfree). */
TESRO_EXPORT char *strbuf_detach(strbuf *string);
TESRO_EXPORT void strbuf_destroy(strbuf *string);
TESRO_EXPORT int strbuf_is_blank(strbuf *string);
TESRO_EXPORT int strbuf_is_eq(strbuf *string, const char *text);
TESRO_EXPORT int strbuf_endswith(strbuf *string, const char *suffix);
TESRO_EXPORT int strbuf_remove_from_first(strbuf *string, const char *prefix);
TESRO_EXPORT int strbuf_remove_from_last(strbuf *string, const char *suffix);
TESRO_EXPORT int strbuf_replace(strbuf *string, const char *pattern, const char *replacement);
/* Pooled array of pooled strings; valid until the handle's pools are reset. */
TESRO_EXPORT varray *strbuf_split(strbuf *string, tesro_handle *handle, char delimiter);
/* New array of new one-character texts; free with varray_free(a, free). */
TESRO_EXPORT varray *strbuf_chars(strbuf *string);
/* New copy of the last character, or null for an empty text. */
TESRO_EXPORT char *strbuf_get_last_unicode_char(strbuf *string);

TESRO_EXPORT int startswith(const char *text, const char *prefix);
/* Writes `count` characters from the 1-based character `position` of `text`
 * and a NUL into `output`, which must be large enough. */
TESRO_EXPORT void substr(char *output, const char *text, int position, int count);
TESRO_EXPORT int utf8_length(const char *text);
TESRO_EXPORT void *xmalloc(size_t size);
TESRO_EXPORT void xfree(void *pointer);

TESRO_END_DECLS

#endif
