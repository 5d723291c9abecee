#include "scheme/s.h"  // no such file
