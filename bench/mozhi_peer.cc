/*
 * Runs words through the m17n ml-mozhi input method, key by key, as a peer for the benchmarks.
 * open sets up the method, context and key symbols once, and type_word reuses them for each word.
 * Without TESRO_BENCH_WITH_M17N, open reports an error and returns null.
 */
#include "mozhi_peer.h"

#ifdef TESRO_BENCH_WITH_M17N
#include <m17n.h>
#endif

namespace tesro::bench {

#ifdef TESRO_BENCH_WITH_M17N

struct MozhiPeer::State {
    MInputMethod *method = nullptr;
    MInputContext *context = nullptr;
    MText *produced = nullptr;
    MSymbol keys[128] = {};

    // Null checks matter because open can return early with only part of the state set. The
    // context goes before the method it was created from.
    ~State() {
        if (produced != nullptr) m17n_object_unref(produced);
        if (context != nullptr) minput_destroy_ic(context);
        if (method != nullptr) minput_close_im(method);
    }
};

// error must not be null, as failures write to it.
std::unique_ptr<MozhiPeer> MozhiPeer::open(std::string *error) {
    M17N_INIT();
    auto state = std::make_unique<State>();
    state->method = minput_open_im(msymbol("ml"), msymbol("mozhi"), nullptr);
    if (state->method == nullptr) {
        *error = "m17n cannot open the ml-mozhi input method (is m17n-db installed?)";
        return nullptr;
    }
    state->context = minput_create_ic(state->method, nullptr);
    if (state->context == nullptr) {
        *error = "m17n cannot create an input context for ml-mozhi";
        return nullptr;
    }
    state->produced = mtext();
    // Key symbols are interned once, as a host keeps them for its keys.
    for (int c = 0x21; c < 0x7F; ++c) {
        char name[2] = {static_cast<char>(c), '\0'};
        state->keys[c] = msymbol(name);
    }
    return std::unique_ptr<MozhiPeer>(new MozhiPeer(std::move(state)));
}

size_t MozhiPeer::type_word(const std::string &latin) {
    MInputContext *context = state_->context;
    MText *produced = state_->produced;
    for (unsigned char letter : latin) {
        // Bytes without a symbol, such as a space or non-ASCII, are sent as Mnil.
        MSymbol key = letter < 128 && state_->keys[letter] != nullptr ? state_->keys[letter] : Mnil;
        // A nonzero result means the method consumed the key; otherwise lookup appends any text to
        // produced.
        if (minput_filter(context, key, nullptr) == 0) minput_lookup(context, key, nullptr, produced);
    }
    // The word ends: commit the preedit, as a host does before a space.
    minput_filter(context, Mnil, nullptr);
    minput_lookup(context, Mnil, nullptr, produced);
    size_t characters = static_cast<size_t>(mtext_len(produced));
    // Emptied after counting, so the next word starts from zero.
    mtext_del(produced, 0, mtext_len(produced));
    minput_reset_ic(context);
    return characters;
}

#else

struct MozhiPeer::State {};

std::unique_ptr<MozhiPeer> MozhiPeer::open(std::string *error) {
    *error = "the suite was built without m17n (libm17n-dev)";
    return nullptr;
}
size_t MozhiPeer::type_word(const std::string &) { return 0; }

#endif

MozhiPeer::MozhiPeer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because unique_ptr needs the complete State to delete it.
MozhiPeer::~MozhiPeer() = default;

}  // namespace tesro::bench
