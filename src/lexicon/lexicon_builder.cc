// Building a lexicon file from a word list with counts and a list of literal
// spellings, with each word's pieces and their spellings taken from the
// handle's scheme.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/handle.h"
#include "base/utf8.h"
#include "lexicon/lexicon.h"
#include "scheme/tokenizer.h"

namespace {

using tesro::lexicon::Alternative;
using tesro::lexicon::LexiconWriter;
using tesro::lexicon::Unit;

// Token kinds that are never typed as part of a word: a virama, a joiner
// and the like are written by the renderer, not by the user.
bool untyped(int type) {
    return type == TESRO_TOKEN_AS_TYPED || type == TESRO_TOKEN_KIND_7 || type == TESRO_TOKEN_KIND_8 ||
           type == TESRO_TOKEN_VIRAMA || type == TESRO_TOKEN_NON_JOINER || type == TESRO_TOKEN_JOINER;
}

int position_class(size_t index, size_t count) {
    if (index == 0) return TESRO_TOKEN_ACCEPT_AT_START;
    if (index == count - 1) return TESRO_TOKEN_ACCEPT_AT_END;
    return TESRO_TOKEN_ACCEPT_IN_MIDDLE;
}

// The pieces of `word` and the ways of typing each, from the scheme: every
// alternative the scheme allows at that place (exact and possibility tokens
// whose accept condition fits), its cost half a bit per priority step below
// the piece's best. False when some piece has no spelling.
bool word_pieces(tesro_handle *handle, const std::string &word, std::vector<Unit> *pieces) {
    pieces->clear();
    reset_pool(handle);
    varray *positions = get_pooled_array(handle);
    if (tokenize(handle, word.c_str(), TESRO_TOKENIZER_VALUE, TESRO_MATCH_ALL, positions) != TESRO_SUCCESS)
        return false;
    const size_t count = static_cast<size_t>(varray_length(positions));
    for (size_t j = 0; j < count; ++j) {
        auto *alternatives = static_cast<varray *>(varray_get(positions, static_cast<int>(j)));
        const int choices = varray_length(alternatives);
        std::vector<const vtoken *> kept;
        bool only_untyped = choices > 0;
        for (int i = 0; i < choices; ++i) {
            const auto *token = static_cast<const vtoken *>(varray_get(alternatives, i));
            if (token->type == TESRO_TOKEN_UNMATCHED) return false;
            if (untyped(token->type)) continue;
            only_untyped = false;
            if (choices > 1 && token->accept_condition != TESRO_TOKEN_ACCEPT_ANYWHERE &&
                token->accept_condition != position_class(j, count))
                continue;
            kept.push_back(token);
        }
        if (only_untyped) continue;
        if (kept.empty()) return false;
        int best = INT_MIN;
        for (const vtoken *token : kept) best = std::max(best, token->priority);
        Unit unit;
        for (const vtoken *token : kept) {
            std::string pattern = token->pattern;
            for (char &c : pattern) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            if (pattern.empty()) continue;
            float bits = (best - token->priority) / 2.0f;
            auto known = std::find_if(unit.begin(), unit.end(),
                                      [&](const Alternative &alternative) { return alternative.pattern == pattern; });
            if (known != unit.end()) {
                known->bits = std::min(known->bits, bits);
                continue;
            }
            unit.push_back({pattern, bits});
        }
        if (unit.empty()) return false;
        std::stable_sort(unit.begin(), unit.end(),
                         [](const Alternative &a, const Alternative &b) { return a.bits < b.bits; });
        pieces->push_back(std::move(unit));
    }
    return !pieces->empty();
}


// Splits a line into its first field and the rest, at a tab, else at the
// last run of spaces (a word never holds a space).
void split_line(const std::string &line, std::string *first, std::string *second) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) {
        *first = line.substr(0, tab);
        *second = line.substr(tab + 1);
    } else {
        size_t space = line.find(' ');
        *first = line.substr(0, space);
        *second = space == std::string::npos ? "" : line.substr(space + 1);
    }
    auto trim = [](std::string *text) {
        size_t begin = text->find_first_not_of(" \t\r\n");
        size_t end = text->find_last_not_of(" \t\r\n");
        *text = begin == std::string::npos ? "" : text->substr(begin, end - begin + 1);
    };
    trim(first);
    trim(second);
}

// A literal spelling costs this much above the scheme's own spellings of the
// word, and more when the same letters spell another word by the scheme
// (a "loan" spelling that is a native word's romanisation must not push
// that word out).
constexpr float kLiteralBits = 1.0f;
constexpr float kNativeClashBits = 4.0f;
constexpr float kNativeSpellingBits = 2.0f;
constexpr float kUnspellable = 1e9f;

class Builder {
public:
    Builder(tesro_handle *handle, tesro_lexicon_stats *stats, std::string scheme_id)
        : handle_(handle), stats_(stats), writer_(std::move(scheme_id)) {}

    int read_words(const char *path) {
        std::ifstream in(path);
        if (!in) {
            set_last_error(handle_, "Can't open %s: %s", path, std::strerror(errno));
            return TESRO_ERROR;
        }
        std::string line, word, count_text;
        std::vector<Unit> pieces;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            split_line(line, &word, &count_text);
            if (word.empty()) continue;
            ++stats_->words_read;
            double count = 0;
            if (!count_text.empty()) {
                char *end = nullptr;
                count = std::strtod(count_text.c_str(), &end);
                if (end == count_text.c_str() || *end != '\0' || !(count >= 0)) count = 0;
            }
            if (!tesro::utf8::is_valid(word.c_str()) || !word_pieces(handle_, word, &pieces) ||
                !writer_.add_word(word, count, pieces)) {
                ++stats_->words_refused;
                continue;
            }
            ++stats_->words_stored;
        }
        return TESRO_SUCCESS;
    }

    int read_spellings(const char *path) {
        std::ifstream in(path);
        if (!in) {
            set_last_error(handle_, "Can't open %s: %s", path, std::strerror(errno));
            return TESRO_ERROR;
        }
        std::string line, latin, word;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            split_line(line, &latin, &word);
            if (latin.empty() || word.empty()) continue;
            ++stats_->spellings_read;
            const std::vector<uint32_t> *own = writer_.pieces_of(word);
            if (own == nullptr) continue;
            std::string typed = latin;
            for (char &c : typed) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            float bits = kLiteralBits;
            const float own_bits = spelling_bits(typed, *own);
            if (own_bits > kNativeSpellingBits) {
                for (const std::string &other : writer_.words_with_key(tesro::lexicon::phonetic_key(typed))) {
                    if (other == word) continue;
                    const std::vector<uint32_t> *pieces = writer_.pieces_of(other);
                    if (pieces != nullptr && spelling_bits(typed, *pieces) <= kNativeSpellingBits) {
                        bits += kNativeClashBits;
                        break;
                    }
                }
            }
            if (writer_.add_spelling(typed, word, bits)) ++stats_->spellings_stored;
            share_with_commoner_spellings(typed, word, own_bits, bits);
        }
        return TESRO_SUCCESS;
    }

    int write(const char *path) {
        std::string error;
        if (!writer_.write(path, &error)) {
            set_last_error(handle_, "Can't build the lexicon: %s", error.c_str());
            return TESRO_ERROR;
        }
        stats_->keys = static_cast<long>(writer_.key_count());
        return TESRO_SUCCESS;
    }

private:
    // A literal spelling names a sound: the words under the same phonetic
    // key that the scheme spells from these letters about as well as the
    // paired word (at most a bit more), and that running text uses more
    // often, get it too; their frequency decides which comes first (cinema
    // finds the common spelling of the word, not only the one a
    // pronunciation table chose).
    void share_with_commoner_spellings(const std::string &typed, const std::string &word, float own_bits,
                                       float bits) {
        constexpr size_t kMaxShared = 3;
        constexpr float kAsWellBits = 1.0f;
        constexpr float kSoundsAlikeBits = 3.0f;
        const double count = writer_.count_of(word);
        const std::vector<uint32_t> *own = writer_.pieces_of(word);
        std::string canonical;
        for (uint32_t id : *own) canonical += writer_.unit(id).front().pattern;
        std::vector<std::pair<double, std::string>> commoner;
        std::vector<std::string> keys = writer_.keys_of_word(word);
        keys.push_back(tesro::lexicon::phonetic_key(typed));
        for (const std::string &key : keys) {
            for (const std::string &other : writer_.words_with_key(key)) {
                double other_count = writer_.count_of(other);
                if (other == word || other_count <= count) continue;
                const std::vector<uint32_t> *pieces = writer_.pieces_of(other);
                if (pieces == nullptr) continue;
                // Spelled from these letters about as well as the paired
                // word, or spelled alike by the scheme.
                if ((own_bits < kUnspellable && spelling_bits(typed, *pieces) <= own_bits + kAsWellBits) ||
                    spelling_bits(canonical, *pieces) <= kSoundsAlikeBits)
                    commoner.emplace_back(other_count, other);
            }
        }
        std::sort(commoner.begin(), commoner.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        commoner.erase(std::unique(commoner.begin(), commoner.end()), commoner.end());
        for (size_t i = 0; i < commoner.size() && i < kMaxShared; ++i) writer_.add_spelling(typed, commoner[i].second, bits);
    }

    // The whole-word cost of typing `typed` by the scheme's spellings of the
    // pieces (with the spelling rules), or a large value.
    float spelling_bits(const std::string &typed, const std::vector<uint32_t> &ids) {
        std::vector<const tesro::lexicon::IndexedUnit *> pieces;
        if (expanded_.size() < writer_.unit_count()) expanded_.resize(writer_.unit_count());
        for (uint32_t id : ids) {
            if (!expanded_[id])
                expanded_[id] = std::make_unique<tesro::lexicon::IndexedUnit>(tesro::lexicon::expand_unit(writer_.unit(id)));
            pieces.push_back(expanded_[id].get());
        }
        tesro::lexicon::Alignment alignment = tesro::lexicon::align(typed, pieces.data(), pieces.size(), false);
        return alignment.found && alignment.complete ? alignment.bits : kUnspellable;
    }

    tesro_handle *handle_;
    tesro_lexicon_stats *stats_;
    LexiconWriter writer_;
    std::vector<std::unique_ptr<tesro::lexicon::IndexedUnit>> expanded_;
};

std::string scheme_id_of(tesro_handle *handle) {
    std::string path = handle->scheme_file != nullptr ? handle->scheme_file : "";
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

extern "C" TESRO_EXPORT int tesro_build_lexicon(tesro_handle *handle, const char *words_file,
                                                const char *spellings_file, const char *output_file,
                                                tesro_lexicon_stats *stats) {
    if (handle == nullptr || words_file == nullptr || output_file == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] {
        set_last_error(handle, nullptr);
        tesro_lexicon_stats local{};
        tesro_lexicon_stats *counts = stats != nullptr ? stats : &local;
        *counts = tesro_lexicon_stats{};
        Builder builder(handle, counts, scheme_id_of(handle));
        int rc = builder.read_words(words_file);
        if (rc != TESRO_SUCCESS) return rc;
        if (spellings_file != nullptr) {
            rc = builder.read_spellings(spellings_file);
            if (rc != TESRO_SUCCESS) return rc;
        }
        rc = builder.write(output_file);
        reset_pool(handle);
        return rc;
    });
}
