/* Bounded formatted printing with the C snprintf contract. The length
 * modifiers hh, h, l, ll (read as l), z, j and t are supported; L reads a
 * long for the integer conversions. Floating-point conversions and %n are
 * not supported: each prints its conversion letter and takes no argument. */
#ifndef TESRO_FORMAT_H
#define TESRO_FORMAT_H

#include <stdarg.h>
#include "common.h"

TESRO_BEGIN_DECLS

TESRO_EXPORT int portable_snprintf(char *output, size_t size, const char *format, ...);
TESRO_EXPORT int portable_vsnprintf(char *output, size_t size, const char *format, va_list args);
/* Allocating form: *output receives a new text (free with free()); the
 * result is its length, or -1 with errno ENOMEM. */
TESRO_EXPORT int tesro_asprintf(char **output, const char *format, ...);

TESRO_END_DECLS

#endif
