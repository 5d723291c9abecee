// Rendering token sequences into words, and the renderer hook.
#pragma once

#include "core/handle.h"

extern const char *const TESRO_ZWNJ;  // U+200C
extern const char *const TESRO_ZWJ;   // U+200D

// A pooled word whose text is a pooled copy of `text`.
vword *make_word(tesro_handle *handle, const char *text, int confidence);
// The renderer registered for the scheme's identifier, or null.
renderer *find_renderer(tesro_handle *handle);
// Renders `tokens` (vtoken*) into a pooled word of confidence 1.
int render_tokens(tesro_handle *handle, varray *tokens, vword **word);

// Whether rendering runs no host code and logs nothing for this scheme (the
// built-in renderer or none), so that a rendering can be repeated or
// extended token by token with the same outcome.
bool rendering_is_repeatable(tesro_handle *handle);
// Whether `forward` is one of the library's own renderers, which run no host
// code and log nothing.
bool is_builtin_renderer(tesro_render_callback forward);

namespace tesro {

// Rendering one token at a time, as render_tokens does for a whole
// sequence: after each add() the text is the rendering of the tokens so far.
class TokenRenderer {
public:
    // Takes the virama and a pooled output string; a failing virama look-up
    // is returned.
    int begin(tesro_handle *handle);
    int add(vtoken *token);
    // Valid until the next add() or pool reset.
    const char *text() const { return strbuf_to_s(output_); }
    // Whether rendering prefixes by extending one rendering gives what
    // rendering each from the start would: true once the renderer look-up
    // has been seen to give the same answer for every token, with no host
    // code involved.
    bool extendable() const { return resolved_; }

private:
    bool lookup_repeats(const renderer *found) const;

    tesro_handle *handle_ = nullptr;
    const char *virama_ = nullptr;
    strbuf *output_ = nullptr;
    vtoken *previous_ = nullptr;
    renderer *renderer_ = nullptr;
    bool resolved_ = false;  // renderer_ serves every later token
};

}  // namespace tesro

// Writes the patterns of the first alternative of every position (an array of
// arrays of vtoken*) into a pooled string, for reverse transliteration.
int reverse_render_tokens(tesro_handle *handle, varray *positions, strbuf **output);

// The built-in "ml-unicode" callbacks.
int ml_unicode_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output);
int ml_unicode_reverse_renderer(tesro_handle *handle, vtoken *previous, vtoken *current,
                                strbuf *output);
