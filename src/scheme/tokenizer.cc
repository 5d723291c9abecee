// Greedy longest-match tokenization of a text against the scheme's tokens,
// by pattern (Latin input) or by value (text in the script). Every answer that
// needs the scheme database is cached per handle, negative answers included,
// so a warm handle tokenizes without touching SQLite.
#include "scheme/tokenizer.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "scheme/case_fold.h"
#include "scheme/scheme_store.h"
#include "scheme/stem.h"

namespace tesro {

// The answer of the prefix-counting LIKE queries below, from memory: every
// pattern, and every value of a token that has a pattern, as the sequence of
// characters LIKE compares (like_characters: 32-bit units, so a prefix of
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
    std::unordered_set<std::string_view> prefixes_;
    bool any_text_ = false;
};

// How LIKE compares on the connection, and the prefixes of each tokenizer
// mode's texts, each set loaded when its mode first asks: typing needs only
// the patterns, reverse transliteration and learning only the values.
struct TokenPrefixIndex {
    bool fold_case = true;     // LIKE ignores the case of ASCII letters
    bool blobs_match = false;  // LIKE can match a blob
    std::unique_ptr<PrefixSet> patterns;
    std::unique_ptr<PrefixSet> values;  // value1 and value2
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
constexpr const char *kLikeProbe = "select 'a' like 'A', '\xC3\x84' like '\xC3\xA4', x'61' like 'a';";
constexpr const char *kTokenPatterns = "select pattern from symbols where pattern is not null;";
constexpr const char *kTokenValues = "select value1, value2 from symbols where pattern is not null;";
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

// A pooled string borrowed for one tokenization and handed back afterwards,
// so that callers tokenizing many texts between pool resets reuse the same
// few buffers.
class BorrowedString {
public:
    explicit BorrowedString(tesro_handle *handle)
        : handle_(handle), text_(get_pooled_string(handle)) {}
    ~BorrowedString() { return_string_to_pool(handle_, text_); }
    BorrowedString(const BorrowedString &) = delete;
    BorrowedString &operator=(const BorrowedString &) = delete;
    strbuf *get() const { return text_; }

private:
    tesro_handle *handle_;
    strbuf *text_;
};

// Buffers reused by every step of one tokenization.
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

std::string like_characters(const char *text, bool fold_case) {
    std::string characters;
    append_like_characters(text, fold_case, characters);
    return characters;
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
std::unique_ptr<tesro::PrefixSet> load_prefix_set(sqlite3 *db, const tesro::TokenPrefixIndex &index,
                                                  int mode) {
    const bool by_pattern = mode == TESRO_TOKENIZER_PATTERN;
    tesro::Statement texts;
    if (texts.prepare(db, by_pattern ? kTokenPatterns : kTokenValues) != SQLITE_OK) return nullptr;
    auto set = std::make_unique<tesro::PrefixSet>();
    const int columns = by_pattern ? 1 : 2;
    int rc;
    while ((rc = sqlite3_step(texts)) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            if (likeable(texts, column, index.blobs_match))
                add_like_text(*set, row_text(texts, column), index.fold_case);
        }
    }
    if (rc != SQLITE_DONE) return nullptr;
    set->seal();
    return set;
}

// The prefix set of the mode, loaded at the handle's first question; null
// while the queries are to answer (the LIKE probe failed, the set could not
// be read, or the scheme file may be changing under the handle).
const tesro::PrefixSet *prefix_set(tesro_handle *handle, int mode, bool *fold_case) {
    tesro_internal *internal = handle->internal;
    if (internal->prefix_queries < kQueriesBeforeIndex) return nullptr;
    if (!scheme_mirrors_usable(handle)) return nullptr;
    if (!internal->token_prefixes) internal->token_prefixes = probe_like(internal->db);
    tesro::TokenPrefixIndex *index = internal->token_prefixes.get();
    if (index == nullptr) {
        internal->prefix_queries = kQueriesAfterFailedLoad;
        return nullptr;
    }
    std::unique_ptr<tesro::PrefixSet> &set = mode == TESRO_TOKENIZER_PATTERN ? index->patterns : index->values;
    if (!set) set = load_prefix_set(internal->db, *index, mode);
    if (!set) {
        internal->prefix_queries = kQueriesAfterFailedLoad;
        return nullptr;
    }
    *fold_case = index->fold_case;
    return set.get();
}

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

// Whether a token whose pattern (or value) begins with the candidate and is
// longer may exist. A matched candidate answers from its precomputed flag bit;
// otherwise the answer comes from the cache or from one counting query.
int has_longer_matches(tesro_handle *handle, varray *tokens, Scratch &scratch, int mode,
                       bool *answer) {
    if (tokens != nullptr && varray_length(tokens) > 0) {
        auto *first = static_cast<vtoken *>(varray_get(tokens, 0));
        int bit = mode == TESRO_TOKENIZER_PATTERN ? TESRO_FLAG_MORE_MATCHES_FOR_PATTERN
                                                  : TESRO_FLAG_MORE_MATCHES_FOR_VALUE;
        *answer = (first->flags & bit) != 0;
        return TESRO_SUCCESS;
    }

    tesro_internal *internal = handle->internal;
    strbuf *candidate = scratch.candidate.get();
    strbuf *key = scratch.key.get();
    strbuf_clear(key);
    strbuf_add_bytes(key, candidate->data, static_cast<int>(candidate->size));
    append_decimal(key, mode);
    if (void *cached = internal->possible_tokens_cache.get(view_of(key))) {
        *answer = *static_cast<const int *>(cached) != 0;
        return TESRO_SUCCESS;
    }

    bool fold_case = true;
    if (const tesro::PrefixSet *set = prefix_set(handle, mode, &fold_case)) {
        // A pattern too long for LIKE makes the query fail: no, not cached.
        if (like_pattern_size(candidate) >
            static_cast<size_t>(sqlite3_limit(internal->db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))) {
            *answer = false;
            return TESRO_SUCCESS;
        }
        *answer = set->has_prefix(like_characters(candidate->data, fold_case));
        const int *constant = *answer ? &kLongerMatchPossible : &kNoLongerMatch;
        internal->possible_tokens_cache.put(view_of(key), const_cast<int *>(constant), nullptr);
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

// The tokens for the candidate in scratch.candidate, from the caches or the
// database; null when nothing matches. The list belongs to tokens_cache.
int lookup_tokens(tesro_handle *handle, Scratch &scratch, int mode, int match_type,
                  varray **tokens) {
    *tokens = nullptr;
    tesro_internal *internal = handle->internal;
    strbuf *key = scratch.key.get();
    strbuf_clear(key);
    strbuf *candidate = scratch.candidate.get();
    strbuf_add_bytes(key, candidate->data, static_cast<int>(candidate->size));
    append_decimal(key, mode);
    append_decimal(key, match_type);

    if (void *cached = internal->tokens_cache.get(view_of(key))) {
        *tokens = static_cast<varray *>(cached);
        return TESRO_SUCCESS;
    }
    if (internal->no_tokens_cache.contains(view_of(key))) return TESRO_SUCCESS;

    varray *fresh = nullptr;
    int found = 0;
    int rc = query_tokens(handle, scratch.candidate.get(), mode, match_type, &fresh, &found);
    if (rc != TESRO_SUCCESS) return rc;
    if (!found) {
        internal->no_tokens_cache.put(view_of(key), nullptr, nullptr);
        return TESRO_SUCCESS;
    }
    assert(varray_length(fresh) > 0);
    internal->tokens_cache.put(view_of(key), fresh, free_token_list);
    *tokens = fresh;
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
// position's alternatives to `result` and stores the bytes it covers.
int tokenize_position(tesro_handle *handle, const char *segment, int mode, int match_type,
                      Scratch &scratch, varray *result, size_t *covered) {
    strbuf *candidate = scratch.candidate.get();
    strbuf_clear(candidate);
    varray *best = nullptr;  // pooled copy of the longest match so far
    size_t best_length = 0;
    size_t first_character_length = 0;
    const char *scan = segment;

    for (;;) {
        size_t step = tesro::utf8::sequence_length(scan);
        strbuf_add_bytes(candidate, scan, static_cast<int>(step));
        scan += step;
        if (first_character_length == 0) first_character_length = step;

        varray *tokens = nullptr;
        int rc = lookup_tokens(handle, scratch, mode, match_type, &tokens);
        if (rc != TESRO_SUCCESS) return rc;
        if (tokens != nullptr) {
            if (best == nullptr) best = get_pooled_array(handle);
            varray_clear(best);
            varray_copy(tokens, best);
            best_length = candidate->size;
        }

        bool longer = false;
        rc = has_longer_matches(handle, tokens, scratch, mode, &longer);
        if (rc != TESRO_SUCCESS) return rc;
        if (!longer || *scan == '\0') break;
    }

    if (best == nullptr) {
        if (std::string lowered; mode == TESRO_TOKENIZER_PATTERN && tesro::lower_leading_capital(handle, segment, lowered))
            return tokenize_position(handle, lowered.c_str(), mode, match_type, scratch, result, covered);
        best = get_pooled_array(handle);
        varray_push(best, make_unmatched_token(handle, segment, first_character_length));
        best_length = first_character_length;
    }
    varray_push(result, best);
    *covered = best_length;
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

}  // namespace

bool scheme_mirrors_usable(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (internal->scheme_checked_at == internal->pool_generation) return internal->scheme_mirrors_usable;
    internal->scheme_checked_at = internal->pool_generation;
    // What changes when the scheme file changes: commits by other
    // connections, schema changes, and rows this connection wrote.
    int64_t stamp[3] = {-1, -1, sqlite3_total_changes64(internal->db)};
    bool read = read_pragma(internal->db, internal->data_version_stmt, "PRAGMA data_version;", &stamp[0]) &&
                read_pragma(internal->db, internal->schema_version_stmt, "PRAGMA schema_version;", &stamp[1]);
    if (!read || !std::equal(stamp, stamp + 3, internal->scheme_stamp)) forget_scheme_mirrors(handle);
    std::copy(stamp, stamp + 3, internal->scheme_stamp);
    internal->scheme_mirrors_usable = read;
    return read;
}

void forget_scheme_mirrors(tesro_handle *handle) {
    ++handle->internal->scheme_changes;
    handle->internal->token_prefixes.reset();
    handle->internal->prefix_queries = 0;
    forget_stem_rules(handle);
}

int tokenize(tesro_handle *handle, const char *input, int tokenize_using, int match_type,
             varray *result) {
    assert(handle);
    assert(tokenize_using == TESRO_TOKENIZER_PATTERN || tokenize_using == TESRO_TOKENIZER_VALUE);
    if (input == nullptr || input[0] == '\0') return TESRO_SUCCESS;

    varray_clear(result);
    Scratch scratch(handle);
    const char *segment = input;
    while (*segment != '\0') {
        size_t covered = 0;
        int rc = tokenize_position(handle, segment, tokenize_using, match_type, scratch, result,
                                   &covered);
        if (rc != TESRO_SUCCESS) return rc;
        segment += covered;
    }
    return TESRO_SUCCESS;
}
