// Stemming by the scheme's ending rules.
#pragma once

#include <memory>

#include "core/handle.h"

// Appends the word's stems to `stems` as vword records allocated one by one
// (release them with free_stems); their texts are pooled strings.
int get_stems(tesro_handle *handle, const char *word, varray *stems);
// Frees the stem records and the array itself.
void free_stems(varray *stems);
// The tail of `text` from its last consonant; `text` is unchanged afterwards.
int tsf_get_last_syllable(tesro_handle *handle, strbuf *text, strbuf *syllable);
// Drops the in-memory copy of the stem rules (the scheme changed).
void forget_stem_rules(tesro_handle *handle);

namespace tesro {

struct StemListDeleter {
    void operator()(varray *stems) const { free_stems(stems); }
};
// Owns a stem list and its records.
using StemList = std::unique_ptr<varray, StemListDeleter>;

}  // namespace tesro
