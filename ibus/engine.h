// The IBus engine type: one instance per input context, composing a word
// with the scheme named by the engine ("tesro-<scheme id>").
#pragma once

#include <ibus.h>

#include <string>

namespace tesro_ibus {

// Every engine name is this prefix followed by a scheme identifier.
constexpr const char *kEngineNamePrefix = "tesro-";

GType engine_type();

// The scheme identifier an engine name stands for, or empty.
std::string scheme_id_of_engine(const char *engine_name);

}  // namespace tesro_ibus
