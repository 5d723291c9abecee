// Forward transliteration: the default rendering of the input merged with the
// words learned in the suggestions file.
#include "engine/transliterate.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/discovery.h"
#include "lexicon/lexicon.h"
#include "lexicon/lexicon_handle.h"
#include "scheme/render.h"
#include "scheme/tokenizer.h"

namespace tesro {

// A value of a result column as `order by` compares it: NULL before numbers
// (integers and reals by value), numbers before texts, texts before blobs;
// texts and blobs bytewise, then by length.
class OrderKey {
public:
    OrderKey() = default;
    OrderKey(sqlite3_stmt *row, int column) : type_(sqlite3_column_type(row, column)) {
        switch (type_) {
            case SQLITE_INTEGER:
                integer_ = sqlite3_column_int64(row, column);
                number_ = static_cast<long double>(integer_);
                break;
            case SQLITE_FLOAT: number_ = sqlite3_column_double(row, column); break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const void *bytes = type_ == SQLITE_TEXT ? static_cast<const void *>(sqlite3_column_text(row, column))
                                                         : sqlite3_column_blob(row, column);
                int length = sqlite3_column_bytes(row, column);
                if (bytes != nullptr) bytes_.assign(static_cast<const char *>(bytes), static_cast<size_t>(length));
                break;
            }
            default: break;
        }
    }
    // -1, 0 or 1 as this key sorts before, with or after `other`.
    int compare(const OrderKey &other) const {
        int mine = type_class(), theirs = other.type_class();
        if (mine != theirs) return mine < theirs ? -1 : 1;
        if (mine == 0) return 0;
        if (mine == 1) return number_ < other.number_ ? -1 : number_ > other.number_ ? 1 : 0;
        int c = bytes_.compare(other.bytes_);  // bytewise, a prefix first
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    bool operator==(const OrderKey &other) const { return compare(other) == 0; }
    // Whether the value is an integer, and then which.
    bool is_integer() const { return type_ == SQLITE_INTEGER; }
    sqlite3_int64 integer() const { return integer_; }

private:
    int type_class() const {
        switch (type_) {
            case SQLITE_NULL: return 0;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT: return 1;
            case SQLITE_TEXT: return 2;
            default: return 3;
        }
    }
    int type_ = SQLITE_NULL;
    long double number_ = 0;  // holds every 64-bit integer exactly
    sqlite3_int64 integer_ = 0;
    std::string bytes_;
};

// A word read for ranking.
struct RankedWord {
    OrderKey confidence_order;
    sqlite3_int64 id = 0;
    std::string text;
    int confidence = 0;

    // Confidence descending, then id ascending.
    bool ranks_before(const RankedWord &other) const {
        int c = confidence_order.compare(other.confidence_order);
        return c != 0 ? c > 0 : id < other.id;
    }
};

// The word of a row whose columns from `first` on are the word's id, text
// and confidence.
inline RankedWord ranked_word(sqlite3_stmt *row, int first) {
    RankedWord word;
    word.confidence_order = OrderKey(row, first + 2);
    word.id = sqlite3_column_int64(row, first);
    const unsigned char *text = sqlite3_column_text(row, first + 1);
    if (text != nullptr) word.text = reinterpret_cast<const char *>(text);
    word.confidence = sqlite3_column_int(row, first + 2);
    return word;
}

// What the suggestions file answered and what whole calls gave, per handle,
// for as long as nothing they depend on may have changed: a keystroke repeats
// the store queries of the keystroke before for every prefix it shares with
// it, and an input method asks for the same inputs again and again.
//
// Store answers are dropped on every write through the handle (the store's
// write counter) and when another connection has committed, which the
// WAL-index header in shared memory shows without a transaction (or, where
// there is none, PRAGMA data_version). Whole results are dropped with them
// and when the scheme side may render differently (scheme changes through
// the handle, the as-typed setting, a new renderer). Only used where
// rendering runs no host code and logs nothing but the one debug line,
// which a remembered result repeats.
class LookupMemo {
public:
    // Words in two allocations: their texts one after the other, each
    // ending in NUL, and their confidences.
    class Words {
    public:
        void add(const char *text, int confidence) {
            texts_.append(text);
            texts_.push_back('\0');
            confidences_.push_back(confidence);
        }
        // Calls visit(text, confidence) for each word, in order.
        template <typename Visit>
        void each(Visit visit) const {
            const char *text = texts_.c_str();
            for (int confidence : confidences_) {
                visit(text, confidence);
                text += std::strlen(text) + 1;
            }
        }

    private:
        std::string texts_;
        std::vector<int> confidences_;
    };
    struct Result {
        Words words;
        bool tokenized_with_words = false;  // the call logged "Tokenizing ... with words tokenizer"
    };

    // Bounds on what is kept (a result takes a few hundred bytes); reaching
    // one empties that kind of answer.
    static constexpr size_t kStoreAnswers = 20000;
    static constexpr size_t kResults = 20000;

    // Best matches and suggestions are asked once per input, and the
    // input's whole result is remembered: they are not kept apart.
    std::unordered_map<std::string, Words> matches;  // confidences unused
    std::unordered_map<std::string, bool> possible_matches;
    // Inputs, folded as the queries fold them, that no learned link
    // extends (values unused): a longer input has no best matches and no
    // suggestions.
    std::unordered_map<std::string, bool> without_learned_extensions;
    std::unordered_map<std::string, Result> results;
    // The rows of the words table the queries looked up by id, and the ids
    // that name no word (`exists` false): the links under the prefixes of
    // one word lead to the same words key after key.
    struct StoredWord {
        bool exists = false;
        RankedWord word;
    };
    std::unordered_map<sqlite3_int64, StoredWord> words_by_id;
    // Every learned link that extends `learned_range` (an input folded as
    // the queries fold it), in key order, kept when the suggestions query
    // read them to the end: the best matches and suggestions of a longer
    // input are all among them, and are taken from here.
    struct LearnedLink {
        std::string pattern;
        OrderKey id;
    };
    bool learned_range_known = false;
    std::string learned_range;
    std::vector<LearnedLink> learned_links;
    // The word tokenizer's walk over the prefixes of the last input it saw:
    // for each prefix length from 1 on, what the matches and possible
    // matches queries answered. The next key shares all but the last of
    // them, which are taken from here without hashing.
    struct PrefixAnswer {
        bool found = false;     // the prefix has words
        bool possible = false;  // some link extends the prefix
        Words words;            // its words, when found
    };
    std::string walked;  // the prefix of the last input the walk covers
    std::vector<PrefixAnswer> walk;

    // State of one tesro_transliterate call.
    bool in_call = false;
    bool reading = false;               // the call began a read transaction
    bool tokenized_with_words = false;  // the call ran the word tokenizer

    // What the answers were checked against.
    sqlite3 *store = nullptr;  // the suggestions connection, or none
    uint64_t store_writes = 0;
    uint64_t scheme_changes = 0;
    int native_as_typed = 0;
    int renderers = 0;
    uint64_t lexicon_changes = 0;
    bool have_wal_header = false;
    unsigned char wal_header[48] = {};
    int64_t data_version = -1;

    // Per connection: whether its WAL index can be read (journal mode WAL,
    // normal locking), and the statements of the read transaction.
    bool connection_checked = false;
    bool wal_index_readable = false;
    Statement begin;
    Statement commit;
    Statement read_data_version;

    // Emptying a map of thousands of answers takes milliseconds of frees,
    // which would fall on one keystroke (the first after a learn). A dropped
    // map is set aside instead and freed a few entries per call.
    template <typename Map>
    void retire(Map &map) {
        if (map.empty()) return;
        graveyard(map).push_back(std::move(map));
        map = Map();
    }
    // Frees up to `budget` entries of retired maps.
    void free_retired(size_t budget) {
        budget = drain(retired_words_, budget);
        budget = drain(retired_flags_, budget);
        budget = drain(retired_stored_words_, budget);
        drain(retired_results_, budget);
    }

    void forget_store_answers() {
        retire(matches);
        retire(possible_matches);
        retire(without_learned_extensions);
        retire(results);
        retire(words_by_id);
        learned_range_known = false;
        learned_range.clear();
        learned_links.clear();
        walked.clear();
        walk.clear();
    }
    void release_connection() {
        forget_store_answers();
        free_retired(SIZE_MAX);
        begin.finalize();
        commit.finalize();
        read_data_version.finalize();
        connection_checked = false;
        wal_index_readable = false;
        have_wal_header = false;
        data_version = -1;
    }

private:
    template <typename Map>
    static size_t drain(std::vector<Map> &maps, size_t budget) {
        while (budget > 0 && !maps.empty()) {
            Map &map = maps.back();
            for (auto entry = map.begin(); budget > 0 && entry != map.end(); --budget) entry = map.erase(entry);
            if (map.empty()) maps.pop_back();
        }
        return budget;
    }
    std::vector<std::unordered_map<std::string, Words>> &graveyard(const std::unordered_map<std::string, Words> &) {
        return retired_words_;
    }
    std::vector<std::unordered_map<std::string, bool>> &graveyard(const std::unordered_map<std::string, bool> &) {
        return retired_flags_;
    }
    std::vector<std::unordered_map<std::string, Result>> &graveyard(const std::unordered_map<std::string, Result> &) {
        return retired_results_;
    }

    std::vector<std::unordered_map<sqlite3_int64, StoredWord>> &graveyard(
        const std::unordered_map<sqlite3_int64, StoredWord> &) {
        return retired_stored_words_;
    }

    std::vector<std::unordered_map<std::string, Words>> retired_words_;
    std::vector<std::unordered_map<sqlite3_int64, StoredWord>> retired_stored_words_;
    std::vector<std::unordered_map<std::string, bool>> retired_flags_;
    std::vector<std::unordered_map<std::string, Result>> retired_results_;
};

}  // namespace tesro

namespace {

using tesro::OrderKey;
using tesro::RankedWord;
using tesro::ranked_word;

// Entries of retired memo maps freed per call: far more than a call adds,
// so the retired maps are gone within a few words of typing.
constexpr size_t kRetiredFreedPerCall = 64;

// Inputs this short are too ambiguous to look up in the suggestions file.
constexpr size_t kMinLookupLength = 3;

// The upper bounds `x || x'ff'` in the range queries sort after every text
// that starts with x: SQLite compares text bytewise and 0xFF never occurs in
// UTF-8. So `pattern > x and pattern < x || x'ff'` selects exactly the longer
// patterns that extend x, as a range scan on the (pattern, word_id) key.
//
// Each query walks the links in key order, no join, no `in (select …)`
// set, distinct set or sort of SQLite's own (those build and drop a
// temporary B-tree on every keystroke). The words the links name are then
// looked up by id, each once, through the handle's memo of words by id
// (see look_up_word): the prefixes of one word, typed key after key, lead
// to the same words. What the join, the set, the limit and the ordering did
// is done while reading the rows (see read_best_matches, read_suggestions,
// get_matches):
//  - best matches: the words linked to the lowered input by learned links,
//    the five first by confidence, descending, then by id;
//  - suggestions: the first five distinct word ids of the learned links
//    under the lowered input, in key order (ids without a word count among
//    the five), their words then ordered by confidence, descending, then
//    by id;
//  - matches: the words of the first three links of the input, in id order
//    (again ids without a word count among the three);
//  - possible matches: whether any link extends the input.
// A link names a word the way `words.id = patterns_content.word_id` joins
// them: only an integer word_id can equal an id.
constexpr const char *kBestMatchesSql =
    "select word_id from patterns_content where pattern = lower(?1) and learned = 1";
constexpr const char *kSuggestionsSql =
    "select word_id, pattern from patterns_content "
    "where pattern > lower(?1) and pattern < lower(?1) || x'ff' and learned = 1";
// Matches read the links that equal or extend the input, the equal ones
// first (key order): the first three equal ones are the matches, and the
// first longer one, when it comes soon enough, tells the possible matches
// too, without a second search.
constexpr const char *kMatchesSql =
    "select pattern = ?1, word_id from patterns_content where pattern >= ?1 and pattern < ?1 || x'ff'";
constexpr int kMatchedLinks = 3;
// Links equal to the input read past the matches before the possible
// matches are left to their own query.
constexpr int kSkippedLinks = 16;
constexpr const char *kWordByIdSql = "select id, word, confidence from words where id = ?1";
constexpr const char *kPossibleMatchesSql =
    "select word_id from patterns_content as pc where pc.pattern > ?1 and pc.pattern < ?1 || x'ff' "
    "limit 1;";

// How many words the best-matches and suggestions queries give at most.
constexpr size_t kRankedWords = 5;

bool ensure_prepared(tesro::Statement &statement, sqlite3 *db, const char *sql) {
    return statement.prepared() || statement.prepare(db, sql) == SQLITE_OK;
}

// The handle's memo while a tesro_transliterate call uses it, else null; a
// write through the handle since the last look empties the store answers.
tesro::LookupMemo *active_memo(tesro_handle *handle) {
    tesro::LookupMemo *memo = handle->internal->lookup_memo.get();
    if (memo == nullptr || !memo->in_call) return nullptr;
    if (memo->store_writes != handle->internal->store_writes) {
        memo->forget_store_answers();
        memo->store_writes = handle->internal->store_writes;
    }
    return memo;
}

bool step_once(tesro::Statement &statement) {
    tesro::ResetOnExit reset(statement, false);
    int rc = sqlite3_step(statement);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Reads of one call share one read transaction, begun before the first of
// them, when the connection has none open (a corpus's line callback may
// transliterate inside the corpus's transaction). Not while the host's log
// callback may run in the middle: it may want to write.
void begin_reading(tesro_handle *handle) {
    tesro::LookupMemo *memo = active_memo(handle);
    tesro_internal *internal = handle->internal;
    sqlite3 *db = internal->known_words;
    if (memo == nullptr || memo->reading || sqlite3_get_autocommit(db) == 0) return;
    if (internal->log_callback != nullptr && internal->log_type == TESRO_LOG_DEBUG) return;
    if (!ensure_prepared(memo->begin, db, "BEGIN;") || !step_once(memo->begin)) return;
    memo->reading = true;
}

void end_reading(tesro_handle *handle, tesro::LookupMemo &memo) {
    if (!memo.reading) return;
    memo.reading = false;
    sqlite3 *db = handle->internal->known_words;
    if (ensure_prepared(memo.commit, db, "COMMIT;") && step_once(memo.commit)) return;
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);  // a read-only transaction
}

// The header of the WAL index: another connection's commit changes it. It
// is read from the connection's own mapping of the shared memory, the way
// SQLite reads it, both copies of it: when they differ a writer is busy and
// nothing can be told. False when there is no such header to read.
bool read_wal_header(sqlite3 *db, unsigned char header[48]) {
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr)
        return false;
    volatile void *region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || region == nullptr) return false;
    const volatile unsigned char *shared = static_cast<const volatile unsigned char *>(region);
    unsigned char second[48];
    for (size_t i = 0; i < 48; ++i) header[i] = shared[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    for (size_t i = 0; i < 48; ++i) second[i] = shared[48 + i];
    return std::memcmp(header, second, sizeof second) == 0;
}

// Once per connection, after a read has opened its WAL: whether its WAL
// index lives in shared memory, where other connections' commits show.
void check_connection(sqlite3 *db, tesro::LookupMemo &memo) {
    memo.connection_checked = true;
    auto pragma_is = [db](const char *sql, const char *expected) {
        tesro::Statement statement;
        if (statement.prepare(db, sql) != SQLITE_OK || sqlite3_step(statement) != SQLITE_ROW) return false;
        const unsigned char *value = sqlite3_column_text(statement, 0);
        return value != nullptr && std::strcmp(reinterpret_cast<const char *>(value), expected) == 0;
    };
    memo.wal_index_readable =
        pragma_is("PRAGMA journal_mode;", "wal") && pragma_is("PRAGMA locking_mode;", "normal");
}

// Drops the store answers when another connection may have committed since
// they were read. Without a readable WAL index that takes PRAGMA
// data_version, in the call's read transaction.
void check_other_connections(tesro_handle *handle, tesro::LookupMemo &memo) {
    sqlite3 *db = handle->internal->known_words;
    if (memo.wal_index_readable) {
        unsigned char header[48];
        bool read = read_wal_header(db, header);
        if (read && memo.have_wal_header && std::memcmp(header, memo.wal_header, sizeof header) == 0) return;
        memo.forget_store_answers();
        memo.have_wal_header = read;
        if (read) std::memcpy(memo.wal_header, header, sizeof header);
        return;
    }
    begin_reading(handle);
    int64_t version = -1;
    if (ensure_prepared(memo.read_data_version, db, "PRAGMA data_version;")) {
        tesro::ResetOnExit reset(memo.read_data_version, false);
        if (sqlite3_step(memo.read_data_version) == SQLITE_ROW) version = sqlite3_column_int64(memo.read_data_version, 0);
    }
    if (version == -1 || version != memo.data_version) memo.forget_store_answers();
    memo.data_version = version;
}

// Drops whole results when the scheme side may render differently.
void check_rendering(tesro_handle *handle, tesro::LookupMemo &memo) {
    tesro_internal *internal = handle->internal;
    int renderers = varray_length(internal->renderers);
    if (memo.scheme_changes == internal->scheme_changes && memo.native_as_typed == internal->native_as_typed &&
        memo.renderers == renderers && memo.lexicon_changes == internal->lexicon_changes)
        return;
    memo.retire(memo.results);
    memo.scheme_changes = internal->scheme_changes;
    memo.native_as_typed = internal->native_as_typed;
    memo.renderers = renderers;
    memo.lexicon_changes = internal->lexicon_changes;
}

// A full map starts again empty.
template <typename Map>
void remember(tesro::LookupMemo &memo, Map &map, size_t limit, const typename Map::key_type &key,
              typename Map::mapped_type value) {
    if (map.size() >= limit) memo.retire(map);
    map.emplace(key, std::move(value));
}

// The word a link's word_id names, from the memo of words by id or else
// the words table: *found tells whether there is one. Gives SQLITE_OK, or
// the code of a failed look-up.
int look_up_word(tesro_handle *handle, const OrderKey &link, RankedWord *word, bool *found) {
    *found = false;
    if (!link.is_integer()) return SQLITE_OK;
    const sqlite3_int64 id = link.integer();
    tesro::LookupMemo *memo = active_memo(handle);
    if (memo != nullptr) {
        auto known = memo->words_by_id.find(id);
        if (known != memo->words_by_id.end()) {
            *found = known->second.exists;
            if (*found) *word = known->second.word;
            return SQLITE_OK;
        }
    }
    sqlite3 *db = handle->internal->known_words;
    tesro::Statement &statement = handle->internal->word_by_id_stmt;
    if (!ensure_prepared(statement, db, kWordByIdSql)) return sqlite3_errcode(db);
    begin_reading(handle);
    tesro::ResetOnExit reset(statement);
    sqlite3_bind_int64(statement, 1, id);
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    *found = rc == SQLITE_ROW;
    if (*found) *word = ranked_word(statement, 0);
    if (memo != nullptr) {
        tesro::LookupMemo::StoredWord stored;
        stored.exists = *found;
        if (*found) stored.word = *word;
        remember(*memo, memo->words_by_id, tesro::LookupMemo::kStoreAnswers, id, std::move(stored));
    }
    return SQLITE_OK;
}

void add_ranked(std::vector<RankedWord> &ranked, tesro::LookupMemo::Words &rows) {
    std::sort(ranked.begin(), ranked.end(),
              [](const RankedWord &a, const RankedWord &b) { return a.ranks_before(b); });
    for (const RankedWord &word : ranked) rows.add(word.text.c_str(), word.confidence);
}

// Best matches: every link with a word gives one (a (pattern, word) link is
// stored once); the first five by rank are kept.
class BestMatches {
public:
    explicit BestMatches(tesro_handle *handle) : handle_(handle) {}
    // Gives SQLITE_OK, or the code of a failed look-up.
    int add(const OrderKey &link) {
        bool found = false;
        int rc = look_up_word(handle_, link, &word_, &found);
        if (rc != SQLITE_OK || !found) return rc;
        if (best_.size() < kRankedWords) {
            best_.push_back(std::move(word_));
            return SQLITE_OK;
        }
        auto worst = std::max_element(best_.begin(), best_.end(),
                                      [](const RankedWord &a, const RankedWord &b) { return a.ranks_before(b); });
        if (word_.ranks_before(*worst)) *worst = std::move(word_);
        return SQLITE_OK;
    }
    void finish(tesro::LookupMemo::Words &rows) { add_ranked(best_, rows); }

private:
    tesro_handle *handle_;
    RankedWord word_;
    std::vector<RankedWord> best_;
};

// Suggestions: the words of the first five distinct linked ids, ranked.
class Suggestions {
public:
    explicit Suggestions(tesro_handle *handle) : handle_(handle) {}
    bool full() const { return seen_.size() == kRankedWords; }
    bool empty() const { return seen_.empty(); }
    // Gives SQLITE_OK, or the code of a failed look-up.
    int add(const OrderKey &link) {
        if (std::find(seen_.begin(), seen_.end(), link) != seen_.end()) return SQLITE_OK;
        seen_.push_back(link);
        bool found = false;
        int rc = look_up_word(handle_, link, &word_, &found);
        if (rc == SQLITE_OK && found) words_.push_back(std::move(word_));
        return rc;
    }
    void finish(tesro::LookupMemo::Words &rows) { add_ranked(words_, rows); }

private:
    tesro_handle *handle_;
    RankedWord word_;
    std::vector<OrderKey> seen_;  // the linked ids, compared as SQLite's distinct does
    std::vector<RankedWord> words_;
};

int read_best_matches(tesro_handle *handle, sqlite3_stmt *statement, tesro::LookupMemo::Words &rows) {
    BestMatches best(handle);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        int added = best.add(OrderKey(statement, 0));
        if (added != SQLITE_OK) return added;
    }
    if (rc != SQLITE_DONE) return rc;
    best.finish(rows);
    return SQLITE_DONE;
}

// At most this many learned links are kept for the longer inputs (a range
// holds fewer than five words, but each may have many links).
constexpr size_t kKeptLearnedLinks = 256;

// *no_links tells whether there was no link at all. With `kept`, the links
// read go there, and *complete tells whether they are all the links of the
// range (the scan reached its end, with at most kKeptLearnedLinks of them).
int read_suggestions(tesro_handle *handle, sqlite3_stmt *statement, tesro::LookupMemo::Words &rows,
                     bool *no_links, std::vector<tesro::LookupMemo::LearnedLink> *kept, bool *complete) {
    Suggestions suggestions(handle);
    int rc = SQLITE_DONE;
    while (!suggestions.full() && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        OrderKey link(statement, 0);
        if (kept != nullptr && kept->size() <= kKeptLearnedLinks) {
            const auto *pattern = static_cast<const char *>(sqlite3_column_blob(statement, 1));
            int length = sqlite3_column_bytes(statement, 1);
            kept->push_back({std::string(pattern != nullptr ? pattern : "", static_cast<size_t>(length)), link});
        }
        int added = suggestions.add(link);
        if (added != SQLITE_OK) return added;
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return rc;
    *no_links = suggestions.empty();
    if (complete != nullptr) *complete = rc == SQLITE_DONE && kept != nullptr && kept->size() <= kKeptLearnedLinks;
    suggestions.finish(rows);
    return SQLITE_DONE;
}

bool has_word(varray *words, const char *text) {
    for (int i = 0; i < varray_length(words); ++i) {
        if (std::strcmp(static_cast<vword *>(varray_get(words, i))->text, text) == 0) return true;
    }
    return false;
}

void push_unless_present(varray *words, vword *word) {
    if (!has_word(words, word->text)) varray_push(words, word);
}

bool uses_suggestions(tesro_handle *handle, const char *input) {
    return handle->internal->known_words != nullptr && std::strlen(input) >= kMinLookupLength;
}

bool is_blank(const char *text) { return text[std::strspn(text, " \t\n\r")] == '\0'; }

// Appends the first alternative of every position to `sequence`.
void append_first_alternatives(varray *positions, varray *sequence) {
    for (int i = 0; i < varray_length(positions); ++i) {
        auto *alternatives = static_cast<varray *>(varray_get(positions, i));
        if (!varray_is_empty(alternatives)) varray_push(sequence, varray_get(alternatives, 0));
    }
}

// Runs a words-and-confidences query bound to `input`, whose rows `read`
// turns into the words, handing each pooled word to `add`.
template <typename Read, typename Add>
int collect_words(tesro_handle *handle, tesro::Statement &statement, const char *sql,
                  const char *input, const char *prepare_error, const char *step_error,
                  Read read, Add add) {
    sqlite3 *db = handle->internal->known_words;
    if (!ensure_prepared(statement, db, sql)) {
        set_last_error(handle, prepare_error, sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    begin_reading(handle);
    tesro::LookupMemo::Words rows;
    {
        tesro::ResetOnExit reset(statement);
        sqlite3_bind_text(statement, 1, input, -1, SQLITE_STATIC);
        if (read(statement, rows) != SQLITE_DONE) {
            set_last_error(handle, step_error, sqlite3_errmsg(db));
            return TESRO_ERROR;
        }
    }
    rows.each([&](const char *text, int confidence) { add(make_word(handle, text, confidence)); });
    return TESRO_SUCCESS;
}

// Renders every word-tokenizer sequence for `input` into `words`.
int add_word_tokenizer_words(tesro_handle *handle, const char *input, varray *sequences,
                             varray *words) {
    int rc = tokenize_with_words(handle, input, sequences);
    if (rc != TESRO_SUCCESS) return rc;
    for (int i = 0; i < varray_length(sequences); ++i) {
        vword *word = nullptr;
        rc = render_tokens(handle, static_cast<varray *>(varray_get(sequences, i)), &word);
        if (rc != TESRO_SUCCESS) return rc;
        push_unless_present(words, word);
    }
    return TESRO_SUCCESS;
}

const tesro::lexicon::Lexicon *lexicon_for(tesro_handle *handle) {
    if (handle->internal->lexicon_looked_up) return handle->internal->lexicon.get();
    std::optional<std::string> dir = find_scheme_dir();
    return handle_lexicon(handle, dir ? *dir : std::string());
}

// How many lexicon candidates a call considers.
constexpr size_t kLexiconCandidates = 8;

// The user's learnings merged with the lexicon's candidates:
//  1. the words learned for exactly this input (what the user picked), as
//     the store ranks them;
//  2. the lexicon's candidates by score, cheapest first, with the default
//     word after the words the input spells whole and before the words it
//     only begins (or at its own place, when the lexicon holds it): a text
//     the lexicon lacks is rarely meant when the lexicon has a word for the
//     same letters, and a word typed only in part does not outrank what the
//     input spells;
//  3. from the second lexicon place on, the user's other words (the word
//     tokenizer's, made only when the lexicon spells no whole word for the
//     input, and the suggestions, in their order) alternate with the
//     lexicon's, the user's first.
// No text appears twice.
varray *merge_with_lexicon(tesro_handle *handle, const std::vector<tesro::lexicon::Match> &matches, varray *part,
                           int best_matches, vword *default_word) {
    varray *merged = get_pooled_array(handle);
    for (int i = 0; i < best_matches; ++i) varray_push(merged, varray_get(part, i));
    std::vector<vword *> others;
    for (int i = best_matches; i < varray_length(part); ++i) {
        auto *word = static_cast<vword *>(varray_get(part, i));
        if (word != default_word) others.push_back(word);
    }

    std::vector<vword *> ranked;
    bool default_placed = false;
    for (const tesro::lexicon::Match &match : matches) {
        if (!default_placed && !match.complete) {
            ranked.push_back(default_word);
            default_placed = true;
        }
        if (match.text == default_word->text) {
            if (!default_placed) ranked.push_back(default_word);
            default_placed = true;
            continue;
        }
        ranked.push_back(make_word(handle, match.text.c_str(), 1));
    }
    if (!default_placed) ranked.push_back(default_word);

    size_t next_other = 0;
    for (size_t i = 0; i < ranked.size(); ++i) {
        if (i > 0 && next_other < others.size()) push_unless_present(merged, others[next_other++]);
        push_unless_present(merged, ranked[i]);
    }
    while (next_other < others.size()) push_unless_present(merged, others[next_other++]);
    return merged;
}

int compute_transliteration(tesro_handle *handle, const char *input, varray **result) {
    varray *positions = get_pooled_array(handle);
    int rc = tokenize(handle, input, TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, positions);
    if (rc != TESRO_SUCCESS) return rc;

    varray *tokens = get_pooled_array(handle);
    for (int i = 0; i < varray_length(positions); ++i)
        varray_copy(static_cast<varray *>(varray_get(positions, i)), tokens);
    vword *default_word = nullptr;
    rc = render_tokens(handle, tokens, &default_word);
    if (rc != TESRO_SUCCESS) return rc;

    varray *words = get_pooled_array(handle);
    rc = get_best_matches(handle, input, words);
    if (rc != TESRO_SUCCESS) return rc;
    const int best_matches = varray_length(words);
    // With a lexicon, the word tokenizer's guess (a learned prefix and the
    // rendering of the rest) is only made when the lexicon spells no whole
    // word for the input.
    const tesro::lexicon::Lexicon *lexicon = lexicon_for(handle);
    std::vector<tesro::lexicon::Match> matches;
    bool spelled_whole = false;
    if (lexicon != nullptr) {
        matches = lexicon->lookup(input, kLexiconCandidates);
        for (const tesro::lexicon::Match &match : matches) spelled_whole = spelled_whole || match.complete;
    }
    if (varray_is_empty(words) && uses_suggestions(handle, input) && !spelled_whole) {
        // The positions were rendered already; their array is reused for the sequences.
        rc = add_word_tokenizer_words(handle, input, positions, words);
        if (rc != TESRO_SUCCESS) return rc;
    }
    push_unless_present(words, default_word);
    rc = get_suggestions(handle, input, words);
    if (rc != TESRO_SUCCESS) return rc;
    if (lexicon != nullptr) {
        *result = merge_with_lexicon(handle, matches, words, best_matches, default_word);
        return TESRO_SUCCESS;
    }
    *result = words;
    return TESRO_SUCCESS;
}

// Ends the call's use of the memo on every path.
class MemoCall {
public:
    MemoCall(tesro_handle *handle, tesro::LookupMemo *memo) : handle_(handle), memo_(memo) {
        if (memo_ != nullptr) memo_->in_call = true;
    }
    ~MemoCall() {
        if (memo_ == nullptr) return;
        end_reading(handle_, *memo_);
        memo_->in_call = false;
    }
    MemoCall(const MemoCall &) = delete;
    MemoCall &operator=(const MemoCall &) = delete;

private:
    tesro_handle *handle_;
    tesro::LookupMemo *memo_;
};

// The handle's memo for this call, checked against what it depends on; null
// where rendering may run host code or log (each call then does its work).
tesro::LookupMemo *memo_for_call(tesro_handle *handle) {
    tesro_internal *internal = handle->internal;
    if (!rendering_is_repeatable(handle)) return nullptr;
    if (!internal->lookup_memo) {
        internal->lookup_memo = std::make_shared<tesro::LookupMemo>();
        internal->lookup_memo->store_writes = internal->store_writes;
    }
    return internal->lookup_memo.get();
}

void remember_result(tesro::LookupMemo &memo, const char *input, varray *words, bool tokenized_with_words) {
    tesro::LookupMemo::Result result;
    result.tokenized_with_words = tokenized_with_words;
    for (int i = 0; i < varray_length(words); ++i) {
        auto *word = static_cast<vword *>(varray_get(words, i));
        result.words.add(word->text, word->confidence);
    }
    remember(memo, memo.results, tesro::LookupMemo::kResults, input, std::move(result));
}

int transliterate(tesro_handle *handle, const char *input, varray **result) {
    reset_pool(handle);
    // From the scheme alone a result is made again faster than it is kept
    // and found: unseen input would pay for storing every keystroke's.
    if (handle->internal->known_words == nullptr && lexicon_for(handle) == nullptr)
        return compute_transliteration(handle, input, result);
    tesro::LookupMemo *memo = memo_for_call(handle);
    MemoCall call(handle, memo);
    if (memo == nullptr) return compute_transliteration(handle, input, result);

    memo->free_retired(kRetiredFreedPerCall);
    check_rendering(handle, *memo);
    if (memo->store != handle->internal->known_words) {
        // A suggestions file opened where there was none.
        memo->forget_store_answers();
        memo->store = handle->internal->known_words;
    }
    const bool store = uses_suggestions(handle, input);
    if (store) {
        active_memo(handle);  // a write through the handle empties the answers
        if (memo->connection_checked) check_other_connections(handle, *memo);
    }
    auto known = memo->results.find(input);
    if (known != memo->results.end()) {
        if (known->second.tokenized_with_words) log_debug(handle, "Tokenizing '%s' with words tokenizer", input);
        varray *words = get_pooled_array(handle);
        known->second.words.each(
            [&](const char *text, int confidence) { varray_push(words, make_word(handle, text, confidence)); });
        *result = words;
        return TESRO_SUCCESS;
    }

    memo->tokenized_with_words = false;
    int rc = compute_transliteration(handle, input, result);
    if (rc != TESRO_SUCCESS) return rc;
    if (store && !memo->connection_checked) {
        // The queries have opened the connection's WAL: from now on its
        // index shows other connections' commits. The answers kept so far
        // were read before the first header, which is taken now.
        check_connection(handle->internal->known_words, *memo);
        check_other_connections(handle, *memo);
        memo->forget_store_answers();
        return TESRO_SUCCESS;
    }
    remember_result(*memo, input, *result, memo->tokenized_with_words);
    return TESRO_SUCCESS;
}

}  // namespace

namespace {

// `text` as SQLite's lower() folds it (ASCII letters only), when it is
// plain ASCII; false otherwise.
bool fold_ascii(const char *text, std::string &folded) {
    folded.clear();
    for (const char *c = text; *c != '\0'; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x80) return false;
        folded.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : *c);
    }
    return true;
}

// Whether the memo shows that no learned link equals or extends the input:
// that no learned link extends the folded input less its last letter (a
// link equal to the input or extending it would extend that too), or, with
// `equal_allowed` (suggestions ask only for longer links), that none
// extends the folded input itself. In the first case that is remembered
// for the input too, for the next key.
bool learned_links_ruled_out(tesro::LookupMemo &memo, const char *input, bool equal_allowed) {
    std::string folded;
    if (!fold_ascii(input, folded) || folded.size() < 2) return false;
    if (equal_allowed && memo.without_learned_extensions.count(folded) != 0) return true;
    std::string shorter(folded, 0, folded.size() - 1);
    if (memo.without_learned_extensions.count(shorter) == 0) return false;
    remember(memo, memo.without_learned_extensions, tesro::LookupMemo::kStoreAnswers, folded.c_str(), true);
    return true;
}

// Remembers that no learned link extends `text` (a text without capitals:
// the queries fold none).
void remember_without_learned_extensions(tesro::LookupMemo &memo, const char *text) {
    std::string folded;
    if (!fold_ascii(text, folded) || folded != text) return;
    remember(memo, memo.without_learned_extensions, tesro::LookupMemo::kStoreAnswers, text, true);
}

// Whether the memo holds every learned link that equals or extends the
// input (folded into `folded`): the input is longer than the range it keeps
// and begins with it.
bool within_learned_range(const tesro::LookupMemo &memo, const char *input, std::string &folded) {
    if (!memo.learned_range_known || !fold_ascii(input, folded)) return false;
    const std::string &range = memo.learned_range;
    return folded.size() > range.size() && folded.compare(0, range.size(), range) == 0;
}

int lookup_failed(tesro_handle *handle, const char *format) {
    set_last_error(handle, format, sqlite3_errmsg(handle->internal->known_words));
    return TESRO_ERROR;
}

template <typename Add>
void add_words(tesro_handle *handle, const tesro::LookupMemo::Words &rows, Add add) {
    rows.each([&](const char *text, int confidence) { add(make_word(handle, text, confidence)); });
}

}  // namespace

namespace {

void remember_possible_matches(tesro::LookupMemo &memo, const char *prefix, bool possible) {
    remember(memo, memo.possible_matches, tesro::LookupMemo::kStoreAnswers, prefix, possible);
    // No link at all extends the prefix, so no learned one does.
    if (!possible) remember_without_learned_extensions(memo, prefix);
}

}  // namespace

int get_best_matches(tesro_handle *handle, const char *input, varray *words) {
    if (!uses_suggestions(handle, input)) return TESRO_SUCCESS;
    tesro::LookupMemo *memo = active_memo(handle);
    if (memo != nullptr && learned_links_ruled_out(*memo, input, false)) return TESRO_SUCCESS;
    auto add = [&](vword *word) { varray_push(words, word); };
    std::string folded;
    if (memo != nullptr && within_learned_range(*memo, input, folded)) {
        BestMatches best(handle);
        for (const tesro::LookupMemo::LearnedLink &link : memo->learned_links) {
            if (link.pattern != folded) continue;
            if (best.add(link.id) != SQLITE_OK) return lookup_failed(handle, "Failed to get best match : %s");
        }
        tesro::LookupMemo::Words rows;
        best.finish(rows);
        add_words(handle, rows, add);
        return TESRO_SUCCESS;
    }
    // The words are distinct: a (pattern, word) link is stored once.
    return collect_words(handle, handle->internal->best_matches_stmt, kBestMatchesSql, input,
                         "Failed to get best matches : %s", "Failed to get best match : %s",
                         [handle](sqlite3_stmt *statement, tesro::LookupMemo::Words &rows) {
                             return read_best_matches(handle, statement, rows);
                         },
                         add);
}

int get_suggestions(tesro_handle *handle, const char *input, varray *words) {
    if (!uses_suggestions(handle, input)) return TESRO_SUCCESS;
    tesro::LookupMemo *memo = active_memo(handle);
    if (memo != nullptr && learned_links_ruled_out(*memo, input, true)) return TESRO_SUCCESS;
    auto add = [&](vword *word) { push_unless_present(words, word); };
    std::string folded;
    if (memo != nullptr && within_learned_range(*memo, input, folded)) {
        // The links under the input are a complete range in their turn.
        std::vector<tesro::LookupMemo::LearnedLink> under;
        const std::string upper = folded + '\xff';
        Suggestions suggestions(handle);
        for (const tesro::LookupMemo::LearnedLink &link : memo->learned_links) {
            if (link.pattern <= folded || link.pattern >= upper) continue;
            if (!suggestions.full() && suggestions.add(link.id) != SQLITE_OK)
                return lookup_failed(handle, "Failed to get suggestions : %s");
            under.push_back(link);
        }
        memo->learned_range = folded;
        memo->learned_links = std::move(under);
        tesro::LookupMemo::Words rows;
        suggestions.finish(rows);
        add_words(handle, rows, add);
        return TESRO_SUCCESS;
    }
    bool no_links = false, complete = false;
    std::vector<tesro::LookupMemo::LearnedLink> kept;
    const bool keep = memo != nullptr && fold_ascii(input, folded);
    if (keep) kept.reserve(32);
    auto read = [&](sqlite3_stmt *statement, tesro::LookupMemo::Words &rows) {
        return read_suggestions(handle, statement, rows, &no_links, keep ? &kept : nullptr, &complete);
    };
    int rc = collect_words(handle, handle->internal->suggestions_stmt, kSuggestionsSql, input,
                           "Failed to get suggestions : %s", "Failed to get suggestions : %s", read, add);
    if (rc != TESRO_SUCCESS || memo == nullptr) return rc;
    // (A memo emptied meanwhile keeps nothing read before that.)
    if (no_links && fold_ascii(input, folded))
        remember(*memo, memo->without_learned_extensions, tesro::LookupMemo::kStoreAnswers, folded, true);
    if (keep && complete && active_memo(handle) == memo) {
        memo->learned_range_known = true;
        memo->learned_range = folded;
        memo->learned_links = std::move(kept);
    }
    return rc;
}

namespace {

// get_matches, which also gives *possible as has_possible_matches would
// when the links read tell it (-1 otherwise).
int read_matches(tesro_handle *handle, const char *prefix, varray *matches, int *found, int *possible) {
    *found = 0;
    *possible = -1;
    // A prefix without words leaves the words of a shorter one in place.
    auto add = [&](const char *word) {
        if (*found == 0) varray_clear(matches);
        strbuf *text = get_pooled_string(handle);
        strbuf_add(text, word);
        varray_push(matches, text);
        *found = 1;
    };
    tesro::LookupMemo *memo = active_memo(handle);
    if (memo != nullptr) {
        auto known = memo->matches.find(prefix);
        if (known != memo->matches.end()) {
            known->second.each([&](const char *word, int) { add(word); });
            return TESRO_SUCCESS;
        }
    }
    sqlite3 *db = handle->internal->known_words;
    tesro::Statement &statement = handle->internal->matches_stmt;
    if (!ensure_prepared(statement, db, kMatchesSql)) {
        set_last_error(handle, "Failed to get matches : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    begin_reading(handle);
    tesro::ResetOnExit reset(statement);
    sqlite3_bind_text(statement, 1, prefix, -1, SQLITE_STATIC);
    tesro::LookupMemo::Words words;
    RankedWord word;
    int equal = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (sqlite3_column_int(statement, 0) == 0) {
            *possible = 1;  // a longer link
            break;
        }
        if (++equal > kMatchedLinks) {
            if (equal > kMatchedLinks + kSkippedLinks) break;
            continue;
        }
        bool found = false;
        rc = look_up_word(handle, OrderKey(statement, 1), &word, &found);
        if (rc != SQLITE_OK) break;
        if (!found) continue;  // a link to no word
        if (memo != nullptr) words.add(word.text.c_str(), 0);
        add(word.text.c_str());
    }
    if (rc == SQLITE_DONE) *possible = 0;
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        set_last_error(handle, "Failed to get matches : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    if (memo == nullptr) return TESRO_SUCCESS;
    remember(*memo, memo->matches, tesro::LookupMemo::kStoreAnswers, prefix, std::move(words));
    if (*possible != -1) remember_possible_matches(*memo, prefix, *possible == 1);
    return TESRO_SUCCESS;
}

}  // namespace

int get_matches(tesro_handle *handle, const char *prefix, varray *matches, int *found) {
    int possible = -1;
    return read_matches(handle, prefix, matches, found, &possible);
}

int match_prefix(tesro_handle *handle, const char *prefix, varray *matches, int *found, int *possible) {
    int rc = read_matches(handle, prefix, matches, found, possible);
    if (rc != TESRO_SUCCESS || *possible != -1) return rc;
    return has_possible_matches(handle, prefix, possible);
}

int has_possible_matches(tesro_handle *handle, const char *prefix, int *possible) {
    *possible = 0;
    tesro::LookupMemo *memo = active_memo(handle);
    if (memo != nullptr) {
        auto known = memo->possible_matches.find(prefix);
        if (known != memo->possible_matches.end()) {
            *possible = known->second ? 1 : 0;
            if (*possible == 0) remember_without_learned_extensions(*memo, prefix);
            return TESRO_SUCCESS;
        }
    }
    sqlite3 *db = handle->internal->known_words;
    tesro::Statement &statement = handle->internal->possible_matches_stmt;
    if (!ensure_prepared(statement, db, kPossibleMatchesSql)) {
        set_last_error(handle, "Failed to check for possible matches : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    begin_reading(handle);
    tesro::ResetOnExit reset(statement);
    sqlite3_bind_text(statement, 1, prefix, -1, SQLITE_STATIC);
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        set_last_error(handle, "Failed to check for possible matches : %s", sqlite3_errmsg(db));
        return TESRO_ERROR;
    }
    *possible = rc == SQLITE_ROW ? 1 : 0;
    if (memo != nullptr) remember_possible_matches(*memo, prefix, *possible == 1);
    return TESRO_SUCCESS;
}

int tokenize_with_words(tesro_handle *handle, const char *input, varray *sequences) {
    varray_clear(sequences);
    if (handle->internal->known_words == nullptr || input == nullptr || input[0] == '\0')
        return TESRO_SUCCESS;
    log_debug(handle, "Tokenizing '%s' with words tokenizer", input);
    tesro::LookupMemo *memo = active_memo(handle);
    // The prefixes this input shares with the last walk are answered from it.
    size_t reusable = 0;
    if (memo != nullptr) {
        memo->tokenized_with_words = true;
        while (reusable < memo->walk.size() && input[reusable] == memo->walked[reusable]) ++reusable;
        memo->walk.resize(reusable);
        memo->walked.resize(reusable);
    }

    // Grow the prefix while some stored pattern still extends it; the matches
    // left at the end belong to the longest prefix that had any.
    strbuf *prefix = get_pooled_string(handle);
    varray *matches = get_pooled_array(handle);
    size_t matched_length = 0;
    for (size_t consumed = 1; input[consumed - 1] != '\0'; ++consumed) {
        strbuf_addc(prefix, input[consumed - 1]);
        int found = 0;
        int possible = 0;
        if (consumed <= reusable && consumed <= memo->walk.size()) {
            const tesro::LookupMemo::PrefixAnswer &answer = memo->walk[consumed - 1];
            found = answer.found ? 1 : 0;
            possible = answer.possible ? 1 : 0;
            if (found) {
                varray_clear(matches);
                answer.words.each([&](const char *word, int) {
                    strbuf *text = get_pooled_string(handle);
                    strbuf_add(text, word);
                    varray_push(matches, text);
                });
            }
        } else {
            int rc = match_prefix(handle, strbuf_to_s(prefix), matches, &found, &possible);
            if (rc != TESRO_SUCCESS) return rc;
            // (A memo emptied meanwhile starts a new walk with the next input.)
            if (memo != nullptr && memo->walk.size() == consumed - 1) {
                tesro::LookupMemo::PrefixAnswer answer;
                answer.found = found != 0;
                answer.possible = possible != 0;
                for (int i = 0; found && i < varray_length(matches); ++i)
                    answer.words.add(strbuf_to_s(static_cast<strbuf *>(varray_get(matches, i))), 0);
                memo->walk.push_back(std::move(answer));
                memo->walked.push_back(input[consumed - 1]);
            }
        }
        if (found) matched_length = consumed;
        if (!possible) break;
    }
    if (matched_length == 0) return TESRO_SUCCESS;

    for (int i = 0; i < varray_length(matches); ++i) {
        auto *text = static_cast<strbuf *>(varray_get(matches, i));
        varray *positions = get_pooled_array(handle);
        int rc = tokenize(handle, strbuf_to_s(text), TESRO_TOKENIZER_VALUE, TESRO_MATCH_EXACT, positions);
        if (rc != TESRO_SUCCESS) return rc;
        varray *sequence = get_pooled_array(handle);
        append_first_alternatives(positions, sequence);
        varray_push(sequences, sequence);
    }

    const char *rest = input + matched_length;
    if (is_blank(rest)) return TESRO_SUCCESS;
    varray *rest_positions = get_pooled_array(handle);
    int rc = tokenize(handle, rest, TESRO_TOKENIZER_PATTERN, TESRO_MATCH_EXACT, rest_positions);
    if (rc != TESRO_SUCCESS) return rc;
    for (int i = 0; i < varray_length(sequences); ++i)
        append_first_alternatives(rest_positions, static_cast<varray *>(varray_get(sequences, i)));
    return TESRO_SUCCESS;
}

bool lookups_read_wal_index(tesro_handle *handle) {
    const tesro::LookupMemo *memo = handle->internal->lookup_memo.get();
    return memo != nullptr && memo->wal_index_readable;
}

void forget_lookups(tesro_internal *internal) {
    ++internal->store_writes;
    if (internal->lookup_memo) internal->lookup_memo->release_connection();
}

extern "C" TESRO_EXPORT int tesro_transliterate(tesro_handle *handle, const char *input,
                                                varray **words) {
    if (handle == nullptr || input == nullptr || words == nullptr) return TESRO_ARGS_ERROR;
    return tesro::guarded(handle, [&] { return transliterate(handle, input, words); });
}
