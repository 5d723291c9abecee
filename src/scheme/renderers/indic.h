// The built-in renderers of the Indic schemes other than Malayalam, and the
// rules they share. Each scheme's tokens come from schemes/brahmic_gen.py:
// in the northern scripts a single consonant letter is a "bare" token (the
// consonant without a vowel or virama, tag "bare"), which these renderers
// join to a following consonant.
#pragma once

#include "core/handle.h"

int devanagari_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);
int gujarati_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);
int bengali_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);
int odia_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);
int gurmukhi_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);
int south_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);
int south_reverse_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);
int tamil_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);

// Reverse rendering for all of them: an independent vowel after another
// letter is written after the "_" separator ("ka_i" for कइ, as "kai" is कै).
int indic_reverse_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);
// The same, and for Tamil's n: ன inside a word is typed n, ந inside one _n.
int tamil_reverse_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);

namespace tesro::indic {

// The first code point of a UTF-8 text, or 0 for an empty one.
unsigned first_code_point(const char *text);
// The last code point of the output, or 0 when it is empty.
unsigned last_code_point(strbuf *output);
// Appends the UTF-8 encoding of `code_point`.
void add_code_point(strbuf *output, unsigned code_point);

// Whether `code_point` is a consonant letter of the block at `base`.
bool is_consonant(unsigned code_point, unsigned base);
// Whether the token is a vowelless consonant written without its virama.
bool is_bare(const vtoken *token);
// Whether `current` follows a bare consonant that is still the end of the
// output and itself begins with a consonant of the block: the two form a
// cluster.
bool joins_bare(const vtoken *previous, const vtoken *current, strbuf *output, unsigned base);

// Joins a bare consonant to the consonant that follows with the virama at
// base + 0x4D, for the scripts that write clusters so; returns whether it did.
// With `nasal_sign`, a bare n before a stop of another row than the labials,
// and a bare m before a labial stop, become the anusvara instead (hindi
// हिंदी, ambar अंबर), as these scripts usually write such nasals.
bool join_with_virama(const vtoken *previous, const vtoken *current, strbuf *output, unsigned base,
                      bool nasal_sign = false);

// Whether a nasal consonant at `nasal_offset` (0x28 n, 0x2E m) is written as
// the anusvara before the consonant `next`: n before the stops of the
// velar, palatal, retroflex and dental rows, m before the labial stops.
bool nasal_becomes_anusvara(unsigned nasal_offset, unsigned next, unsigned base);

// A vowel typed after a vowel (a vowel sign, an independent vowel, or the
// anusvara, candrabindu or visarga that ends a syllable) is a vowel of its
// own, as in these scripts one syllable has one vowel: "aai" is आइ, not the
// sign ि on आ. Returns TESRO_SUCCESS when it wrote the independent vowel.
int render_vowel_after_vowel(const vtoken *previous, const vtoken *current, strbuf *output, unsigned base);

// Bengali and Odia write y as য়/ୟ after a vowel, and as য/ଯ at the start of
// a word and after a consonant (the tokens' value3, tag "yya").
// Odia writes its ya-phala with ୟ, so there only the start of a word takes ଯ
// (`cluster_form` false).
int render_y(const vtoken *previous, const vtoken *current, strbuf *output, unsigned base, bool cluster_form);

}  // namespace tesro::indic
