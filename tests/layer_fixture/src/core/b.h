#include "base/a.h"
#include "b.h"
