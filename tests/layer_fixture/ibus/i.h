#include "frontend/f.h"
