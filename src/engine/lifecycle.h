// Opening a handle on a scheme file.
#pragma once

#include "core/handle.h"

// tesro_init; with `read_only` the scheme file is only read, never set up
// (a file that is not already a scheme is refused).
int init_handle(const char *scheme_file, bool read_only, tesro_handle **handle_out, char **message);
