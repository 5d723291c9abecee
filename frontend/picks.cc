/*
 * Records a picked word, then trains the typed text only if a fresh lookup does not already lead
 * with that word. Learning comes first because the lookup has to see its effect, and a failed
 * lookup leads to training.
 */
#include "frontend/picks.h"

namespace tesro_picks {

bool offered_first(tesro_handle *handle, const std::string &typed, const std::string &word) {
    varray *words = nullptr;
    if (tesro_transliterate(handle, typed.c_str(), &words) != TESRO_SUCCESS || !words) return false;
    for (int index = 0; index < varray_length(words); ++index) {
        auto *candidate = static_cast<vword *>(varray_get(words, index));
        // Null or blank entries are passed over; the first one with text decides.
        if (candidate && candidate->text && candidate->text[0]) return word == candidate->text;
    }
    return false;
}

int teach_spelling_if_needed(tesro_handle *handle, const std::string &typed, const std::string &word) {
    if (typed.empty() || offered_first(handle, typed, word)) return TESRO_SUCCESS;
    return tesro_train(handle, typed.c_str(), word.c_str());
}

int learn_pick(tesro_handle *handle, const std::string &typed, const std::string &word) {
    int status = tesro_learn(handle, word.c_str());
    if (status != TESRO_SUCCESS) return status;
    return teach_spelling_if_needed(handle, typed, word);
}

}  // namespace tesro_picks
