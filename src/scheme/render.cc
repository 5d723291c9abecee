// Rendering token sequences into words: the per-type default rules, the
// renderer hook and the built-in "ml-unicode" renderer.
#include "scheme/render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/varray_inline.h"
#include "scheme/renderers/indic.h"
#include "scheme/scheme_store.h"

const char *const TESRO_ZWNJ = "\xE2\x80\x8C";
const char *const TESRO_ZWJ = "\xE2\x80\x8D";

namespace {

[[noreturn]] void out_of_memory() {
    std::fputs("tesro: out of memory\n", stderr);
    std::abort();
}

bool is_empty(const char *text) { return text[0] == '\0'; }

// strbuf_add, appending in place when the output has room (rendering adds a
// few bytes per token to a buffer that has mostly grown already).
void add_text(strbuf *output, const char *text) {
    size_t length = std::strlen(text);
    if (length < output->capacity - output->size) {
        std::memcpy(output->data + output->size, text, length);
        output->size += length;
        output->data[output->size] = '\0';
        return;
    }
    strbuf_add(output, text);
}
bool equals(const char *left, const char *right) { return std::strcmp(left, right) == 0; }

// A pooled word record whose text is `text` (a pooled string's data).
vword *pooled_word(tesro_handle *handle, const char *text, int confidence) {
    tesro_internal *internal = handle->internal;
    if (internal->word_pool == nullptr) internal->word_pool = vpool_init();
    auto *word = static_cast<vword *>(vpool_get(internal->word_pool));
    if (word == nullptr) {
        word = static_cast<vword *>(std::malloc(sizeof(vword)));
        if (word == nullptr) out_of_memory();
        vpool_add(internal->word_pool, word);
    }
    word->text = text;
    word->confidence = confidence;
    return word;
}

// The scheme's virama text, or null when the scheme has none (an empty
// virama value would match at the end of every output, so it counts as none).
const char *virama_text(const vtoken *virama) {
    if (virama == nullptr || is_empty(virama->value1)) return nullptr;
    return virama->value1;
}

void render_virama(const vtoken *token, const char *virama, strbuf *output) {
    if (virama == nullptr) {
        // A virama token that is not the scheme's own (it did not come from
        // pattern tokenization): it stands for itself.
        add_text(output, token->value1);
    } else if (!strbuf_endswith(output, virama)) {
        add_text(output, virama);
    }
    add_text(output, TESRO_ZWNJ);
}

void render_vowel(const vtoken *previous, const vtoken *token, const char *virama, strbuf *output) {
    if (virama != nullptr && strbuf_endswith(output, virama)) {
        // The vowel sign takes the place of the virama of a dead consonant.
        strbuf_remove_from_last(output, virama);
        add_text(output, token->value2);
        return;
    }
    bool independent = previous == nullptr || previous->type == TESRO_TOKEN_UNMATCHED;
    add_text(output, independent ? token->value1 : token->value2);
}

void render_by_type(tesro_handle *handle, const vtoken *previous, const vtoken *token,
                    const char *virama, strbuf *output) {
    switch (token->type) {
        case TESRO_TOKEN_VIRAMA:
            render_virama(token, virama, output);
            break;
        case TESRO_TOKEN_VOWEL:
            render_vowel(previous, token, virama, output);
            break;
        case TESRO_TOKEN_AS_TYPED:
            add_text(output, handle->internal->native_as_typed != 0 ? token->value1 : token->pattern);
            break;
        default:
            add_text(output, token->value1);
            break;
    }
}

// Removes `suffix` from the end of the output when it is there; an empty
// suffix counts as present.
bool remove_suffix(strbuf *output, const char *suffix) {
    if (is_empty(suffix)) return true;
    return strbuf_remove_from_last(output, suffix) == 1;
}

}  // namespace

vword *make_word(tesro_handle *handle, const char *text, int confidence) {
    strbuf *copy = get_pooled_string(handle);
    strbuf_add(copy, text);
    return pooled_word(handle, strbuf_to_s(copy), confidence);
}

namespace {

// The scheme's details, loaded on first use.
int scheme_details_of(tesro_handle *handle, scheme_details **details) {
    if (handle->internal->scheme_details != nullptr) {
        *details = handle->internal->scheme_details;
        return TESRO_SUCCESS;
    }
    return tesro_get_scheme_details(handle, details);
}

// The entry registered for `identifier`, or null.
renderer *renderer_for(varray *renderers, const char *identifier) {
    for (int i = 0, count = tesro::fast::length(renderers); i < count; ++i) {
        auto *entry = static_cast<renderer *>(tesro::fast::at(renderers, i));
        if (entry->scheme_id != nullptr && equals(entry->scheme_id, identifier)) return entry;
    }
    return nullptr;
}

}  // namespace

renderer *find_renderer(tesro_handle *handle) {
    scheme_details *details = nullptr;
    if (scheme_details_of(handle, &details) != TESRO_SUCCESS) {
        log_message(handle, "Scheme details is not set. Custom rendering will be unavailable");
        return nullptr;
    }
    if (details->identifier == nullptr) {
        log_message(handle, "Scheme id is not set. Custom rendering will not be processed");
        return nullptr;
    }
    return renderer_for(handle->internal->renderers, details->identifier);
}

bool rendering_is_repeatable(tesro_handle *handle) {
    scheme_details *details = nullptr;
    if (scheme_details_of(handle, &details) != TESRO_SUCCESS || details->identifier == nullptr) return false;
    const renderer *entry = renderer_for(handle->internal->renderers, details->identifier);
    return entry == nullptr || is_builtin_renderer(entry->forward_callback);
}

bool is_builtin_renderer(tesro_render_callback forward) {
    return forward == ml_unicode_renderer || forward == devanagari_renderer || forward == gujarati_renderer ||
           forward == bengali_renderer || forward == odia_renderer || forward == gurmukhi_renderer ||
           forward == tamil_renderer || forward == south_renderer;
}

namespace tesro {

int TokenRenderer::begin(tesro_handle *handle) {
    handle_ = handle;
    vtoken *virama_token = nullptr;
    int rc = get_virama(handle, &virama_token);
    if (rc != TESRO_SUCCESS) return rc;
    virama_ = virama_text(virama_token);
    output_ = get_pooled_string(handle);
    previous_ = nullptr;
    resolved_ = false;
    return TESRO_SUCCESS;
}

// Whether the renderer found for one token is the one every later token
// would find: no host code runs while rendering with the built-in renderer
// or with none, and a look-up that logged nothing has nothing to log again.
bool TokenRenderer::lookup_repeats(const renderer *found) const {
    if (found != nullptr) return is_builtin_renderer(found->forward_callback);
    const scheme_details *details = handle_->internal->scheme_details;
    return details != nullptr && details->identifier != nullptr;
}

int TokenRenderer::add(vtoken *token) {
    if (token->type == TESRO_TOKEN_NON_JOINER) {
        previous_ = nullptr;
        return TESRO_SUCCESS;
    }
    renderer *custom = resolved_ ? renderer_ : find_renderer(handle_);
    if (!resolved_ && lookup_repeats(custom)) {
        renderer_ = custom;
        resolved_ = true;
    }
    if (custom != nullptr && custom->forward_callback != nullptr) {
        int handled;
        {
            tesro::RendererCall running(handle_);
            handled = custom->forward_callback(handle_, previous_, token, output_);
        }
        if (handled == TESRO_ERROR) return TESRO_ERROR;
        // A token the callback rendered does not become the previous one.
        if (handled == TESRO_SUCCESS) return TESRO_SUCCESS;
    }
    render_by_type(handle_, previous_, token, virama_, output_);
    previous_ = token;
    return TESRO_SUCCESS;
}

}  // namespace tesro

int render_tokens(tesro_handle *handle, varray *tokens, vword **word) {
    tesro::TokenRenderer rendering;
    int rc = rendering.begin(handle);
    if (rc != TESRO_SUCCESS) return rc;
    for (int i = 0, length = tesro::fast::length(tokens); i < length; ++i) {
        rc = rendering.add(static_cast<vtoken *>(tesro::fast::at(tokens, i)));
        if (rc != TESRO_SUCCESS) return rc;
    }
    // The output is itself a pooled string, so the word can take it as is.
    *word = pooled_word(handle, rendering.text(), 1);
    return TESRO_SUCCESS;
}

int ml_unicode_renderer(tesro_handle *handle, vtoken *previous, vtoken *current, strbuf *output) {
    vtoken *virama = nullptr;
    int rc = get_virama(handle, &virama);
    if (rc != TESRO_SUCCESS) return rc;

    if (previous != nullptr && current->type == TESRO_TOKEN_VOWEL && equals(current->pattern, "r")) {
        strbuf_add(output, current->value3);
        return TESRO_SUCCESS;
    }
    if (previous != nullptr && equals(current->tag, "render_value2")) {
        strbuf_add(output, current->value2);
        return TESRO_SUCCESS;
    }
    if (current->type != TESRO_TOKEN_VOWEL || previous == nullptr || !equals(previous->tag, "chill"))
        return TESRO_PARTIAL_RENDERING;

    // A vowel after a chillu: the chillu goes back to its consonant, which
    // then takes the vowel sign.
    if (!remove_suffix(output, previous->value1) && !remove_suffix(output, previous->value2))
        return TESRO_PARTIAL_RENDERING;
    strbuf_add(output, previous->value3);
    strbuf_add(output, current->value2);
    return TESRO_SUCCESS;
}

int ml_unicode_reverse_renderer(tesro_handle * /*handle*/, vtoken * /*previous*/, vtoken *current,
                                strbuf *output) {
    if (!equals(current->tag, "chill")) return TESRO_PARTIAL_RENDERING;
    strbuf_add(output, current->pattern);
    strbuf_add(output, "_");
    return TESRO_SUCCESS;
}
