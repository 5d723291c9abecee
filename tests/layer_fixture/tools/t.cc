#include "frontend/f.h"
#include "../ibus/i.h"  // the other front end: forbidden
#include "core/b.h"  // forbidden
