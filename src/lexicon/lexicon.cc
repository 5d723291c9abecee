/*
 * Finds the words a Latin input may stand for in a read-only mapped file, and builds such files.
 * Opening maps a file and checks it before use. A lookup then turns the input into a phonetic key,
 * gathers candidate word ids from the keys trie and its postings, aligns the input with the
 * spellings in each candidate's record, and ranks what fits. The ids the two tries give out are
 * also the row numbers of the postings and records tables, which ties all sections together. On
 * the building side words are added first, then extra spellings for them, and one write lays out
 * everything.
 */
#include "lexicon/lexicon.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <marisa/iostream.h>

namespace tesro::lexicon {

namespace {

// Sections start at multiples of this, because the offset tables are read in place as uint32_t.
// The mapping itself starts on a page boundary, so an aligned file offset is an aligned address.
constexpr size_t kAlignment = 8;

// The single-letter pieces a literal spelling is aligned with.
const IndexedUnit *letter_unit(unsigned char letter) {
    // Built once, on the first call, and not changed afterwards, so the pointers handed out stay
    // valid. Each entry has one alternative, its own byte, at no cost.
    static const std::vector<IndexedUnit> units = [] {
        std::vector<IndexedUnit> all;
        all.reserve(256);
        for (int c = 0; c < 256; ++c) all.emplace_back(Unit{{std::string(1, static_cast<char>(c)), 0.0f}});
        return all;
    }();
    return &units[letter];
}

// Bytes outside A to Z pass through unchanged, whatever the locale, so UTF-8 sequences survive.
// Typed input and literal spellings both go through here, which is what lets them be compared.
std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char &c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// Seven bits a byte, lowest first, with the top bit meaning that more follow: AC 02 gives 0x2C +
// (2 << 7) = 300. Returns false when the bytes run out or a fifth byte still asks for more; `at`
// has moved by then, so the caller must give up on the entry.
bool read_varint(const uint8_t *&at, const uint8_t *end, uint32_t *value) {
    uint32_t result = 0;
    for (int shift = 0; shift < 35 && at < end; shift += 7) {
        uint8_t byte = *at++;
        result |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            *value = result;
            return true;
        }
    }
    return false;
}

// The inverse of read_varint: 300 leaves 0x2C with the top bit set (AC), then 300 >> 7 = 2 (02).
// Zero still takes one byte.
void write_varint(std::string &out, uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Letters a phonetic key may hold, for the one-edit variants of a key.
constexpr std::string_view kKeyLetters = "abghijklmnprstuvyzC";

}  // namespace

// The writer and load() must compute the same value, so a change here makes existing files fail as
// damaged. The size is mixed in at the start, and the words are read in the machine's own byte
// order. The memcpy lets `data` start at any address.
uint64_t file_checksum(const uint8_t *data, size_t size) {
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        hash = (hash ^ word) * 0x100000001B3ull;
        hash ^= hash >> 29;
    }
    // The last one to seven bytes, when the size is no multiple of eight, go in singly.
    for (; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3ull;
    return hash ^ (hash >> 32);
}

// The mapping is null when open() failed before it was made. The tables, the tries and the letters
// of a literal spelling all point into it, so none may be used after this.
Lexicon::~Lexicon() {
    if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
}

// Returns null with *error set on any failure. Once mapping_ is set the object owns the mapping,
// so a failed load() needs no cleanup here: the unique_ptr destroys the object, which unmaps.
std::unique_ptr<Lexicon> Lexicon::open(const std::string &path, std::string *error) {
    std::unique_ptr<Lexicon> lexicon(new Lexicon());
    lexicon->path_ = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "Can't open lexicon " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat status;
    // load() copies a whole FileHeader from the start of the mapping, so a shorter file has to be
    // turned away before that.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < static_cast<off_t>(sizeof(FileHeader))) {
        ::close(fd);
        *error = "Not a lexicon file: " + path;
        return nullptr;
    }
    lexicon->mapping_size_ = static_cast<size_t>(status.st_size);
    // A mapping stays valid after its descriptor is closed, so the descriptor is not kept.
    void *mapping = mmap(nullptr, lexicon->mapping_size_, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED) {
        *error = "Can't map lexicon " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    lexicon->mapping_ = mapping;
    if (!lexicon->load(error)) return nullptr;
    return lexicon;
}

// Checks run from the outside in: magic and version first, since the other fields mean nothing
// without them, then size and checksum, then the sections. Only the end of each offset table is
// checked here; unit(), read_record() and add_postings() check the ranges of single entries as
// they read them.
bool Lexicon::load(std::string *error) {
    const auto *base = static_cast<const uint8_t *>(mapping_);
    std::memcpy(&header_, base, sizeof header_);
    auto malformed = [&](const char *what) {
        *error = "Not a lexicon file: " + path_ + " (" + what + ")";
        return false;
    };
    if (std::memcmp(header_.magic, kMagic, sizeof kMagic) != 0) return malformed("bad magic");
    if (header_.version != kVersion) return malformed("unknown version");
    // The scheme id must end within its field, so that it can be read as a C string without
    // running on into the next fields.
    if (std::memchr(header_.scheme_id, '\0', kSchemeIdSize) == nullptr) return malformed("bad header");
    if (header_.file_size != mapping_size_) return malformed("cut short or grown");
    if (file_checksum(base + sizeof header_, mapping_size_ - sizeof header_) != header_.checksum)
        return malformed("damaged");
    for (auto &section : header_.sections) {
        // The order of the tests matters: the subtraction cannot wrap, because a start beyond the
        // file has already been refused. Adding start and length instead could overflow and pass.
        if (section[0] % kAlignment != 0 || section[0] > mapping_size_ || section[1] > mapping_size_ - section[0])
            return malformed("section out of bounds");
    }
    auto section = [&](Section which) { return base + header_.sections[which][0]; };
    auto size = [&](Section which) { return static_cast<size_t>(header_.sections[which][1]); };
    try {
        // The tries are used where they lie in the mapping and not copied. marisa reports bytes it
        // cannot accept by throwing, which is turned into an ordinary error here.
        words_.map(section(kWordsTrie), size(kWordsTrie));
        keys_.map(section(kKeysTrie), size(kKeysTrie));
    } catch (const marisa::Exception &) {
        return malformed("bad trie");
    }
    // Ids from the tries are used as row numbers in the tables below, so both sides must agree on
    // how many there are.
    if (words_.num_keys() != header_.word_count || keys_.num_keys() != header_.key_count)
        return malformed("counts do not match");
    // Splits a section into count + 1 offsets and the data behind them. Entry i runs from offset i
    // to offset i + 1, so the extra offset closes the last entry: three entries take 16 bytes of
    // offsets.
    auto table = [&](Section which, uint32_t count, const uint32_t **offsets, const uint8_t **data,
                     size_t *data_size) {
        const size_t index_size = (static_cast<size_t>(count) + 1) * sizeof(uint32_t);
        if (size(which) < index_size) return false;
        *offsets = reinterpret_cast<const uint32_t *>(section(which));
        *data = section(which) + index_size;
        *data_size = size(which) - index_size;
        return (*offsets)[count] <= *data_size;
    };
    const uint8_t *postings = nullptr;
    size_t postings_size = 0;
    if (!table(kPostings, header_.key_count, &posting_offsets_, &postings, &postings_size))
        return malformed("bad postings");
    postings_ = reinterpret_cast<const uint32_t *>(postings);
    postings_count_ = postings_size / sizeof(uint32_t);
    // Posting offsets count word ids, not bytes, so the byte comparison inside `table` is too
    // loose for them and the end is compared again in the right measure.
    if (posting_offsets_[header_.key_count] > postings_count_) return malformed("bad postings");
    if (!table(kRecords, header_.word_count, &record_offsets_, &records_, &records_size_))
        return malformed("bad records");
    if (!table(kUnits, header_.unit_count, &unit_offsets_, &units_, &units_size_)) return malformed("bad units");
    // One empty slot for each unit, filled by unit() on first use. The vector is not resized after
    // this.
    expanded_.resize(header_.unit_count);
    return true;
}

// Decodes a piece the first time it is asked for and keeps it, since many words share the same
// pieces. Returns null for an id out of range or for bytes that end too early; nothing is kept
// then. The pointer stays valid as long as the lexicon.
const IndexedUnit *Lexicon::unit(uint32_t id) const {
    if (id >= header_.unit_count) return nullptr;
    if (expanded_[id]) return expanded_[id].get();
    uint32_t begin = unit_offsets_[id], end = unit_offsets_[id + 1];
    if (begin > end || end > units_size_) return nullptr;
    const uint8_t *at = units_ + begin, *stop = units_ + end;
    Unit stored;
    if (at >= stop) return nullptr;
    uint8_t count = *at++;
    for (uint8_t i = 0; i < count; ++i) {
        // Two bytes must remain for cost and length before either is read; the pattern's length is
        // checked on its own below.
        if (stop - at < 2) return nullptr;
        float bits = bits_of(at[0]);
        uint8_t length = at[1];
        at += 2;
        if (stop - at < length) return nullptr;
        stored.push_back({std::string(reinterpret_cast<const char *>(at), length), bits});
        at += length;
    }
    expanded_[id] = std::make_unique<IndexedUnit>(expand_unit(stored));
    return expanded_[id].get();
}

// Decodes one word's record. The piece ids of all its spellings go into the one list `units`, and
// each spelling names its stretch by first_unit and unit_count. Literal letters are views into the
// mapping, not copies. On false the outputs may be partly filled and must not be used.
bool Lexicon::read_record(uint32_t word, float *frequency_bits, std::vector<Spelling> *spellings,
                          std::vector<uint32_t> *units) const {
    spellings->clear();
    units->clear();
    if (word >= header_.word_count) return false;
    uint32_t begin = record_offsets_[word], end = record_offsets_[word + 1];
    // The shortest record is two bytes, the frequency cost and the spelling count, and both are
    // read without a further check.
    if (begin > end || end > records_size_ || end - begin < 2) return false;
    const uint8_t *at = records_ + begin, *stop = records_ + end;
    *frequency_bits = bits_of(at[0]);
    uint8_t count = at[1];
    at += 2;
    for (uint8_t i = 0; i < count; ++i) {
        // One byte for the kind and one for what follows it: the piece count here, or the cost of
        // a literal, which checks for its own two bytes again.
        if (stop - at < 2) return false;
        Spelling spelling;
        uint8_t kind = *at++;
        if (kind == kPiecesSpelling) {
            uint8_t pieces = *at++;
            spelling.first_unit = units->size();
            spelling.unit_count = pieces;
            for (uint8_t p = 0; p < pieces; ++p) {
                uint32_t id = 0;
                if (!read_varint(at, stop, &id)) return false;
                units->push_back(id);
            }
        } else if (kind == kLiteralSpelling) {
            if (stop - at < 2) return false;
            spelling.literal = true;
            spelling.bits = bits_of(at[0]);
            uint8_t length = at[1];
            at += 2;
            if (stop - at < length) return false;
            spelling.letters = std::string_view(reinterpret_cast<const char *>(at), length);
            at += length;
        } else {
            return false;
        }
        spellings->push_back(spelling);
    }
    return true;
}

// `limit` is the size the whole list may reach, not the number of words to add. The writer stores
// the most frequent words first, so a cut drops the rarest. An id or range that does not fit adds
// nothing.
void Lexicon::add_postings(size_t key_id, std::vector<uint32_t> *words, size_t limit) const {
    if (key_id >= header_.key_count) return;
    uint32_t begin = posting_offsets_[key_id], end = posting_offsets_[key_id + 1];
    if (begin > end || end > postings_count_) return;
    for (uint32_t i = begin; i < end && words->size() < limit; ++i) words->push_back(postings_[i]);
}

std::string Lexicon::word_text(uint32_t id) const {
    // A reverse lookup walks the trie from a leaf up, which costs more than
    // the rest of a short lookup: the words offered lately are kept.
    if (const std::string *known = texts_.find(id)) return *known;
    marisa::Agent agent;
    agent.set_query(static_cast<size_t>(id));
    words_.reverse_lookup(agent);
    // The key's text lives in the agent and goes with it, so it is copied. Returning by value also
    // keeps the caller's text apart from later evictions.
    return texts_.put(id, std::string(agent.key().ptr(), agent.key().length()));
}

// Appends a match for each word that some spelling fits within kMaxSpellingBits, taking its
// cheapest spelling. `matches` and `ids` grow together, so the same index means the same word in
// both. The texts stay empty until find() has chosen the words it returns. The thread_local
// vectors keep their capacity between calls.
void Lexicon::score(std::string_view typed, const std::vector<uint32_t> &words, bool allow_typos,
                    std::vector<Match> *matches, std::vector<uint32_t> *ids) const {
    thread_local std::vector<Spelling> spellings;
    thread_local std::vector<uint32_t> unit_ids;
    thread_local std::vector<const IndexedUnit *> pieces;
    for (uint32_t word : words) {
        // A word can come in under several keys, and find() calls this twice with the same lists.
        // Words that failed are not in `ids`, so the second call can try them again with typos
        // allowed.
        if (std::find(ids->begin(), ids->end(), word) != ids->end()) continue;
        float frequency_bits = 0;
        if (!read_record(word, &frequency_bits, &spellings, &unit_ids)) continue;
        Alignment best;
        for (const Spelling &spelling : spellings) {
            pieces.clear();
            if (spelling.literal) {
                for (char c : spelling.letters) pieces.push_back(letter_unit(static_cast<unsigned char>(c)));
            } else {
                bool usable = true;
                for (size_t u = spelling.first_unit; u < spelling.first_unit + spelling.unit_count; ++u) {
                    const IndexedUnit *piece = unit(unit_ids[u]);
                    if (piece == nullptr) usable = false;
                    pieces.push_back(piece);
                }
                // Only this spelling is dropped when one of its pieces can't be read; the word may
                // still match by another.
                if (!usable) continue;
            }
            // A spelling costing more than the most a match may cost is no
            // match; a cheaper one needs no alignment costlier than the rest.
            if (spelling.bits > kMaxSpellingBits) continue;
            Alignment alignment = align(typed, pieces.data(), pieces.size(), allow_typos, AlignmentCosts(),
                                        kMaxSpellingBits - spelling.bits);
            if (!alignment.found) continue;
            alignment.bits += spelling.bits;
            // At equal cost a complete alignment wins over one that only begins the word, as
            // find() ranks complete matches higher.
            if (!best.found || alignment.bits < best.bits ||
                (alignment.bits == best.bits && alignment.complete && !best.complete))
                best = alignment;
        }
        if (!best.found || best.bits > kMaxSpellingBits) continue;
        Match match;
        match.spelling_bits = best.bits;
        match.frequency_bits = frequency_bits;
        match.complete = best.complete;
        matches->push_back(std::move(match));
        ids->push_back(word);
    }
}

// Input that is empty or longer than kMaxTyped gives no matches and is not remembered. Case is
// folded before the memo is asked, so "Ab" and "ab" share one entry.
std::vector<Match> Lexicon::lookup(std::string_view input, size_t limit) const {
    if (input.empty() || input.size() > kMaxTyped) return {};
    std::string typed = lower_ascii(input);
    // The file never changes, so a result found once holds: the short
    // beginnings that many words share are looked up once.
    std::string memo_key = typed;
    // The separator keeps text and limit apart: without it "a" with limit 15 and "a1" with limit 5
    // would both become "a15".
    memo_key.push_back('\0');
    memo_key += std::to_string(limit);
    if (const std::vector<Match> *known = memo_.find(memo_key)) return *known;
    // put() needs a key that is not kept yet. The failed search just above ensures that, and
    // find() does not touch the memo.
    return memo_.put(memo_key, find(typed, limit));
}

// Works in two passes: the words under the key and under longer keys are scored strictly, and only
// when none of them is good does a search among neighbouring keys follow with typos allowed.
// `typed` must already be lower case.
std::vector<Match> Lexicon::find(const std::string &typed, size_t limit) const {
    std::vector<Match> matches;
    std::string key = phonetic_key(typed);
    // An empty key is a prefix of every key, so going on would offer completions unrelated to the
    // input.
    if (key.empty()) return matches;

    std::vector<uint32_t> words;
    marisa::Agent agent;
    agent.set_query(key.data(), key.size());
    // Exact words stop short of kMaxCandidates by kMaxCompletions, so a key shared by many words
    // cannot crowd out the completions.
    if (keys_.lookup(agent)) add_postings(agent.key().id(), &words, kMaxCandidates - kMaxCompletions);
    // Setting the query again resets the agent, so the predictive search starts from its first
    // result.
    agent.set_query(key.data(), key.size());
    const size_t completions_end = words.size() + kMaxCompletions;
    // Each predictive_search call moves on to the next key, so it stands last and is not run once
    // a limit is reached. The keys trie is built in weight order, which brings the branches of
    // frequent words forward.
    for (size_t taken = 0; taken < kCompletionKeys && words.size() < completions_end && keys_.predictive_search(agent);) {
        if (agent.key().length() == key.size()) continue;  // the key itself, taken above
        add_postings(agent.key().id(), &words, completions_end);
        ++taken;
    }
    std::vector<uint32_t> ids;
    score(typed, words, false, &matches, &ids);

    // Good enough: a word typed whole, or begun, at a small spelling cost.
    bool good = false;
    const float completion = AlignmentCosts().completion;
    for (const Match &match : matches)
        good = good || match.spelling_bits <= kGoodSpellingBits + (match.complete ? 0.0f : completion);
    // Input under four letters keeps what the first pass found, even if that is nothing.
    if (!good && typed.size() >= 4) {
        // A slip: the words found but not spelled, and the words under every
        // key one edit away, scored with typos allowed.
        std::vector<uint32_t> slipped;
        for (uint32_t word : words) {
            if (std::find(ids.begin(), ids.end(), word) == ids.end()) slipped.push_back(word);
        }
        // The limit counts only words added by the variants; those carried over from the first
        // pass come on top.
        const size_t slip_limit = slipped.size() + kMaxSlipCandidates;
        // Variants are made in one buffer and looked up as they come: most
        // are no key, and the trie says so within a few letters.
        std::string variant;
        // An insertion makes the longest variant, one letter more than the key.
        variant.reserve(key.size() + 1);
        std::vector<uint32_t> found;
        auto try_variant = [&] {
            // Removing the letter of a one-letter key leaves nothing, and swapping two equal
            // letters gives back the key itself.
            if (variant.empty() || variant == key) return;
            agent.set_query(variant.data(), variant.size());
            if (!keys_.lookup(agent)) return;
            found.clear();
            add_postings(agent.key().id(), &found, kMaxCandidates);
            for (uint32_t word : found) {
                if (slipped.size() >= slip_limit) break;
                if (std::find(slipped.begin(), slipped.end(), word) == slipped.end()) slipped.push_back(word);
            }
        };
        // Position i covers removing, swapping and replacing letter i and inserting before it. The
        // extra round at key.size() can only append. For the key "kb", round 0 tries "b", "bk",
        // then replacements such as "ab" and insertions such as "akb".
        for (size_t i = 0; i <= key.size() && slipped.size() < slip_limit; ++i) {
            // Every variant made at i begins with the key's first i letters:
            // once no key does, no variant from here on is a key.
            if (i > 0) {
                agent.set_query(key.data(), i);
                // Used as a yes-or-no test here: it succeeds when at least one key begins with
                // these i letters.
                if (!keys_.predictive_search(agent)) break;
            }
            if (i < key.size()) {
                variant.assign(key).erase(i, 1);
                try_variant();
                if (i + 1 < key.size()) {
                    variant.assign(key);
                    std::swap(variant[i], variant[i + 1]);
                    try_variant();
                }
            }
            for (char letter : kKeyLetters) {
                if (i < key.size() && letter != key[i]) {
                    variant.assign(key);
                    variant[i] = letter;
                    try_variant();
                }
                variant.assign(key).insert(i, 1, letter);
                try_variant();
            }
        }
        // Words already matched are in `ids` and are skipped, so they keep their cost from the
        // strict pass.
        score(typed, slipped, true, &matches, &ids);
    }

    // Positions are sorted instead of the matches, because `matches` and `ids` have to stay in
    // step.
    std::vector<size_t> order(matches.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Words that the input spells well come before the rest: the input
    // typed so far is what a user commits when they stop here.
    auto tier = [&](size_t i) { return matches[i].complete && matches[i].spelling_bits <= kGoodSpellingBits ? 0 : 1; };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (tier(a) != tier(b)) return tier(a) < tier(b);
        if (matches[a].bits() != matches[b].bits()) return matches[a].bits() < matches[b].bits();
        // Ids are unique within the list, so no two entries tie and the same input gives the same
        // order each time.
        return ids[a] < ids[b];
    });
    // Cutting comes before the texts are fetched, so the costly reverse lookup is done just for
    // the words returned.
    if (order.size() > limit) order.resize(limit);
    std::vector<Match> ranked;
    ranked.reserve(order.size());
    for (size_t i : order) {
        matches[i].text = word_text(ids[i]);
        ranked.push_back(std::move(matches[i]));
    }
    return ranked;
}

// The first key comes from the front alternative of each piece, and up to three more from changing
// a single piece. The first may be empty, which add_key() ignores. No piece may be empty, since
// front() is taken of each.
std::vector<std::string> keys_of(const std::vector<const Unit *> &pieces) {
    constexpr size_t kMaxKeys = 4;
    constexpr float kMaxVariantBits = 4.0f;
    std::vector<std::string> keys;
    std::string best;
    for (const Unit *piece : pieces) best += piece->front().pattern;
    keys.push_back(phonetic_key(best));
    // The spellings that differ from the likeliest in one piece, cheapest first.
    struct Variant {
        float bits;
        size_t piece;
        size_t alternative;
    };
    std::vector<Variant> variants;
    for (size_t p = 0; p < pieces.size(); ++p) {
        const Unit &unit = *pieces[p];
        for (size_t a = 1; a < unit.size(); ++a) {
            // The cost is what the change adds: an alternative of 4.5 bits beside a front of 1.0
            // adds 3.5 and is tried, while one of 5.5 adds 4.5 and is not.
            float bits = unit[a].bits - unit.front().bits;
            if (bits <= kMaxVariantBits) variants.push_back({bits, p, a});
        }
    }
    // Stable, so that variants of equal cost stay in piece order and the chosen keys do not depend
    // on the sort.
    std::stable_sort(variants.begin(), variants.end(),
                     [](const Variant &x, const Variant &y) { return x.bits < y.bits; });
    for (const Variant &variant : variants) {
        if (keys.size() >= kMaxKeys) break;
        std::string spelling;
        for (size_t p = 0; p < pieces.size(); ++p)
            spelling += (p == variant.piece ? (*pieces[p])[variant.alternative] : pieces[p]->front()).pattern;
        std::string key = phonetic_key(spelling);
        if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    return keys;
}

namespace {

// A piece as the file stores it: u8 alternative count, then each
// alternative's u8 cost (quarter bits), u8 length and pattern. Equal bytes
// are an equal piece, so the same bytes also intern it.
void append_unit(std::string &out, const Unit &unit) {
    // Count and lengths are single bytes, so both are cut at 255, and the loop stops at the same
    // number to agree with the count.
    out.push_back(static_cast<char>(std::min<size_t>(unit.size(), 255)));
    for (size_t i = 0; i < unit.size() && i < 255; ++i) {
        const std::string &pattern = unit[i].pattern;
        out.push_back(static_cast<char>(quantize_bits(unit[i].bits)));
        out.push_back(static_cast<char>(std::min<size_t>(pattern.size(), 255)));
        out.append(pattern, 0, std::min<size_t>(pattern.size(), 255));
    }
}

}  // namespace

// Ids are positions in units_, and write() stores the units in that order, so the ids in the
// records need no translation. Costs are compared as quantized, so pieces that round to the same
// bytes share an id and the first one seen is kept.
uint32_t LexiconWriter::intern_unit(const Unit &unit) {
    std::string bytes;
    append_unit(bytes, unit);
    auto found = unit_ids_.find(bytes);
    if (found != unit_ids_.end()) return found->second;
    uint32_t id = static_cast<uint32_t>(units_.size());
    units_.push_back(unit);
    unit_ids_.emplace(std::move(bytes), id);
    return id;
}

// An empty key is dropped, as a lookup never searches for one. The words stay in the order they
// were added until write() sorts them by count.
void LexiconWriter::add_key(const std::string &key, const std::string &word) {
    if (key.empty()) return;
    std::vector<std::string> &words = keys_[key];
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
}

// Returns false for an empty or repeated word, for no pieces or more than 255, which the record's
// count byte could not hold, and for a piece without alternatives. All of this is tested before
// anything is stored, so a refusal leaves the writer unchanged.
bool LexiconWriter::add_word(const std::string &word, double count, const std::vector<Unit> &pieces) {
    if (word.empty() || pieces.empty() || pieces.size() > 255 || words_.count(word) != 0) return false;
    std::vector<const Unit *> pointers;
    for (const Unit &piece : pieces) {
        if (piece.empty()) return false;
        pointers.push_back(&piece);
    }
    WordEntry entry;
    entry.count = count;
    for (const Unit &piece : pieces) entry.pieces.push_back(intern_unit(piece));
    for (const std::string &key : keys_of(pointers)) add_key(key, word);
    words_.emplace(word, std::move(entry));
    return true;
}

// The word must have been added before. Its key is registered too, so that input spelled this way
// leads to the word even when its pieces give other keys.
bool LexiconWriter::add_spelling(const std::string &latin, const std::string &word, float bits) {
    auto found = words_.find(word);
    std::string lowered = lower_ascii(latin);
    if (found == words_.end() || lowered.empty() || lowered.size() > 255) return false;
    // This comes before the limit of 32, so a known spelling can still get a lower cost when the
    // word is full. A repeat returns true but is not counted in spellings_.
    for (auto &literal : found->second.literals) {
        if (literal.first == lowered) {
            literal.second = std::min(literal.second, bits);
            return true;
        }
    }
    if (found->second.literals.size() >= 32) return false;
    found->second.literals.emplace_back(lowered, bits);
    add_key(phonetic_key(lowered), word);
    ++spellings_;
    return true;
}

const std::vector<uint32_t> *LexiconWriter::pieces_of(const std::string &word) const {
    auto found = words_.find(word);
    return found == words_.end() ? nullptr : &found->second.pieces;
}

// Worked out anew from the pieces, so keys that came from add_spelling() are not among them.
std::vector<std::string> LexiconWriter::keys_of_word(const std::string &word) const {
    auto found = words_.find(word);
    if (found == words_.end()) return {};
    std::vector<const Unit *> pieces;
    for (uint32_t id : found->second.pieces) pieces.push_back(&units_[id]);
    return keys_of(pieces);
}

// Zero stands both for an unknown word and for a known word with no count.
double LexiconWriter::count_of(const std::string &word) const {
    auto found = words_.find(word);
    return found == words_.end() ? 0 : found->second.count;
}

std::vector<std::string> LexiconWriter::words_with_key(const std::string &key) const {
    auto found = keys_.find(key);
    return found == keys_.end() ? std::vector<std::string>() : found->second;
}

namespace {

void pad(std::string &out) {
    while (out.size() % kAlignment != 0) out.push_back('\0');
}

// Written in the machine's own byte order, because load() reads the offsets in place without
// converting them.
void append_u32(std::string &out, uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

std::string trie_bytes(const marisa::Trie &trie) {
    std::ostringstream stream;
    stream << trie;
    return stream.str();
}

}  // namespace

// The tries must be built first, since marisa assigns the ids and each table is laid out in id
// order. The header is finished last, when offsets, sizes and checksum are known.
bool LexiconWriter::write(const std::string &path, std::string *error) {
    if (words_.empty()) {
        *error = "no words to write";
        return false;
    }
    // Word ids are the words trie's key ids.
    marisa::Keyset word_keys;
    for (const auto &[word, entry] : words_) word_keys.push_back(word.data(), word.size());
    marisa::Trie words_trie;
    words_trie.build(word_keys, MARISA_DEFAULT_NUM_TRIES | MARISA_TEXT_TAIL | MARISA_LABEL_ORDER);
    // Word id to entry. The pointers lead into words_, which must not change while this runs.
    std::vector<const std::pair<const std::string, WordEntry> *> by_id(words_trie.num_keys());
    for (const auto &item : words_) {
        marisa::Agent agent;
        agent.set_query(item.first.data(), item.first.size());
        if (!words_trie.lookup(agent)) {
            *error = "word trie lost a word";
            return false;
        }
        by_id[agent.key().id()] = &item;
    }

    // Frequency costs: -log2 of the word's share of all counts, each count
    // smoothed by a half so that a word of no count is still a word.
    double total = 0;
    // With two words of counts 3 and 0 the total is 3.5 + 0.5 = 4. The first costs log2(4 / 3.5),
    // about 0.19 bits, and the second log2(4 / 0.5) = 3 bits.
    for (const auto &item : words_) total += item.second.count + 0.5;
    auto frequency_bits = [&](double count) { return static_cast<float>(std::log2(total / (count + 0.5))); };
    // Four bits above a word of no count, so 7 in that example: a word outside the lexicon ranks
    // below each one in it.
    const float unknown_bits = frequency_bits(0) + 4.0f;

    std::unordered_map<std::string, uint32_t> word_ids;
    word_ids.reserve(by_id.size());
    for (uint32_t id = 0; id < by_id.size(); ++id) word_ids.emplace(by_id[id]->first, id);

    marisa::Keyset key_set;
    // A key weighs as much as its most frequent word, which decides the order in which find()
    // meets the completions.
    for (const auto &[key, words] : keys_) {
        double best = 0;
        for (const std::string &word : words) best = std::max(best, words_.at(word).count);
        key_set.push_back(key.data(), key.size(), static_cast<float>(best + 0.5));
    }
    marisa::Trie keys_trie;
    keys_trie.build(key_set, MARISA_DEFAULT_NUM_TRIES | MARISA_TEXT_TAIL | MARISA_WEIGHT_ORDER);

    // Postings: under each key its words, most frequent first.
    std::vector<std::vector<uint32_t>> postings(keys_trie.num_keys());
    for (const auto &[key, words] : keys_) {
        marisa::Agent agent;
        agent.set_query(key.data(), key.size());
        keys_trie.lookup(agent);
        std::vector<uint32_t> &list = postings[agent.key().id()];
        for (const std::string &word : words) list.push_back(word_ids.at(word));
        // Words of equal count keep the order in which they were added.
        std::stable_sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) {
            return by_id[a]->second.count > by_id[b]->second.count;
        });
    }
    std::string postings_section;
    // Counted in word ids, not bytes: lists of 2, 0 and 3 words give the offsets 0, 2, 2, 5. An
    // empty list is simply two equal offsets.
    uint32_t offset = 0;
    for (const auto &list : postings) {
        append_u32(postings_section, offset);
        offset += static_cast<uint32_t>(list.size());
    }
    append_u32(postings_section, offset);
    for (const auto &list : postings)
        for (uint32_t id : list) append_u32(postings_section, id);

    std::string record_data;
    std::string records_section;
    for (const auto *item : by_id) {
        append_u32(records_section, static_cast<uint32_t>(record_data.size()));
        const WordEntry &entry = item->second;
        record_data.push_back(static_cast<char>(quantize_bits(frequency_bits(entry.count))));
        // The pieces spelling is always there, hence the one; add_spelling() allows at most 32
        // literals, so the sum fits the byte.
        record_data.push_back(static_cast<char>(1 + entry.literals.size()));
        record_data.push_back(static_cast<char>(kPiecesSpelling));
        record_data.push_back(static_cast<char>(entry.pieces.size()));
        for (uint32_t unit : entry.pieces) write_varint(record_data, unit);
        for (const auto &[letters, bits] : entry.literals) {
            record_data.push_back(static_cast<char>(kLiteralSpelling));
            record_data.push_back(static_cast<char>(quantize_bits(bits)));
            record_data.push_back(static_cast<char>(letters.size()));
            record_data += letters;
        }
    }
    // The closing offset, which gives the last record its end.
    append_u32(records_section, static_cast<uint32_t>(record_data.size()));
    records_section += record_data;

    std::string unit_data;
    std::string units_section;
    for (const Unit &unit : units_) {
        append_u32(units_section, static_cast<uint32_t>(unit_data.size()));
        append_unit(unit_data, unit);
    }
    append_u32(units_section, static_cast<uint32_t>(unit_data.size()));
    units_section += unit_data;

    FileHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersion;
    header.word_count = static_cast<uint32_t>(words_trie.num_keys());
    header.key_count = static_cast<uint32_t>(keys_trie.num_keys());
    header.unit_count = static_cast<uint32_t>(units_.size());
    header.unknown_word_bits = unknown_bits;
    // snprintf cuts an id that is too long and still ends it with a null, which load() insists on.
    std::snprintf(header.scheme_id, kSchemeIdSize, "%s", scheme_id_.c_str());

    // Room for the header, which is copied in at the end. The padding gives the first section an
    // aligned start.
    std::string file(sizeof header, '\0');
    pad(file);
    const std::string sections[kSectionCount] = {trie_bytes(words_trie), trie_bytes(keys_trie), postings_section,
                                                 records_section, units_section};
    for (int i = 0; i < kSectionCount; ++i) {
        header.sections[i][0] = file.size();
        // The size leaves out the padding that follows, so a reader sees the section's own bytes
        // and nothing more.
        header.sections[i][1] = sections[i].size();
        file += sections[i];
        pad(file);
    }
    // Sizes and offsets are stored in 32 bits. An offset cut short in a table above implies a
    // section larger than this, so the one test covers those as well.
    if (file.size() > UINT32_MAX) {
        *error = "the lexicon would exceed 4 GB";
        return false;
    }
    header.file_size = static_cast<uint32_t>(file.size());
    // Covers everything behind the header, padding included, which is the same stretch load()
    // sums. It can't cover the header, which holds the checksum itself.
    header.checksum = file_checksum(reinterpret_cast<const uint8_t *>(file.data()) + sizeof header,
                                    file.size() - sizeof header);
    std::memcpy(&file[0], &header, sizeof header);

    // Written beside the target and renamed over it, so that a reader never
    // maps a half-written file.
    std::string temporary = path + ".tmp";
    std::FILE *out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        *error = "Can't write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose writes out what is still buffered and can fail too. It stands on the left of && so
    // that the file is closed even after a short write.
    written = std::fclose(out) == 0 && written;
    // The rename replaces the target in one step. A process that has the old file mapped goes on
    // reading the old contents until it opens the path again.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "Can't write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tesro::lexicon
