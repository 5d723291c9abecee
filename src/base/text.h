// Small text helpers every layer uses.
#pragma once

// Heap copy of a text (free with free()), or null.
char *xstrdup(const char *text);
