#include "core/b.h"  // upward: forbidden
