#include "tesro.h"
#include "../src/base/a.h"  // front end into src: forbidden
