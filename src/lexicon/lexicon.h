// The installed lexicon: a read-only, memory-mapped file of a scheme's words
// with their frequencies and their spellings, found by what was typed.
//
// File layout (little-endian; every section 8-aligned):
//   header       magic "TSRLEX\0\1", version, counts, file size, checksum,
//                section table, scheme id
//   words        a marisa trie of the words; its key ids are the word ids
//   keys         a marisa trie of phonetic keys (spelling.h), weighted by the
//                frequency of their best word
//   postings     per key id: u32 offsets[keys + 1], then u32 word ids
//   records      per word id: u32 offsets[words + 1], then per word:
//                u8 frequency cost (quarter bits), u8 spelling count, then
//                each spelling: u8 kind 0 (pieces): u8 count, varint unit ids;
//                or kind 1 (a literal Latin spelling): u8 cost (quarter
//                bits), u8 length, its letters
//   units        per unit id: u32 offsets[units + 1], then per unit: u8
//                alternative count, and each: u8 cost (quarter bits), u8
//                length, its pattern
#pragma once

#include <marisa.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lexicon/fifo_cache.h"
#include "lexicon/spelling.h"

namespace tesro::lexicon {

constexpr char kMagic[8] = {'T', 'S', 'R', 'L', 'E', 'X', '\0', '\1'};
constexpr uint32_t kVersion = 1;
constexpr size_t kSchemeIdSize = 64;

enum Section { kWordsTrie, kKeysTrie, kPostings, kRecords, kUnits, kSectionCount };

struct FileHeader {
    char magic[8];
    uint32_t version;
    uint32_t word_count;
    uint32_t key_count;
    uint32_t unit_count;
    float unknown_word_bits;  // frequency cost given to a word the lexicon lacks
    uint32_t file_size;  // of the whole file, which a cut file fails
    uint64_t checksum;   // of everything after the header (file_checksum)
    uint64_t sections[kSectionCount][2];  // offset, size
    char scheme_id[kSchemeIdSize];        // NUL-terminated
};

// A 64-bit checksum of `size` bytes, eight at a time: a damaged file is
// refused before its tries are mapped (the trie library trusts its data).
uint64_t file_checksum(const uint8_t *data, size_t size);

enum SpellingKind : uint8_t { kPiecesSpelling = 0, kLiteralSpelling = 1 };

// A candidate word for a typed text, with its score in bits: the spelling
// cost of the typed text for the word plus the word's frequency cost.
struct Match {
    std::string text;
    float spelling_bits = 0;
    float frequency_bits = 0;
    bool complete = false;  // the whole word was typed, not only its beginning
    float bits() const { return spelling_bits + frequency_bits; }
};

class Lexicon {
public:
    // Maps the file; null with `error` set when it is missing or malformed.
    static std::unique_ptr<Lexicon> open(const std::string &path, std::string *error);
    ~Lexicon();
    Lexicon(const Lexicon &) = delete;
    Lexicon &operator=(const Lexicon &) = delete;

    // The best candidates for `typed`, cheapest first, at most `limit`.
    std::vector<Match> lookup(std::string_view typed, size_t limit) const;

    // The frequency cost of a word the lexicon does not hold.
    float unknown_word_bits() const { return header_.unknown_word_bits; }
    uint32_t word_count() const { return header_.word_count; }
    const char *scheme_id() const { return header_.scheme_id; }
    const std::string &path() const { return path_; }

    // Limits of a lookup.
    static constexpr size_t kMaxTyped = 48;            // longer inputs are not looked up
    static constexpr size_t kCompletionKeys = 24;      // keys taken from a prefix search
    static constexpr size_t kMaxCandidates = 96;       // words scored per lookup
    static constexpr size_t kMaxCompletions = 32;      // of them, words that only extend the key
    static constexpr size_t kMaxSlipCandidates = 96;   // words under keys one edit away
    static constexpr float kMaxSpellingBits = 14.0f;   // costlier spellings are no match
    static constexpr float kGoodSpellingBits = 6.0f;   // below: no slip search needed

private:
    Lexicon() = default;
    bool load(std::string *error);

    struct Spelling {
        bool literal = false;
        float bits = 0;
        size_t first_unit = 0;     // pieces: units[first_unit, first_unit + unit_count)
        size_t unit_count = 0;
        std::string_view letters;  // literal
    };
    bool read_record(uint32_t word, float *frequency_bits, std::vector<Spelling> *spellings,
                     std::vector<uint32_t> *units) const;
    const IndexedUnit *unit(uint32_t id) const;
    void add_postings(size_t key_id, std::vector<uint32_t> *words, size_t limit) const;
    void score(std::string_view typed, const std::vector<uint32_t> &words, bool allow_typos,
               std::vector<Match> *matches, std::vector<uint32_t> *ids) const;
    std::string word_text(uint32_t id) const;
    // lookup() without its memo, for lower case `typed`.
    std::vector<Match> find(const std::string &typed, size_t limit) const;

    std::string path_;
    void *mapping_ = nullptr;
    size_t mapping_size_ = 0;
    FileHeader header_{};
    marisa::Trie words_;
    marisa::Trie keys_;
    const uint32_t *posting_offsets_ = nullptr;
    const uint32_t *postings_ = nullptr;
    size_t postings_count_ = 0;
    const uint32_t *record_offsets_ = nullptr;
    const uint8_t *records_ = nullptr;
    size_t records_size_ = 0;
    const uint32_t *unit_offsets_ = nullptr;
    const uint8_t *units_ = nullptr;
    size_t units_size_ = 0;
    // Units with their rule variants, made on first use.
    mutable std::vector<std::unique_ptr<IndexedUnit>> expanded_;
    // The texts of the words offered lately, by word id.
    mutable FifoCache<uint32_t, std::string, 4096> texts_;
    // Results by lower case input and limit.
    mutable FifoCache<std::string, std::vector<Match>, 1024> memo_;
};

// Writes a lexicon file from words, their counts and their spellings.
class LexiconWriter {
public:
    explicit LexiconWriter(std::string scheme_id) : scheme_id_(std::move(scheme_id)) {}

    // A word with its count in running text (0 when unknown) and its pieces
    // (each piece's alternatives, cheapest first). False when it is a
    // duplicate or has nothing to spell it with.
    bool add_word(const std::string &word, double count, const std::vector<Unit> &pieces);
    // A literal Latin spelling of a word added before, at a cost in bits.
    bool add_spelling(const std::string &latin, const std::string &word, float bits);
    // The pieces of a word added before, or null.
    const std::vector<uint32_t> *pieces_of(const std::string &word) const;
    const Unit &unit(uint32_t id) const { return units_[id]; }
    size_t unit_count() const { return units_.size(); }
    std::vector<std::string> words_with_key(const std::string &key) const;
    // The phonetic keys of a word added before (empty when it is unknown),
    // and its count.
    std::vector<std::string> keys_of_word(const std::string &word) const;
    double count_of(const std::string &word) const;

    // Writes the file; false with `error` set on failure.
    bool write(const std::string &path, std::string *error);

    size_t word_count() const { return words_.size(); }
    size_t key_count() const { return keys_.size(); }
    size_t spelling_count() const { return spellings_; }

private:
    struct WordEntry {
        double count = 0;
        std::vector<uint32_t> pieces;
        std::vector<std::pair<std::string, float>> literals;
    };
    uint32_t intern_unit(const Unit &unit);
    void add_key(const std::string &key, const std::string &word);

    std::string scheme_id_;
    std::vector<Unit> units_;
    std::unordered_map<std::string, uint32_t> unit_ids_;
    std::unordered_map<std::string, WordEntry> words_;
    std::unordered_map<std::string, std::vector<std::string>> keys_;
    size_t spellings_ = 0;
};

// The phonetic keys under which a word of these pieces is found: those of
// its likeliest spelling and of the next likeliest ones that differ in key.
std::vector<std::string> keys_of(const std::vector<const Unit *> &pieces);

}  // namespace tesro::lexicon
