#include "frontend/picks.h"

namespace tesro_picks {

bool offered_first(tesro_handle *handle, const std::string &typed, const std::string &word) {
    varray *words = nullptr;
    if (tesro_transliterate(handle, typed.c_str(), &words) != TESRO_SUCCESS || !words) return false;
    for (int index = 0; index < varray_length(words); ++index) {
        auto *candidate = static_cast<vword *>(varray_get(words, index));
        if (candidate && candidate->text && candidate->text[0]) return word == candidate->text;
    }
    return false;
}

}  // namespace tesro_picks
