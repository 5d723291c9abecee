// Greedy longest-match tokenization of a text against the scheme's tokens,
// by pattern (Latin input) or by value (text in the script). Every answer that
// needs the scheme database is cached per handle, negative answers included,
// so a warm handle tokenizes without touching SQLite.
#include "scheme/tokenizer.h"

#include <algorithm>
#include <atomic>
#include <setjmp.h>
#include <signal.h>

#include <cstdio>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "base/varray_inline.h"
#include "scheme/case_fold.h"
#include "scheme/scheme_store.h"
#include "scheme/stem.h"

namespace tesro {

// A hash for the short texts the tokenizer looks up on every keystroke
// (patterns of a few letters, their LIKE characters): eight bytes at a time
// with a multiply-and-shift mix, cheaper than the standard library's
// general-purpose hash for keys this short.
struct ShortTextHash {
    size_t operator()(std::string_view text) const noexcept {
        uint64_t hash = 0x9E3779B97F4A7C15ULL ^ text.size();
        const char *at = text.data();
        size_t left = text.size();
        for (; left >= 8; at += 8, left -= 8) {
            uint64_t word;
            std::memcpy(&word, at, 8);
            hash = (hash ^ word) * 0xBF58476D1CE4E5B9ULL;
            hash ^= hash >> 31;
        }
        if (left > 0) {
            uint64_t word = 0;
            for (size_t i = 0; i < left; ++i) word |= uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
            hash = (hash ^ word) * 0x94D049BB133111EBULL;
            hash ^= hash >> 29;
        }
        return static_cast<size_t>(hash);
    }
};

// The answer of the prefix-counting LIKE queries below, from memory: every
// pattern, and every value of a token that has a pattern, as the sequence of
// characters LIKE compares (append_like_characters: 32-bit units, so a prefix of
// units is a prefix of characters), with every prefix of each kept as a view
// into one buffer, so that "does some text start with the candidate" is one
// hash lookup. Built from the scheme file on the handle's connection, so it
// sees what the queries would see, and dropped whenever the scheme file may
// have changed (scheme_mirrors_usable).
class PrefixSet {
public:
    // A text is appended to buffer() by the caller, from `start` on.
    std::string &buffer() { return buffer_; }
    void end_text(size_t start) {
        texts_.push_back({start, buffer_.size() - start});
        any_text_ = true;
    }

    // Indexes the prefixes; call once, after the last add (the buffer must
    // not move afterwards).
    void seal() {
        std::string_view all(buffer_);
        prefixes_.reserve(texts_.size() * 2);
        for (const auto &[offset, length] : texts_) {
            for (size_t end = kUnit; end <= length; end += kUnit) prefixes_.insert(all.substr(offset, end));
        }
        texts_.clear();
        texts_.shrink_to_fit();
    }

    bool has_prefix(std::string_view characters) const {
        // The empty text is a prefix of every text, the empty one included.
        if (characters.empty()) return any_text_;
        return prefixes_.count(characters) != 0;
    }

private:
    static constexpr size_t kUnit = 4;

    std::string buffer_;
    std::vector<std::pair<size_t, size_t>> texts_;
    std::unordered_set<std::string_view, ShortTextHash> prefixes_;
    bool any_text_ = false;
};

// The scheme's tokens as the token queries return them, read once per
// tokenizer mode with that mode's prefix set: by pattern (exact match type,
// in id order), or by value1 or value2, grouped by the lower-cased pattern
// as the value queries group them.
class TokenTable {
public:
    using Tokens = std::vector<vtoken *>;

    // The current row of kPatternRows / kValueRows.
    void add_pattern_row(sqlite3_stmt *row);
    void add_value_row(sqlite3_stmt *row);

    // kTokensByPattern: null when nothing matches.
    const Tokens *by_pattern(std::string_view pattern) const {
        auto found = by_pattern_.find(pattern);
        return found == by_pattern_.end() ? nullptr : &found->second;
    }
    // kTokensByValue (or kTokensByValueAnyMatch for TESRO_MATCH_ALL); null
    // when nothing matches. Answers are kept: the value side is small.
    const Tokens *by_value(std::string_view value, int match_type);

private:
    struct Row {
        vtoken token;
        bool pattern_null = true;
        bool priority_null = false;
        std::string lower_pattern;  // as SQLite's lower(): ASCII letters only
    };
    std::string_view key_of(const unsigned char *text, int bytes);

    std::deque<vtoken> pattern_tokens_;
    std::deque<Row> rows_;  // value rows, in id order
    std::deque<std::string> texts_;  // the keys below point into these
    std::unordered_map<std::string_view, Tokens, ShortTextHash> by_pattern_;
    std::unordered_map<std::string_view, std::vector<const Row *>> rows_by_value_;
    // Grouped answers by value and match type, and the records they hold
    // (the pattern is the lower-cased one).
    std::unordered_map<std::string, Tokens> by_value_;
    std::deque<vtoken> grouped_;
};

// One position of the handle's last pattern tokenization, kept so that the
// next keystroke (the same input and one more letter) tokenizes only what
// the new letter can change.
struct KeptPosition {
    size_t start = 0;
    size_t covered = 0;
    bool reached_end = false;  // the scan stopped only because the input ended
    const TokenTable::Tokens *tokens = nullptr;  // null: the unmatched character
    // With reached_end: the bytes the scan had looked at, and whether it can
    // go on from there with more input (it read the in-memory table from the
    // input itself, not from a lower-cased copy).
    size_t scanned = 0;
    bool resumable = false;
};

struct KeptTokenization {
    std::string input;
    int mode = -1;
    int match_type = -1;
    std::vector<KeptPosition> positions;
};

// How LIKE compares on the connection, the prefixes of each tokenizer
// mode's texts (each set loaded when its mode first asks: typing needs only
// the patterns, reverse transliteration and learning only the values), the
// tokens themselves, and the last tokenization made from them.
struct TokenPrefixIndex {
    bool fold_case = true;     // LIKE ignores the case of ASCII letters
    bool blobs_match = false;  // LIKE can match a blob
    std::unique_ptr<PrefixSet> patterns;
    std::unique_ptr<PrefixSet> values;  // value1 and value2
    std::unique_ptr<TokenTable> pattern_tokens;  // loaded with `patterns`
    std::unique_ptr<TokenTable> value_tokens;    // loaded with `values`
    KeptTokenization last;
    std::string like_scratch;  // append_like_characters of the candidate
};

}  // namespace tesro

namespace {

constexpr const char *kTokensByPattern =
    "select id, type, match_type, pattern, value1, value2, value3, tag, priority, "
    "accept_condition, flags from symbols where pattern = ?1 and match_type = 1;";

constexpr const char *kTokensByValueAnyMatch =
    "select min(id) as id, type, match_type, lower(pattern) as pattern, value1, value2, value3, "
    "tag, priority, accept_condition, flags from symbols where value1 = ?1 or value2 = ?1 "
    "group by lower(pattern) order by priority desc, id asc;";

constexpr const char *kTokensByValue =
    "select min(id) as id, type, match_type, lower(pattern) as pattern, value1, value2, value3, "
    "tag, priority, accept_condition, flags from symbols where (value1 = ?1 or value2 = ?1) "
    "and match_type = ?2 group by lower(pattern) order by priority desc, id asc;";

// The candidate is bound with its LIKE wildcards escaped, so it only ever
// matches as a literal prefix; LIKE still folds ASCII case.
constexpr const char *kPossiblePatterns =
    "select count(pattern) as cnt from symbols where pattern like ?1 escape '\\';";

constexpr const char *kPossibleValues =
    "select count(pattern) as cnt from symbols "
    "where value1 like ?1 escape '\\' or value2 like ?1 escape '\\';";

constexpr char kLikeEscape = '\\';
constexpr int kUnmatchedTokenId = -99;

// How SQLite's LIKE behaves on this connection: whether ASCII case is
// ignored, whether non-ASCII case is ignored too (a Unicode-aware LIKE,
// which the index cannot mirror) and whether blobs can match.
// The pattern mode's prefixes (every pattern) and tokens (those the pattern
// query finds: exact match type), and the value mode's prefixes (the values
// of tokens with a pattern) and tokens (every token with a value), the
// tokens in the column order of fill_token_from_row.
constexpr const char *kTokenPatterns = "select pattern from symbols where pattern is not null;";
constexpr const char *kPatternTokens =
    "select id, type, match_type, pattern, value1, value2, value3, tag, priority, accept_condition, "
    "flags from symbols where pattern is not null and match_type = 1 order by id;";
constexpr const char *kValueTokens =
    "select id, type, match_type, pattern, value1, value2, value3, tag, priority, accept_condition, "
    "flags from symbols where value1 is not null or value2 is not null order by id;";
constexpr const char *kLikeProbe = "select 'a' like 'A', '\xC3\x84' like '\xC3\xA4', x'61' like 'a';";
// Prefix questions answered by queries before the index is built. Loading
// it costs about as much as three or four of those queries (each scans the
// whole table), and one transliteration of a word asks several, so it is
// built at the first question; tests set the counter to keep the queries.
constexpr int kQueriesBeforeIndex = 0;
// After a failed load the queries answer; the load is tried again after this
// many of them.
constexpr int kQueriesAfterFailedLoad = -1024;

// The two answers that possible_tokens_cache entries point at; never freed.
const int kLongerMatchPossible = 1;
const int kNoLongerMatch = 0;

void free_token_list(void *list) { varray_free(static_cast<varray *>(list), free); }

struct TokenListDeleter {
    void operator()(varray *list) const { free_token_list(list); }
};
// A list of heap tokens from make_token, owned until it is handed to the cache.
using TokenList = std::unique_ptr<varray, TokenListDeleter>;

std::string_view view_of(const strbuf *text) { return {text->data, text->size}; }

// A pooled string borrowed for one tokenization, at its first use, and
// handed back afterwards, so that callers tokenizing many texts between
// pool resets reuse the same few buffers.
class BorrowedString {
public:
    explicit BorrowedString(tesro_handle *handle) : handle_(handle) {}
    ~BorrowedString() {
        if (text_ != nullptr) return_string_to_pool(handle_, text_);
    }
    BorrowedString(const BorrowedString &) = delete;
    BorrowedString &operator=(const BorrowedString &) = delete;
    strbuf *get() {
        if (text_ == nullptr) text_ = get_pooled_string(handle_);
        return text_;
    }

private:
    tesro_handle *handle_;
    strbuf *text_ = nullptr;
};

// Buffers reused by every step of one tokenization; the look-ups from
// memory need only the candidate, the queries the others too.
struct Scratch {
    explicit Scratch(tesro_handle *handle) : candidate(handle), key(handle), like_pattern(handle) {}
    BorrowedString candidate;
    BorrowedString key;
    BorrowedString like_pattern;
};

// Appends the decimal digits of `number`, as "%d" would.
void append_decimal(strbuf *text, int number) {
    char digits[16];
    char *end = digits + sizeof digits;
    char *cursor = end;
    unsigned magnitude = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        *--cursor = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) *--cursor = '-';
    strbuf_add_bytes(text, cursor, static_cast<int>(end - cursor));
}

// The characters LIKE compares in the NUL-terminated `text`, ASCII letters
// lower-cased when `fold_case` is set, each as four big-endian bytes.
void append_like_characters(const char *text, bool fold_case, std::string &characters) {
    // A character takes at least one byte of the text: room for four bytes a
    // byte is enough, and what is not written is cut off at the end.
    size_t at = characters.size();
    characters.resize(at + 4 * std::strlen(text));
    const auto *cursor = reinterpret_cast<const unsigned char *>(text);
    while (*cursor != 0) {
        // Decoded as LIKE decodes; a decoded lead byte is never ASCII.
        uint32_t c = tesro::utf8::decode(cursor);
        if (fold_case && c >= 'A' && c <= 'Z') c += 'a' - 'A';
        characters[at++] = static_cast<char>(c >> 24);
        characters[at++] = static_cast<char>(c >> 16);
        characters[at++] = static_cast<char>(c >> 8);
        characters[at++] = static_cast<char>(c);
    }
    characters.resize(at);
}

void add_like_text(tesro::PrefixSet &set, const char *text, bool fold_case) {
    size_t start = set.buffer().size();
    append_like_characters(text, fold_case, set.buffer());
    set.end_text(start);
}

bool likeable(sqlite3_stmt *row, int column, bool blobs_match) {
    int type = sqlite3_column_type(row, column);
    return type != SQLITE_NULL && (blobs_match || type != SQLITE_BLOB);
}

const char *row_text(sqlite3_stmt *row, int column) {
    const unsigned char *text = sqlite3_column_text(row, column);
    return text != nullptr ? reinterpret_cast<const char *>(text) : "";
}

// How LIKE compares here; null when it cannot be mirrored (it folds the
// case of non-ASCII letters) or cannot be asked.
std::shared_ptr<tesro::TokenPrefixIndex> probe_like(sqlite3 *db) {
    tesro::Statement probe;
    if (probe.prepare(db, kLikeProbe) != SQLITE_OK || sqlite3_step(probe) != SQLITE_ROW) return nullptr;
    if (sqlite3_column_int(probe, 1) != 0) return nullptr;
    auto index = std::make_shared<tesro::TokenPrefixIndex>();
    index->fold_case = sqlite3_column_int(probe, 0) != 0;
    index->blobs_match = sqlite3_column_int(probe, 2) != 0;
    return index;
}

// Reads one mode's texts from the scheme file, as LIKE compares them; null
// when the file cannot be read (the queries then run, and report).
// Reads one mode's prefixes (the texts as LIKE compares them) and tokens
// from the scheme file into the index; false when the file cannot be read
// (the queries then run, and report).
bool load_mode(sqlite3 *db, tesro::TokenPrefixIndex &index, int mode) {
    const bool by_pattern = mode == TESRO_TOKENIZER_PATTERN;
    auto set = std::make_unique<tesro::PrefixSet>();
    auto table = std::make_unique<tesro::TokenTable>();
    int rc;
    if (by_pattern) {
        tesro::Statement patterns;
        if (patterns.prepare(db, kTokenPatterns) != SQLITE_OK) return false;
        while ((rc = sqlite3_step(patterns)) == SQLITE_ROW) {
            if (likeable(patterns, 0, index.blobs_match)) add_like_text(*set, row_text(patterns, 0), index.fold_case);
        }
        if (rc != SQLITE_DONE) return false;
    }
    tesro::Statement rows;
    if (rows.prepare(db, by_pattern ? kPatternTokens : kValueTokens) != SQLITE_OK) return false;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        if (by_pattern) {
            table->add_pattern_row(rows);
            continue;
        }
        // The prefix query on values counts only tokens that have a pattern.
        if (sqlite3_column_type(rows, 3) != SQLITE_NULL) {
            for (int column : {4, 5}) {
                if (likeable(rows, column, index.blobs_match))
                    add_like_text(*set, row_text(rows, column), index.fold_case);
            }
        }
        table->add_value_row(rows);
    }
    if (rc != SQLITE_DONE) return false;
    set->seal();
    (by_pattern ? index.patterns : index.values) = std::move(set);
    (by_pattern ? index.pattern_tokens : index.value_tokens) = std::move(table);
    return true;
}

// The handle's mirror of the scheme, made at its first question; null while
// the queries are to answer (the LIKE probe failed, or the scheme file may
// be changing under the handle).
tesro::TokenPrefixIndex *scheme_mirror(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (internal->prefix_queries < kQueriesBeforeIndex) return nullptr;
    if (!scheme_mirrors_usable(handle)) return nullptr;
    if (!internal->token_prefixes) internal->token_prefixes = probe_like(internal->db);
    tesro::TokenPrefixIndex *index = internal->token_prefixes.get();
    if (index == nullptr) internal->prefix_queries = kQueriesAfterFailedLoad;
    return index;
}

// The prefix set of the mode, loaded at the handle's first question; null
// while the queries are to answer (the LIKE probe failed, the set could not
// be read, or the scheme file may be changing under the handle).
const tesro::PrefixSet *prefix_set(tesro_handle *handle, int mode, bool *fold_case) {
    tesro_internal *internal = handle->internal;
    tesro::TokenPrefixIndex *index = scheme_mirror(handle);
    if (index == nullptr) return nullptr;
    std::unique_ptr<tesro::PrefixSet> &set = mode == TESRO_TOKENIZER_PATTERN ? index->patterns : index->values;
    if (!set && !load_mode(internal->db, *index, mode)) {
        internal->prefix_queries = kQueriesAfterFailedLoad;
        return nullptr;
    }
    *fold_case = index->fold_case;
    return set.get();
}

// The mode's tokens in memory, read with its prefix set; null when they
// cannot be (the queries then answer, and report).
tesro::TokenTable *token_table(tesro_handle *handle, int mode) {
    bool fold_case = true;
    if (prefix_set(handle, mode, &fold_case) == nullptr) return nullptr;
    tesro::TokenPrefixIndex *index = handle->internal->token_prefixes.get();
    return (mode == TESRO_TOKENIZER_PATTERN ? index->pattern_tokens : index->value_tokens).get();
}

}  // namespace

namespace tesro {

std::string_view TokenTable::key_of(const unsigned char *text, int bytes) {
    return texts_.emplace_back(reinterpret_cast<const char *>(text), static_cast<size_t>(bytes));
}

void TokenTable::add_pattern_row(sqlite3_stmt *row) {
    // pattern = ?1 compares text with text
    if (sqlite3_column_type(row, 3) != SQLITE_TEXT) return;
    const unsigned char *pattern = sqlite3_column_text(row, 3);
    int bytes = sqlite3_column_bytes(row, 3);
    vtoken &token = pattern_tokens_.emplace_back();
    fill_token_from_row(&token, row);
    std::string_view key(reinterpret_cast<const char *>(pattern), static_cast<size_t>(bytes));
    auto found = by_pattern_.find(key);
    if (found == by_pattern_.end()) found = by_pattern_.emplace(key_of(pattern, bytes), Tokens{}).first;
    found->second.push_back(&token);
}

void TokenTable::add_value_row(sqlite3_stmt *row) {
    bool value1 = sqlite3_column_type(row, 4) == SQLITE_TEXT;
    bool value2 = sqlite3_column_type(row, 5) == SQLITE_TEXT;
    if (!value1 && !value2) return;
    Row &stored = rows_.emplace_back();
    fill_token_from_row(&stored.token, row);
    stored.pattern_null = sqlite3_column_type(row, 3) == SQLITE_NULL;
    stored.priority_null = sqlite3_column_type(row, 8) == SQLITE_NULL;
    if (!stored.pattern_null) {
        const unsigned char *pattern = sqlite3_column_text(row, 3);
        stored.lower_pattern.assign(reinterpret_cast<const char *>(pattern),
                                    static_cast<size_t>(sqlite3_column_bytes(row, 3)));
        for (char &c : stored.lower_pattern) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    std::string_view first;
    for (int column : {4, 5}) {
        if (sqlite3_column_type(row, column) != SQLITE_TEXT) continue;
        const unsigned char *value = sqlite3_column_text(row, column);
        int bytes = sqlite3_column_bytes(row, column);
        std::string_view key(reinterpret_cast<const char *>(value), static_cast<size_t>(bytes));
        if (column == 5 && value1 && key == first) continue;  // one row, once
        auto found = rows_by_value_.find(key);
        if (found == rows_by_value_.end())
            found = rows_by_value_.emplace(key_of(value, bytes), std::vector<const Row *>{}).first;
        found->second.push_back(&stored);
        if (column == 4) first = found->first;
    }
}

const TokenTable::Tokens *TokenTable::by_value(std::string_view value, int match_type) {
    auto rows = rows_by_value_.find(value);
    if (rows == rows_by_value_.end()) return nullptr;
    std::string key(value);
    key.push_back('\0');
    key += std::to_string(match_type);
    auto known = by_value_.find(key);
    if (known != by_value_.end()) return known->second.empty() ? nullptr : &known->second;

    // Rows come in id order, so the first row of each group is the one
    // min(id) picks; null patterns make one group of their own.
    std::vector<const Row *> groups;
    std::unordered_set<std::string_view> seen;
    bool null_group = false;
    for (const Row *candidate : rows->second) {
        const Row &row = *candidate;
        if (match_type != TESRO_MATCH_ALL && row.token.match_type != match_type) continue;
        if (row.pattern_null ? std::exchange(null_group, true) : !seen.insert(row.lower_pattern).second) continue;
        groups.push_back(&row);
    }
    // order by priority desc (a null priority last), id asc
    std::stable_sort(groups.begin(), groups.end(), [](const Row *left, const Row *right) {
        if (left->priority_null != right->priority_null) return right->priority_null;
        return left->token.priority > right->token.priority;
    });
    Tokens &answer = by_value_[key];
    for (const Row *row : groups) {
        vtoken &token = grouped_.emplace_back(row->token);
        size_t length = std::min(row->lower_pattern.size(), size_t{TESRO_SYMBOL_MAX - 1});
        std::memcpy(token.pattern, row->lower_pattern.data(), length);
        token.pattern[length] = '\0';
        answer.push_back(&token);
    }
    return answer.empty() ? nullptr : &answer;
}

}  // namespace tesro

namespace {

// Bytes the escaped LIKE pattern for `text` takes, its final "%" included.
size_t like_pattern_size(const strbuf *text) {
    size_t size = text->size + 1;
    for (size_t index = 0; index < text->size; ++index) {
        char byte = text->data[index];
        if (byte == kLikeEscape || byte == '%' || byte == '_') ++size;
    }
    return size;
}

tesro::Statement &token_query_for(tesro_internal *internal, int mode, int match_type,
                                  const char **sql) {
    if (mode == TESRO_TOKENIZER_PATTERN) {
        *sql = kTokensByPattern;
        return internal->tokenize_by_pattern_stmt;
    }
    if (match_type == TESRO_MATCH_ALL) {
        *sql = kTokensByValueAnyMatch;
        return internal->tokenize_by_value_any_stmt;
    }
    *sql = kTokensByValue;
    return internal->tokenize_by_value_stmt;
}

// Runs the mode's token query for one candidate. On rows, *tokens receives a
// new list of new records owned by the caller and *found is 1; otherwise
// *tokens is untouched and *found is 0.
int query_tokens(tesro_handle *handle, const strbuf *text, int mode, int match_type,
                 varray **tokens, int *found) {
    *found = 0;
    tesro_internal *internal = handle->internal;
    const char *sql = nullptr;
    tesro::Statement &query = token_query_for(internal, mode, match_type, &sql);
    if (!query.prepared() && query.prepare(internal->db, sql) != SQLITE_OK) {
        set_last_error(handle, "Failed to tokenize : %s", sqlite3_errmsg(internal->db));
        return TESRO_ERROR;
    }

    sqlite3_bind_text(query, 1, text->data, static_cast<int>(text->size), SQLITE_STATIC);
    if (mode == TESRO_TOKENIZER_VALUE && match_type != TESRO_MATCH_ALL)
        sqlite3_bind_int(query, 2, match_type);

    TokenList list;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        if (!list) list.reset(varray_init());
        vtoken *token = make_token(0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
        fill_token_from_row(token, query);
        varray_push(list.get(), token);
    }
    bool failed = rc != SQLITE_DONE;
    if (failed) set_last_error(handle, "Failed to read tokens : %s", sqlite3_errmsg(internal->db));
    // The bound text lives in a scratch buffer, so the bindings go with the reset.
    int reset_rc = sqlite3_reset(query);
    sqlite3_clear_bindings(query);
    if (!failed && reset_rc != SQLITE_OK) {
        set_last_error(handle, "Failed to read tokens : %s", sqlite3_errmsg(internal->db));
        failed = true;
    }
    if (failed) return TESRO_ERROR;
    if (list) {
        *tokens = list.release();
        *found = 1;
    }
    return TESRO_SUCCESS;
}

// `text` with \, % and _ escaped, followed by the % that makes it a prefix test.
void build_prefix_like_pattern(strbuf *pattern, const strbuf *text) {
    strbuf_clear(pattern);
    for (size_t index = 0; index < text->size; ++index) {
        char byte = text->data[index];
        if (byte == kLikeEscape || byte == '%' || byte == '_') strbuf_addc(pattern, kLikeEscape);
        strbuf_addc(pattern, byte);
    }
    strbuf_addc(pattern, '%');
}

// A look-up's answer: tokens from the in-memory table, or a list from the
// caches (or the queries).
struct Match {
    const tesro::TokenTable::Tokens *table = nullptr;
    varray *list = nullptr;

    bool found() const { return table != nullptr || list != nullptr; }
    vtoken *first() const {
        if (table != nullptr) return table->front();
        return list != nullptr && varray_length(list) > 0 ? static_cast<vtoken *>(varray_get(list, 0)) : nullptr;
    }
    void copy_to(varray *destination) const {
        if (table != nullptr) {
            for (vtoken *token : *table) tesro::fast::push(destination, token);
        } else if (list != nullptr) {
            varray_copy(list, destination);
        }
    }
};

// Whether a token whose pattern (or value) begins with the candidate and is
// longer may exist. A matched candidate answers from its precomputed flag bit;
// otherwise the answer comes from the in-memory prefix set, or from the cache
// or one counting query.
int has_longer_matches(tesro_handle *handle, const vtoken *first, Scratch &scratch, int mode,
                       bool *answer) {
    if (first != nullptr) {
        int bit = mode == TESRO_TOKENIZER_PATTERN ? TESRO_FLAG_MORE_MATCHES_FOR_PATTERN
                                                  : TESRO_FLAG_MORE_MATCHES_FOR_VALUE;
        *answer = (first->flags & bit) != 0;
        return TESRO_SUCCESS;
    }

    tesro_internal *internal = handle->internal;
    strbuf *candidate = scratch.candidate.get();
    bool fold_case = true;
    if (const tesro::PrefixSet *set = prefix_set(handle, mode, &fold_case)) {
        // A pattern too long for LIKE makes the query fail: no.
        if (like_pattern_size(candidate) >
            static_cast<size_t>(sqlite3_limit(internal->db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))) {
            *answer = false;
            return TESRO_SUCCESS;
        }
        std::string &characters = internal->token_prefixes->like_scratch;
        characters.clear();
        append_like_characters(candidate->data, fold_case, characters);
        *answer = set->has_prefix(characters);
        return TESRO_SUCCESS;
    }

    strbuf *key = scratch.key.get();
    strbuf_clear(key);
    strbuf_add_bytes(key, candidate->data, static_cast<int>(candidate->size));
    append_decimal(key, mode);
    if (void *cached = internal->possible_tokens_cache.get(view_of(key))) {
        *answer = *static_cast<const int *>(cached) != 0;
        return TESRO_SUCCESS;
    }
    ++internal->prefix_queries;

    bool by_pattern = mode == TESRO_TOKENIZER_PATTERN;
    tesro::Statement &query =
        by_pattern ? internal->possible_patterns_stmt : internal->possible_values_stmt;
    if (!query.prepared() &&
        query.prepare(internal->db, by_pattern ? kPossiblePatterns : kPossibleValues) != SQLITE_OK) {
        set_last_error(handle, "Failed to prepare query for possible tokens detection : %s",
                       sqlite3_errmsg(internal->db));
        return TESRO_ERROR;
    }

    strbuf *like_pattern = scratch.like_pattern.get();
    build_prefix_like_pattern(like_pattern, candidate);
    bool answered = false;
    {
        tesro::ResetOnExit reset(query);
        sqlite3_bind_text(query, 1, like_pattern->data, static_cast<int>(like_pattern->size),
                          SQLITE_STATIC);
        answered = sqlite3_step(query) == SQLITE_ROW;
        *answer = answered && sqlite3_column_int(query, 0) > 0;
    }
    // A failed step answers no for now, but is not remembered: the failure
    // may be passing (a locked file) and a cached "no" would cut matches for
    // the life of the handle.
    if (answered) {
        const int *constant = *answer ? &kLongerMatchPossible : &kNoLongerMatch;
        internal->possible_tokens_cache.put(view_of(key), const_cast<int *>(constant), nullptr);
    }
    return TESRO_SUCCESS;
}

// The tokens for the candidate in scratch.candidate: from the in-memory
// table, else from the caches or the database. Cached lists belong to
// tokens_cache.
int lookup_tokens(tesro_handle *handle, tesro::TokenTable *table, Scratch &scratch, int mode,
                  int match_type, Match *match) {
    *match = Match{};
    strbuf *candidate = scratch.candidate.get();
    if (table != nullptr) {
        match->table = mode == TESRO_TOKENIZER_PATTERN ? table->by_pattern(view_of(candidate))
                                                       : table->by_value(view_of(candidate), match_type);
        return TESRO_SUCCESS;
    }

    tesro_internal *internal = handle->internal;
    strbuf *key = scratch.key.get();
    strbuf_clear(key);
    strbuf_add_bytes(key, candidate->data, static_cast<int>(candidate->size));
    append_decimal(key, mode);
    append_decimal(key, match_type);

    if (void *cached = internal->tokens_cache.get(view_of(key))) {
        match->list = static_cast<varray *>(cached);
        return TESRO_SUCCESS;
    }
    if (internal->no_tokens_cache.contains(view_of(key))) return TESRO_SUCCESS;

    varray *fresh = nullptr;
    int found = 0;
    int rc = query_tokens(handle, candidate, mode, match_type, &fresh, &found);
    if (rc != TESRO_SUCCESS) return rc;
    if (!found) {
        internal->no_tokens_cache.put(view_of(key), nullptr, nullptr);
        return TESRO_SUCCESS;
    }
    assert(varray_length(fresh) > 0);
    internal->tokens_cache.put(view_of(key), fresh, free_token_list);
    match->list = fresh;
    return TESRO_SUCCESS;
}

// The synthetic token for a character that starts no match. Pooled.
vtoken *make_unmatched_token(tesro_handle *handle, const char *character, size_t length) {
    char text[TESRO_SYMBOL_MAX];
    size_t kept = length < TESRO_SYMBOL_MAX - 1 ? length : TESRO_SYMBOL_MAX - 1;
    memcpy(text, character, kept);
    text[kept] = '\0';
    return get_pooled_token(handle, kUnmatchedTokenId, TESRO_TOKEN_UNMATCHED, TESRO_MATCH_EXACT,
                            text, text, "", "", "", 0, 0, 0);
}

// Finds the position that starts at `segment`: extends the candidate one
// character at a time while a longer match may exist and keeps the longest
// candidate that matched, or the unmatched first character. Appends the
// position's alternatives to `result` and describes it in `kept`. With
// `from` (the same position of the last keystroke, whose scan stopped at
// the end of the shorter input), the scan goes on where that one stopped:
// every step before depended only on the characters it had seen.
// `typed` is the input as typed at this position, when `segment` is a copy
// with its leading capital lowered: a character that matches nothing stays
// as it was typed.
int tokenize_position(tesro_handle *handle, tesro::TokenTable *table, const char *segment, int mode,
                      int match_type, Scratch &scratch, varray *result, tesro::KeptPosition *kept,
                      const tesro::KeptPosition *from = nullptr, const char *typed = nullptr) {
    strbuf *candidate = scratch.candidate.get();
    strbuf_clear(candidate);
    Match best;
    size_t best_length = 0;
    size_t first_character_length = 0;
    const char *scan = segment;
    bool longer = false;
    if (from != nullptr) {
        strbuf_add_bytes(candidate, segment, static_cast<int>(from->scanned));
        scan = segment + from->scanned;
        first_character_length = tesro::utf8::sequence_length(segment);
        if (from->tokens != nullptr) {
            best.table = from->tokens;
            best_length = from->covered;
        }
        longer = true;
    }

    while (from == nullptr || *scan != '\0') {
        from = nullptr;
        size_t step = tesro::utf8::sequence_length(scan);
        if (step < candidate->capacity - candidate->size) {
            // Room enough: appended in place (strbuf_add_bytes otherwise).
            std::memcpy(candidate->data + candidate->size, scan, step);
            candidate->size += step;
            candidate->data[candidate->size] = '\0';
        } else {
            strbuf_add_bytes(candidate, scan, static_cast<int>(step));
        }
        scan += step;
        if (first_character_length == 0) first_character_length = step;

        Match match;
        int rc = lookup_tokens(handle, table, scratch, mode, match_type, &match);
        if (rc != TESRO_SUCCESS) return rc;
        if (match.found()) {
            best = match;
            best_length = candidate->size;
        }

        longer = false;
        rc = has_longer_matches(handle, match.first(), scratch, mode, &longer);
        if (rc != TESRO_SUCCESS) return rc;
        if (!longer || *scan == '\0') break;
    }

    if (!best.found() && mode == TESRO_TOKENIZER_PATTERN) {
        if (std::string lowered; tesro::lower_leading_capital(handle, segment, lowered)) {
            int rc = tokenize_position(handle, table, lowered.c_str(), mode, match_type, scratch, result, kept,
                                       nullptr, segment);
            kept->resumable = false;
            return rc;
        }
    }
    varray *alternatives = get_pooled_array(handle);
    if (best.found()) {
        best.copy_to(alternatives);
    } else {
        const char *character = typed != nullptr ? typed : segment;
        varray_push(alternatives, make_unmatched_token(handle, character, first_character_length));
        best_length = first_character_length;
    }
    varray_push(result, alternatives);
    kept->covered = best_length;
    kept->reached_end = longer;  // the scan would have gone on with more input
    kept->tokens = best.table;
    kept->scanned = candidate->size;
    kept->resumable = longer && table != nullptr && best.list == nullptr;
    return TESRO_SUCCESS;
}

}  // namespace

namespace {

bool read_pragma(sqlite3 *db, tesro::Statement &statement, const char *sql, int64_t *value) {
    if (!statement.prepared() && statement.prepare(db, sql) != SQLITE_OK) return false;
    tesro::ResetOnExit reset(statement, false);
    if (sqlite3_step(statement) != SQLITE_ROW) return false;
    *value = sqlite3_column_int64(statement, 0);
    return true;
}

// A fault while copying from a mapping of a file: another program cut the
// file short under the mapping (a SQLite writer never cuts below the first
// page, but a copy over the file in place empties it for a moment). Such a
// copy is guarded: SIGBUS inside it jumps back out of the copy instead of
// ending the process; any other SIGBUS goes on to whatever handled it before.
// Initial-exec: the handler reads it without the lazy allocation a dynamic
// thread-local may make on first use, which a signal handler must not do.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf *mapped_copy_guard = nullptr;
struct sigaction previous_sigbus;

void on_sigbus(int signal, siginfo_t *info, void *context) {
    if (sigjmp_buf *guard = mapped_copy_guard) {
        mapped_copy_guard = nullptr;
        siglongjmp(*guard, 1);
    }
    if ((previous_sigbus.sa_flags & SA_SIGINFO) != 0 && previous_sigbus.sa_sigaction != nullptr) {
        previous_sigbus.sa_sigaction(signal, info, context);
        return;
    }
    if (previous_sigbus.sa_handler != SIG_DFL && previous_sigbus.sa_handler != SIG_IGN) {
        previous_sigbus.sa_handler(signal);
        return;
    }
    // As if there had been no handler: the faulting access runs again and
    // the default action ends the process.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

bool install_sigbus_guard() {
    static const bool installed = [] {
        struct sigaction action = {};
        action.sa_sigaction = on_sigbus;
        // SA_NODEFER: the jump leaves the handler without restoring the mask.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &previous_sigbus) == 0;
    }();
    return installed;
}

// Copies the words of the header that the check reads (bytes 16-19 with
// the format versions, 24-27 and 40-43) from a mapping of the file's
// first page to the same places of `header`; false when the file was cut
// short under it.
bool copy_from_mapping(unsigned char header[44], const void *page) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    mapped_copy_guard = &guard;
    // The handler must see the guard set before the first byte is read.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const auto *words = static_cast<const volatile uint32_t *>(page);  // the page is aligned
    for (size_t at : {16, 24, 40}) {
        uint32_t word = words[at / 4];
        std::memcpy(header + at, &word, sizeof word);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mapped_copy_guard = nullptr;
    return true;
}

// The scheme file's first page as the connection maps it. SQLite maps the
// file itself (memory-mapped I/O limited to the first page), with the
// descriptor it reads through: a file replaced on disk goes on being the
// one the connection reads, as with read(), and no other descriptor is
// opened and closed (closing one would drop the process's locks on the
// file). Reading the page takes no system call; the page cache keeps it
// current with every writer. Null when the connection cannot map it (the
// caller reads instead).
constexpr sqlite3_int64 kMappedHeaderBytes = 4096;

void *fetch_header(tesro_handle *handle, sqlite3_file *file, int bytes) {
    tesro_internal *internal = handle->internal;
    if (internal->scheme_header_unmapped || file->pMethods->iVersion < 3 || file->pMethods->xFetch == nullptr)
        return nullptr;
    if (!internal->scheme_header_mapping) {
        // Once per handle: ask the connection to map the first page.
        internal->scheme_header_mapping = true;
        char sql[64];
        std::snprintf(sql, sizeof sql, "PRAGMA mmap_size=%lld;", static_cast<long long>(kMappedHeaderBytes));
        if (!install_sigbus_guard() || sqlite3_exec(internal->db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            internal->scheme_header_unmapped = true;
            return nullptr;
        }
    }
    void *page = nullptr;
    if (file->pMethods->xFetch(file, 0, bytes, &page) != SQLITE_OK) return nullptr;
    return page;
}

// Every commit to a database in rollback-journal mode, by any connection,
// raises the file change counter in its header (bytes 24-27), and a schema
// change the schema cookie (bytes 40-43): reading them straight from the
// file shows what PRAGMA data_version and schema_version would, without a
// read transaction (its locks and hot-journal check) on every keystroke.
// A torn read during someone's commit only reads as a change. Not for a
// log in WAL mode (its commits leave the header alone) or inside this
// connection's own transaction (its writes are not in the file yet): the
// pragmas answer there.
bool read_commit_stamp(tesro_handle *handle, int64_t stamp[2]) {
    tesro_internal *internal = handle->internal;
    sqlite3 *db = internal->db;
    if (sqlite3_get_autocommit(db) == 0) return false;
    // The main database's file lives as long as the connection.
    sqlite3_file *file = internal->scheme_db_file;
    if (file == nullptr) {
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr)
            return false;
        internal->scheme_db_file = file;
    }
    if (file->pMethods == nullptr) return false;
    unsigned char header[44] = {};
    if (void *page = fetch_header(handle, file, sizeof header)) {
        bool copied = copy_from_mapping(header, page);
        file->pMethods->xUnfetch(file, 0, page);
        if (!copied) {
            // Cut short under the mapping: from now on the file is read,
            // which tells an empty file as before.
            internal->scheme_header_unmapped = true;
            sqlite3_exec(db, "PRAGMA mmap_size=0;", nullptr, nullptr, nullptr);
            std::memset(header, 0, sizeof header);
            int rc = file->pMethods->xRead(file, header, sizeof header, 0);
            if (rc != SQLITE_OK) return false;
        }
    } else {
        int rc = file->pMethods->xRead(file, header, sizeof header, 0);
        if (rc == SQLITE_IOERR_SHORT_READ) return false;  // an empty file: nothing to go by
        if (rc != SQLITE_OK) return false;
    }
    if (header[18] != 1 || header[19] != 1) return false;
    auto word_at = [&](size_t at) {
        return static_cast<int64_t>((uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
                                    (uint32_t{header[at + 2]} << 8) | uint32_t{header[at + 3]});
    };
    // Apart from the pragmas' figures, so that switching between the two
    // ways reads as a change.
    stamp[0] = word_at(24) | (int64_t{1} << 40);
    stamp[1] = word_at(40) | (int64_t{1} << 40);
    return true;
}

}  // namespace

bool scheme_mirrors_usable(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (internal->scheme_checked_at == internal->pool_generation) return internal->scheme_mirrors_usable;
    internal->scheme_checked_at = internal->pool_generation;
    internal->retired_token_prefixes.clear();  // what pointed at them is gone with the pools
    // What changes when the scheme file changes: commits by other
    // connections, schema changes, and rows this connection wrote.
    int64_t stamp[3] = {-1, -1, sqlite3_total_changes64(internal->db)};
    bool read = read_commit_stamp(handle, stamp) ||
                (read_pragma(internal->db, internal->data_version_stmt, "PRAGMA data_version;", &stamp[0]) &&
                 read_pragma(internal->db, internal->schema_version_stmt, "PRAGMA schema_version;", &stamp[1]));
    if (!read || !std::equal(stamp, stamp + 3, internal->scheme_stamp)) forget_scheme_mirrors(handle);
    std::copy(stamp, stamp + 3, internal->scheme_stamp);
    internal->scheme_mirrors_usable = read;
    return read;
}

void forget_scheme_mirrors(tesro_handle *handle) {
    ++handle->internal->scheme_changes;
    tesro_internal *internal = handle->internal;
    if (internal->token_prefixes) internal->retired_token_prefixes.push_back(std::move(internal->token_prefixes));
    internal->token_prefixes.reset();
    handle->internal->prefix_queries = 0;
    forget_stem_rules(handle);
}

int longer_token_possible(tesro_handle *handle, const char *candidate, int mode, bool *answer) {
    Scratch scratch(handle);
    strbuf *text = scratch.candidate.get();
    strbuf_clear(text);
    strbuf_add_bytes(text, candidate, static_cast<int>(std::strlen(candidate)));
    return has_longer_matches(handle, nullptr, scratch, mode, answer);
}

int tokenize(tesro_handle *handle, const char *input, int tokenize_using, int match_type,
             varray *result) {
    assert(handle);
    assert(tokenize_using == TESRO_TOKENIZER_PATTERN || tokenize_using == TESRO_TOKENIZER_VALUE);
    if (input == nullptr || input[0] == '\0') return TESRO_SUCCESS;

    varray_clear(result);
    Scratch scratch(handle);
    tesro::TokenTable *table = token_table(handle, tokenize_using);
    // With the tokens in memory, the positions of the last tokenization are
    // kept: when this input extends it (the next keystroke), every position
    // whose scan stopped before the end of the last input is the same.
    tesro::KeptTokenization *last = table != nullptr ? &handle->internal->token_prefixes->last : nullptr;
    size_t done = 0;
    size_t kept_before = 0;               // positions kept from the last input
    tesro::KeptPosition kept_first_open;  // the first of them this input rescans
    if (last != nullptr) {
        const size_t length = std::strlen(input);
        size_t reused = 0;
        if (last->mode == tokenize_using && last->match_type == match_type && length >= last->input.size() &&
            std::memcmp(input, last->input.data(), last->input.size()) == 0) {
            while (reused < last->positions.size() && !last->positions[reused].reached_end) {
                const tesro::KeptPosition &position = last->positions[reused++];
                varray *alternatives = get_pooled_array(handle);
                if (position.tokens != nullptr) {
                    for (vtoken *token : *position.tokens) tesro::fast::push(alternatives, token);
                } else {
                    tesro::fast::push(alternatives, make_unmatched_token(handle, input + position.start, position.covered));
                }
                tesro::fast::push(result, alternatives);
                done = position.start + position.covered;
            }
            kept_before = last->positions.size();
            if (reused < kept_before) kept_first_open = last->positions[reused];
        }
        last->positions.resize(reused);
        last->input.assign(input, length);
        last->mode = tokenize_using;
        last->match_type = match_type;
    }

    // The first position whose scan reached the end of the last input goes
    // on from where that scan stopped.
    tesro::KeptPosition resumed;
    bool resume = false;
    if (last != nullptr && last->positions.size() < kept_before && kept_first_open.resumable &&
        kept_first_open.start == done) {
        resumed = kept_first_open;
        resume = true;
    }
    const char *segment = input + done;
    while (*segment != '\0') {
        tesro::KeptPosition position;
        position.start = static_cast<size_t>(segment - input);
        int rc = tokenize_position(handle, table, segment, tokenize_using, match_type, scratch, result, &position,
                                   resume ? &resumed : nullptr);
        resume = false;
        if (rc != TESRO_SUCCESS) {
            if (last != nullptr) last->mode = -1;
            return rc;
        }
        if (last != nullptr) last->positions.push_back(position);
        segment += position.covered;
    }
    return TESRO_SUCCESS;
}
