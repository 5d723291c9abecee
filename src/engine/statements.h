// Finalizing the handle's cached statements.
#pragma once

#include "core/handle.h"

// Finalizes all 25 cached statements (before the databases are closed).
void finalize_cached_statements(tesro_internal *internal);
// Finalizes only the statements on the suggestions database (when it is
// closed or replaced by configuration).
void finalize_suggestions_statements(tesro_internal *internal);
