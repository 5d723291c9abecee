#include "core/b.h"
#include "lexicon/l.h"  // sideways: forbidden
