// Learning one word: the word is cleaned, split into tokens by their output
// values, reduced to at most 32 token choices, checked for plausibility and
// stored with every pattern its choices spell, its prefixes and its stems.
#include "words/learn.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "scheme/render.h"
#include "scheme/stem.h"
#include "scheme/tokenizer.h"
#include "words/words_store.h"

namespace {

constexpr int kMaxCombinations = 32;
constexpr int kMinPositions = 2;
constexpr int kRepeatLimit = 3;
constexpr int kPrefixConfidence = 1;
constexpr int kStemConfidence = 0;
// Longest word learned, in characters. Every prefix of a word is stored as
// a word of its own, so the work and the rows grow with the square of the
// length; the longest words of the language are well below this.
constexpr int kLongestWord = 128;
// Longest pattern trained, in bytes: several Latin letters for each of the
// longest word's characters.
constexpr size_t kLongestPattern = 4 * kLongestWord;

constexpr unsigned char kSeparators[] = {
    0x0A, 0x09, 0x0D, 0x2C, 0x2E, 0x2F, 0x3C, 0x3E, 0x3F, 0x3B, 0x27, 0x3A,
    0x22, 0x5B, 0x5D, 0x7B, 0x7D, 0x7E, 0x60, 0x21, 0x40, 0x23, 0x24, 0x25,
    0x5E, 0x26, 0x2A, 0x28, 0x29, 0x2D, 0x5F, 0x2B, 0x3D, 0x5C, 0x7C, 0x20,
};

// Old chillu spellings (consonant, virama, joiner) become the atomic letters;
// the danda is dropped.
constexpr const char *kReplacements[][2] = {
    {"\xE0\xB4\xA8\xE0\xB5\x8D\xE2\x80\x8D", "\xE0\xB5\xBB"},
    {"\xE0\xB4\xA3\xE0\xB5\x8D\xE2\x80\x8D", "\xE0\xB5\xBA"},
    {"\xE0\xB4\xB2\xE0\xB5\x8D\xE2\x80\x8D", "\xE0\xB5\xBD"},
    {"\xE0\xB4\xB3\xE0\xB5\x8D\xE2\x80\x8D", "\xE0\xB5\xBE"},
    {"\xE0\xB4\xB0\xE0\xB5\x8D\xE2\x80\x8D", "\xE0\xB5\xBC"},
    {"\xE0\xA5\xA4", ""},
};

bool is_word_separator(unsigned char byte) {
    return std::find(std::begin(kSeparators), std::end(kSeparators), byte) != std::end(kSeparators);
}

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Length of the acceptable sequence starting at `text`, or 0: well-formed
// UTF-8 whose only ASCII controls are tab, line feed and carriage return.
int valid_sequence_length(const unsigned char *text) {
    unsigned char lead = text[0];
    if (lead < 0x80) return lead == 0x09 || lead == 0x0A || lead == 0x0D || in_range(lead, 0x20, 0x7E) ? 1 : 0;
    return static_cast<int>(tesro::utf8::valid_sequence_length(text));
}

using Alternatives = std::vector<vtoken *>;
using Positions = std::vector<Alternatives>;

varray *position_at(varray *positions, size_t index) {
    return static_cast<varray *>(varray_get(positions, static_cast<int>(index)));
}

Positions read_positions(varray *positions) {
    Positions result(static_cast<size_t>(varray_length(positions)));
    for (size_t j = 0; j < result.size(); ++j) {
        varray *alternatives = position_at(positions, j);
        auto **tokens = reinterpret_cast<vtoken **>(alternatives->memory);
        result[j].assign(tokens, tokens + varray_length(alternatives));
    }
    return result;
}

// Writes the reduced alternatives back into the pooled arrays they came
// from, dropping the arrays of positions that were removed.
void write_positions(varray *positions, const std::vector<varray *> &arrays,
                     const std::vector<bool> &kept, const Positions &reduced) {
    varray_clear(positions);
    size_t next = 0;
    for (size_t j = 0; j < arrays.size(); ++j) {
        if (!kept[j]) continue;
        varray *alternatives = arrays[j];
        varray_clear(alternatives);
        for (vtoken *token : reduced[next]) varray_push(alternatives, token);
        varray_push(positions, alternatives);
        ++next;
    }
}

// The product of the alternative counts, stopping once it passes the limit.
int combinations(const Positions &positions) {
    long long product = 1;
    for (const Alternatives &alternatives : positions) {
        product *= static_cast<long long>(alternatives.size());
        if (product > kMaxCombinations) return kMaxCombinations + 1;
    }
    return static_cast<int>(product);
}

bool dropped_by_learning(int type) {
    return type == TESRO_TOKEN_AS_TYPED || type == TESRO_TOKEN_KIND_7 || type == TESRO_TOKEN_KIND_8 ||
           type == TESRO_TOKEN_VIRAMA || type == TESRO_TOKEN_NON_JOINER;
}

int position_class(size_t index, size_t count) {
    if (index == 0) return TESRO_TOKEN_ACCEPT_AT_START;
    if (index == count - 1) return TESRO_TOKEN_ACCEPT_AT_END;
    return TESRO_TOKEN_ACCEPT_IN_MIDDLE;
}

// Whether the filter removes `token` from position `index` of `count`,
// which had `choices` alternatives.
bool refused_at(const vtoken *token, size_t index, size_t count, size_t choices) {
    if (dropped_by_learning(token->type)) return true;
    return choices > 1 && token->accept_condition != TESRO_TOKEN_ACCEPT_ANYWHERE &&
           token->accept_condition != position_class(index, count);
}

void filter_alternatives(Positions &positions) {
    for (size_t j = 0; j < positions.size(); ++j) {
        Alternatives &alternatives = positions[j];
        const size_t choices = alternatives.size();
        auto refused = [&](const vtoken *token) { return refused_at(token, j, positions.size(), choices); };
        alternatives.erase(std::remove_if(alternatives.begin(), alternatives.end(), refused),
                           alternatives.end());
    }
}

// Whether reduction would leave the positions as they are: the filter
// removes nothing and the combinations are few enough (most words).
bool needs_no_reduction(varray *positions) {
    const size_t count = static_cast<size_t>(varray_length(positions));
    long long product = 1;
    for (size_t j = 0; j < count; ++j) {
        varray *alternatives = position_at(positions, j);
        const size_t choices = static_cast<size_t>(varray_length(alternatives));
        if (choices == 0) return false;
        auto **tokens = reinterpret_cast<vtoken **>(alternatives->memory);
        for (size_t i = 0; i < choices; ++i) {
            if (refused_at(tokens[i], j, count, choices)) return false;
        }
        product *= static_cast<long long>(choices);
        if (product > kMaxCombinations) return false;
    }
    return true;
}

// Drops negative-priority alternatives position by position until the word
// is small enough. A position whose alternatives are all negative keeps its
// first one: emptying it would lose a piece of the word.
void drop_negative_priorities(Positions &positions) {
    for (Alternatives &alternatives : positions) {
        if (alternatives.size() <= 1) continue;
        Alternatives kept;
        for (vtoken *token : alternatives) {
            if (token->priority >= 0) kept.push_back(token);
        }
        if (kept.empty()) kept.push_back(alternatives.front());
        alternatives.swap(kept);
        if (combinations(positions) <= kMaxCombinations) return;
    }
}

// The position to lose its last alternative next, or -1. Where the last
// alternatives' priorities rise somewhere along the word, the position that
// first showed the lowest of them; otherwise the first position with the
// most alternatives.
int choose_position_to_trim(const Positions &positions) {
    int lowest = INT_MAX;
    int lowest_at = -1;
    bool rises = false;
    for (size_t j = 0; j < positions.size(); ++j) {
        if (positions[j].size() <= 1) continue;
        int priority = positions[j].back()->priority;
        if (lowest_at == -1 || priority < lowest) {
            lowest = priority;
            lowest_at = static_cast<int>(j);
        } else if (priority > lowest) {
            rises = true;
        }
    }
    if (rises) return lowest_at;

    int widest = -1;
    for (size_t j = 0; j < positions.size(); ++j) {
        if (widest == -1 || positions[j].size() > positions[static_cast<size_t>(widest)].size()) {
            widest = static_cast<int>(j);
        }
    }
    if (widest == -1 || positions[static_cast<size_t>(widest)].size() <= 1) return -1;
    return widest;
}

void trim_alternatives(Positions &positions) {
    while (combinations(positions) > kMaxCombinations) {
        int chosen = choose_position_to_trim(positions);
        if (chosen == -1) return;
        positions[static_cast<size_t>(chosen)].pop_back();
    }
}

// The id of a stored word: from what this transaction already knows, else
// from the store (whose last-stored-word cache answers right after a store).
int find_word_id(tesro_handle *handle, const char *word, tesro::WrittenRows *rows, int64_t *id) {
    // The words store's stage knows the ids of a corpus transaction itself.
    if (words_store_staging(handle)) rows = nullptr;
    if (rows != nullptr) {
        if (std::optional<int64_t> known = rows->word_id(word)) {
            *id = *known;
            return TESRO_SUCCESS;
        }
    }
    int rc = words_store_find_word(handle, word, id);
    if (rc == TESRO_SUCCESS && rows != nullptr && *id > 0) rows->remember_word(word, *id);
    return rc;
}

// The pattern a combination spells, kept from one combination to the next:
// the odometer changes the tokens from some position on, so only the
// patterns from there are spelt again. Non-joiners and joiners add nothing.
class Spelling {
public:
    // Spells `sequence` again from token `from`.
    void update(const std::vector<vtoken *> &sequence, size_t from) {
        ends_.resize(sequence.size() + 1);
        ends_[0] = 0;
        text_.resize(ends_[from]);
        for (size_t i = from; i < sequence.size(); ++i) {
            const vtoken *token = sequence[i];
            if (token->type != TESRO_TOKEN_NON_JOINER && token->type != TESRO_TOKEN_JOINER) text_ += token->pattern;
            ends_[i + 1] = text_.size();
        }
    }
    // The pattern of the first `length` tokens.
    std::string_view of_first(size_t length) const { return std::string_view(text_).substr(0, ends_[length]); }

private:
    std::string text_;
    std::vector<size_t> ends_;  // ends_[i]: bytes spelt by the first i tokens
};

// Links `pattern` to the stored word `id`.
int link_pattern(tesro_handle *handle, std::string_view pattern, int64_t id, bool keep_unlearned,
                 tesro::WrittenRows *rows) {
    // A staged link costs less than the look-up that would skip it.
    if (rows != nullptr && words_store_staging(handle)) rows = nullptr;
    if (rows != nullptr && rows->link_known(pattern, id, keep_unlearned)) return TESRO_SUCCESS;
    int rc = words_store_add_pattern(handle, pattern, id, keep_unlearned ? 1 : 0);
    if (rc == TESRO_SUCCESS && rows != nullptr) rows->remember_link(pattern, id, keep_unlearned);
    return rc;
}

// Links `pattern` to `word`. A word that is not stored gets no link: a link
// must always reach a word.
int store_pattern(tesro_handle *handle, std::string_view pattern, const char *word, bool keep_unlearned,
                  tesro::WrittenRows *rows) {
    int64_t id = -1;
    int rc = find_word_id(handle, word, rows, &id);
    if (rc != TESRO_SUCCESS || id < 0) return rc;
    return link_pattern(handle, pattern, id, keep_unlearned, rows);
}

// Renders and links the prefixes of `sequence` from `first_length` to n - 1
// tokens; the first combination also stores the prefix words themselves.
// Each prefix extends the one before by a token, so where rendering allows
// it (rendering_is_repeatable) the rendering is extended too instead of
// being made again from the first token.
int store_prefixes(tesro_handle *handle, const std::vector<vtoken *> &sequence, const Spelling &spelling,
                   size_t first_length, bool first_combination, tesro::WrittenRows *rows) {
    const size_t count = sequence.size();
    if (count < 3 || first_length >= count) return TESRO_SUCCESS;
    const bool extend = rendering_is_repeatable(handle);
    tesro::TokenRenderer rendering;
    varray *prefix = nullptr;
    int rc = TESRO_SUCCESS;
    if (extend) {
        rc = rendering.begin(handle);
        for (size_t i = 0; rc == TESRO_SUCCESS && i + 1 < first_length; ++i) rc = rendering.add(sequence[i]);
        if (rc != TESRO_SUCCESS) return rc;
    } else {
        prefix = get_pooled_array(handle);
        for (size_t i = 0; i + 1 < first_length; ++i) varray_push(prefix, sequence[i]);
    }

    for (size_t length = first_length; length < count; ++length) {
        vtoken *last = sequence[length - 1];
        const char *rendered = nullptr;  // valid until the next token is rendered
        if (extend) {
            rc = rendering.add(last);
            rendered = rendering.text();
        } else {
            varray_push(prefix, last);
            vword *word = nullptr;
            rc = render_tokens(handle, prefix, &word);
            if (rc == TESRO_SUCCESS) rendered = word->text;
        }
        if (rc != TESRO_SUCCESS) return rc;
        if (first_combination) {
            rc = words_store_add_word(handle, rendered, kPrefixConfidence);
            if (rc != TESRO_SUCCESS) return rc;
        }
        rc = store_pattern(handle, spelling.of_first(length), rendered, true, rows);
        if (rc != TESRO_SUCCESS) return rc;
    }
    return TESRO_SUCCESS;
}

}  // namespace

namespace tesro {

const std::string &WrittenRows::link_key(std::string_view pattern, int64_t word_id) const {
    key_.assign(reinterpret_cast<const char *>(&word_id), sizeof word_id);
    key_ += pattern;
    return key_;
}

std::optional<int64_t> WrittenRows::word_id(const char *word) const {
    key_.assign(word);
    auto found = word_ids_.find(key_);
    if (found == word_ids_.end()) return std::nullopt;
    return found->second;
}

void WrittenRows::remember_word(const char *word, int64_t word_id) {
    if (word_ids_.size() >= kLimit) word_ids_.clear();
    word_ids_[word] = word_id;
}

bool WrittenRows::link_known(std::string_view pattern, int64_t word_id, bool keep_unlearned) const {
    auto found = links_.find(link_key(pattern, word_id));
    if (found == links_.end()) return false;
    return keep_unlearned || found->second;
}

void WrittenRows::remember_link(std::string_view pattern, int64_t word_id, bool keep_unlearned) {
    if (links_.size() >= kLimit) links_.clear();
    bool &learned = links_[link_key(pattern, word_id)];
    learned = learned || !keep_unlearned;
}

void WrittenRows::clear() {
    word_ids_.clear();
    links_.clear();
}

int WordsTransaction::begin(bool immediate) {
    int rc = immediate ? words_store_begin_immediate(handle_) : words_store_begin(handle_);
    open_ = rc == TESRO_SUCCESS;
    return rc;
}

int WordsTransaction::commit() {
    if (!open_) return TESRO_SUCCESS;
    rows_.clear();
    // Staged writes that cannot be written leave the transaction incomplete.
    int rc = words_store_write_staged(handle_);
    if (rc != TESRO_SUCCESS) {
        rollback();
        return rc;
    }
    rc = words_store_commit(handle_);
    words_store_end_staging(handle_);
    // A commit that failed (a busy database, say) may leave the transaction
    // open; it is rolled back so that the next operation starts clean.
    if (rc == TESRO_SUCCESS || sqlite3_get_autocommit(handle_->internal->known_words) != 0) {
        open_ = false;
        if (rc != TESRO_SUCCESS) words_store_forget_last_word(handle_);
    } else {
        rollback();
    }
    return rc;
}

void WordsTransaction::rollback() {
    if (!open_) return;
    open_ = false;
    rows_.clear();
    // The failure that led here is the one the caller reports, whatever the
    // rollback says.
    std::string failure = strbuf_to_s(handle_->internal->last_error);
    words_store_rollback(handle_);
    set_last_error(handle_, "%s", failure.c_str());
}

}  // namespace tesro

int is_valid_utf8(const char *text) {
    if (text == nullptr) return 0;
    const auto *cursor = reinterpret_cast<const unsigned char *>(text);
    while (*cursor != '\0') {
        int length = valid_sequence_length(cursor);
        if (length == 0) return 0;
        cursor += length;
    }
    return 1;
}

strbuf *normalize_word(tesro_handle *handle, const char *word) {
    strbuf *cleaned = get_pooled_string(handle);
    const char *start = word;
    while (*start != '\0' && is_word_separator(static_cast<unsigned char>(*start))) ++start;
    size_t length = std::strlen(start);
    while (length > 0 && is_word_separator(static_cast<unsigned char>(start[length - 1]))) --length;
    strbuf_add_bytes(cleaned, start, static_cast<int>(length));

    for (const auto &replacement : kReplacements) strbuf_replace(cleaned, replacement[0], replacement[1]);

    strbuf_remove_from_first(cleaned, TESRO_ZWNJ);
    strbuf_remove_from_last(cleaned, TESRO_ZWNJ);
    strbuf_remove_from_first(cleaned, TESRO_ZWJ);
    return cleaned;
}

void reduce_alternatives(varray *positions) {
    if (positions == nullptr || varray_length(positions) == 0 || needs_no_reduction(positions)) return;
    std::vector<varray *> arrays;
    for (int j = 0; j < varray_length(positions); ++j) {
        arrays.push_back(static_cast<varray *>(varray_get(positions, j)));
    }
    Positions reduced = read_positions(positions);

    filter_alternatives(reduced);
    std::vector<bool> kept(reduced.size());
    for (size_t j = 0; j < reduced.size(); ++j) kept[j] = !reduced[j].empty();
    reduced.erase(std::remove_if(reduced.begin(), reduced.end(),
                                 [](const Alternatives &alternatives) { return alternatives.empty(); }),
                  reduced.end());

    if (combinations(reduced) > kMaxCombinations) {
        drop_negative_priorities(reduced);
        trim_alternatives(reduced);
    }
    write_positions(positions, arrays, kept, reduced);
}

int check_learnable(tesro_handle *handle, varray *positions, const char *word) {
    if (varray_length(positions) < kMinPositions) {
        set_last_error(handle, "Nothing to learn from '%s'", word);
        return 0;
    }
    bool only_vowels = true;
    const vtoken *unmatched = nullptr;
    int repeats = 0;
    int previous_id = 0;
    for (int j = 0; j < varray_length(positions) && unmatched == nullptr; ++j) {
        varray *alternatives = static_cast<varray *>(varray_get(positions, j));
        for (int i = 0; i < varray_length(alternatives); ++i) {
            const auto *token = static_cast<const vtoken *>(varray_get(alternatives, i));
            if (token->type == TESRO_TOKEN_UNMATCHED) {
                only_vowels = false;
                unmatched = token;
                break;
            }
            if (token->type != TESRO_TOKEN_VOWEL) only_vowels = false;
            if (token->id == previous_id) {
                ++repeats;
            } else {
                repeats = 0;
                previous_id = token->id;
            }
        }
    }
    if (only_vowels) {
        set_last_error(handle, "Word contains only vowels. Nothing to learn from '%s'", word);
        return 0;
    }
    if (unmatched != nullptr) {
        set_last_error(handle, "Can't process '%s'. One or more characters in '%s' are not known",
                       unmatched->pattern, word);
        return 0;
    }
    if (repeats >= kRepeatLimit) {
        set_last_error(handle, "'%s' looks incorrect. Not learning anything", word);
        return 0;
    }
    return 1;
}

int store_patterns(tesro_handle *handle, varray *positions, const char *word) {
    return store_patterns(handle, positions, word, nullptr);
}

// Visits the combinations like an odometer whose last position turns
// fastest. Consecutive combinations share the tokens before the position
// that turned last, and so their shorter prefixes: those were stored with
// the previous combination and are not rendered again.
int store_patterns(tesro_handle *handle, varray *positions, const char *word,
                   tesro::WrittenRows *rows) {
    Positions alternatives = read_positions(positions);
    const size_t count = alternatives.size();
    for (const Alternatives &position : alternatives) {
        if (position.empty()) return TESRO_SUCCESS;  // no combination exists
    }
    std::vector<size_t> choice(count, 0);
    std::vector<vtoken *> sequence(count);
    Spelling spelling;
    size_t turned = 0;  // first position whose choice changed
    // Storing prefix words does not change the word's id: it is found once.
    int64_t word_id = -1;
    bool word_id_found = false;
    for (int combination = 0; combination < kMaxCombinations; ++combination) {
        for (size_t j = turned; j < count; ++j) sequence[j] = alternatives[j][choice[j]];
        spelling.update(sequence, turned);

        int rc = TESRO_SUCCESS;
        if (!word_id_found) {
            rc = find_word_id(handle, word, rows, &word_id);
            if (rc != TESRO_SUCCESS) return rc;
            word_id_found = true;
        }
        if (word_id >= 0) rc = link_pattern(handle, spelling.of_first(count), word_id, false, rows);
        if (rc != TESRO_SUCCESS) return rc;
        rc = store_prefixes(handle, sequence, spelling, std::max<size_t>(2, turned + 1), combination == 0, rows);
        if (rc != TESRO_SUCCESS) return rc;

        size_t j = count;
        while (j > 0) {
            --j;
            if (++choice[j] < alternatives[j].size()) break;
            choice[j] = 0;
            if (j == 0) return TESRO_SUCCESS;
        }
        turned = j;
    }
    return TESRO_SUCCESS;
}

int learn_word(tesro_handle *handle, const char *word, int confidence) {
    return learn_word(handle, word, confidence, nullptr);
}

int check_trainable_pattern(tesro_handle *handle, const char *pattern) {
    const char *start = pattern;
    while (*start == ' ') ++start;
    if (*start == '\0') {
        set_last_error(handle, "Nothing to train: the pattern is empty");
        return TESRO_ARGS_ERROR;
    }
    for (const char *p = pattern; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7F) {
            set_last_error(handle, "Pattern holds a control character. Not training anything");
            return TESRO_ERROR;
        }
    }
    if (!is_valid_utf8(pattern)) {
        set_last_error(handle, "Incorrect encoding. Expected UTF-8 string");
        return TESRO_ERROR;
    }
    const size_t length = std::strlen(pattern);
    if (length > kLongestPattern) {
        set_last_error(handle, "Pattern of %d bytes is too long to train (at most %d)",
                       static_cast<int>(std::min<size_t>(length, INT_MAX)), static_cast<int>(kLongestPattern));
        return TESRO_ERROR;
    }
    return TESRO_SUCCESS;
}

int find_learned_word(tesro_handle *handle, const char *word, int64_t *id) {
    *id = -1;
    const char *cleaned = strbuf_to_s(normalize_word(handle, word));
    int rc = TESRO_SUCCESS;
    if (cleaned[0] != '\0') rc = words_store_find_word(handle, cleaned, id);
    // A word stored as given, before cleaning existed, is still found.
    if (rc == TESRO_SUCCESS && *id < 0 && std::strcmp(cleaned, word) != 0 && word[0] != '\0')
        rc = words_store_find_word(handle, word, id);
    return rc;
}

int learn_word(tesro_handle *handle, const char *word, int confidence, tesro::WrittenRows *rows) {
    if (handle == nullptr || word == nullptr) return TESRO_ARGS_ERROR;
    if (word[0] == '\0') {
        set_last_error(handle, "Nothing to learn: the word is empty");
        return TESRO_ARGS_ERROR;
    }
    if (!words_store_enabled(handle)) return TESRO_ERROR;
    if (!is_valid_utf8(word)) {
        set_last_error(handle, "Incorrect encoding. Expected UTF-8 string");
        return TESRO_ERROR;
    }
    strbuf *cleaned = normalize_word(handle, word);
    const int characters = utf8_length(strbuf_to_s(cleaned));
    if (characters > kLongestWord) {
        set_last_error(handle, "Word of %d characters is too long to learn (at most %d)", characters,
                       kLongestWord);
        return TESRO_ERROR;
    }
    varray *positions = get_pooled_array(handle);
    int rc = tokenize(handle, strbuf_to_s(cleaned), TESRO_TOKENIZER_VALUE, TESRO_MATCH_ALL, positions);
    if (rc != TESRO_SUCCESS) return rc;
    reduce_alternatives(positions);
    if (!check_learnable(handle, positions, strbuf_to_s(cleaned))) return TESRO_ERROR;
    rc = words_store_add_word(handle, strbuf_to_s(cleaned), confidence);
    if (rc != TESRO_SUCCESS) return rc;
    return store_patterns(handle, positions, strbuf_to_s(cleaned), rows);
}

extern "C" TESRO_EXPORT int tesro_learn(tesro_handle *handle, const char *word) {
    if (handle == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] {
        reset_pool(handle);
        if (!words_store_enabled(handle)) return TESRO_ERROR;
        tesro::WordsTransaction transaction(handle);
        int rc = transaction.begin();
        if (rc != TESRO_SUCCESS) return rc;
        rc = learn_word(handle, word, 1, &transaction.rows());
        if (rc != TESRO_SUCCESS) return rc;

        tesro::StemList stems(varray_init());
        rc = get_stems(handle, word, stems.get());
        if (rc != TESRO_SUCCESS) return rc;
        // A stem that cannot be learned is skipped; the word stands.
        for (int i = 0; i < varray_length(stems.get()); ++i) {
            const auto *stem = static_cast<const vword *>(varray_get(stems.get(), i));
            learn_word(handle, stem->text, kStemConfidence, &transaction.rows());
        }
        return transaction.commit();
    });
}
