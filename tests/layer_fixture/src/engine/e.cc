#include "words/w.h"
#include "lexicon/l.h"
#include "tesro.h"
