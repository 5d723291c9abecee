// Writes of a corpus transaction held in memory and applied in key order.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sqlite/statement.h"

namespace tesro {

// Word texts to their ids: the NUL-terminated texts one after the other in
// blocks of 1 MiB, and an open-addressing table of (text offset, id). About
// 40 bytes a word, so a corpus's words fit; when the table is full it starts
// again empty.
class WordIds {
public:
    // The table doubles up to this many slots (2 MB, about 180,000 words); a
    // power of two.
    static constexpr size_t kMostSlots = size_t{1} << 18;
    static constexpr size_t kBlockBytes = size_t{1} << 20;
    // Texts are kept in blocks of this many bytes (tests use tiny ones, so
    // that every text ends where its block does, and few slots).
    explicit WordIds(size_t block_bytes = kBlockBytes, size_t most_slots = kMostSlots)
        : block_bytes_(block_bytes), block_used_(block_bytes), most_slots_(most_slots) {}

    std::optional<int64_t> find(std::string_view word) const;
    // Ids outside 1 .. 2^32 - 1 are not kept.
    void insert(std::string_view word, int64_t word_id);
    // Whether one more word would make the table start again empty.
    bool full() const;
    void clear();
    void release();  // also gives the memory back

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        uint32_t offset;  // of the text in texts_, or kEmpty
        uint32_t word_id;
    };
    size_t slot_of(std::string_view word) const;
    // The stored text at `offset`, which ends with its NUL inside its block.
    std::string_view text_at(uint32_t offset) const {
        const char *text = blocks_[offset / block_bytes_].get() + offset % block_bytes_;
        return {text, strnlen(text, block_bytes_ - offset % block_bytes_)};
    }
    bool holds(const Slot &slot, std::string_view word) const;
    // Copies the word into the blocks; its offset, or kEmpty without room.
    uint32_t store_text(std::string_view word);
    void grow();

    std::vector<Slot> slots_;  // a power of two of them
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t block_bytes_;
    size_t block_used_;  // bytes taken in the last block
    size_t most_slots_;
    size_t count_ = 0;
};

// While a corpus is learned, the pattern links and the confidence raises of
// stored words are collected here instead of being written one statement at
// a time; write() applies them before the transaction commits and before
// anything reads the store. Links are written sorted by their key, the order
// of the table's B-tree, and each distinct link once, its learned flag the
// "or" of every request: the rows come out as the statements one by one
// would have left them.
//
// Memory stays bounded: a full buffer of links is sorted and spilled to a
// temporary file as a run, and write() merges the runs. Without a temporary
// file a full buffer is written to the table at once.
class LinkStage {
public:
    // A full buffer holds `buffer_links` links, and a table of word ids at
    // most `word_slots` slots (tests make them small).
    static constexpr size_t kBufferLinks = size_t{1} << 18;
    explicit LinkStage(size_t buffer_links = kBufferLinks, size_t word_slots = WordIds::kMostSlots);
    ~LinkStage();
    LinkStage(const LinkStage &) = delete;
    LinkStage &operator=(const LinkStage &) = delete;

    // Starts staging the writes of a transaction on `db`.
    void begin(sqlite3 *db);
    bool active() const { return db_ != nullptr; }
    // While held (the corpus's own work between its lines) nothing reads
    // the store, so a pool reset leaves the writes staged.
    bool held = false;
    // The connection's page cache size before the corpus (PRAGMA cache_size),
    // for the words store to restore.
    int64_t saved_cache_size = 0;

    // `pattern` is the text that goes into the table (trimmed, lower-cased).
    void add_link(std::string_view pattern, int64_t word_id, bool learned);
    // The same for a pattern as the link statement takes it: stored as its
    // trim(lower()) would store it (spaces off both ends, ASCII letters
    // lower-cased).
    void add_pattern_link(std::string_view pattern, int64_t word_id, bool learned);
    // One more raise of a stored word's confidence.
    void raise_confidence(int64_t word_id);

    // Ids of the words stored in this transaction, so that repeated words
    // need no look-up. Bounded: a forgotten id costs a query, nothing else.
    // Two tables: when the newer one fills up it becomes the older one and
    // the older one is emptied, and a word found in the older one moves to
    // the newer. The words a corpus keeps coming back to (short prefixes,
    // common stems) are then never forgotten, whatever its length.
    std::optional<int64_t> word_id(std::string_view word);
    void remember_word(std::string_view word, int64_t word_id);
    void forget_words() {
        word_ids_.clear();
        older_word_ids_.clear();
    }

    bool has_writes() const;
    // Applies everything staged and empties the stage; staging goes on. A
    // failure, now or of an earlier write made to keep memory bounded,
    // gives SQLite's result code and message: the transaction then lacks
    // writes and must not be committed.
    int write();
    const std::string &failure_message() const { return failure_message_; }
    // Stops staging. Whatever is still staged is dropped: the transaction
    // was committed after write(), or rolled back.
    void end();
    // Also finalizes the statements: the connection is about to close.
    void release_connection();

private:
    struct Link {
        uint64_t head;  // the first 8 bytes, big-endian, zero-padded
        int64_t word_id;
        uint32_t offset;
        uint32_t length : 31;
        uint32_t learned : 1;
    };
    class Source;
    class BufferSource;
    class Run;
    class Writer;

    std::string_view pattern_of(const Link &link) const {
        return std::string_view(arena_.data() + link.offset, link.length);
    }
    // Sorts the buffer and folds links of equal key into one.
    void sort_buffer();
    // Sorts links whose first `depth` bytes agree.
    void sort_from(Link *first, Link *last, size_t depth);
    int key_char(const Link &link, size_t depth) const;
    // Makes room in a full buffer: a run on a temporary file, or the table.
    void make_room();
    bool spill_buffer();
    // Merges the buffer and the runs into the table and empties both.
    int write_links();
    int write_confidence_raises();
    void clear_buffer();
    // Records the transaction's first failure; `message` replaces SQLite's.
    int fail(int rc, const char *message = nullptr);

    const size_t buffer_links_;
    sqlite3 *db_ = nullptr;
    int failure_ = SQLITE_OK;
    std::string failure_message_;
    std::string arena_;  // pattern bytes of the buffered links
    std::vector<Link> links_;
    std::vector<Link> sorted_;  // the sort's second buffer
    std::vector<std::unique_ptr<Run>> runs_;
    std::unordered_map<int64_t, int64_t> confidence_raises_;
    WordIds word_ids_;
    WordIds older_word_ids_;
    Statement insert_links_;        // kLinksPerStatement rows at a time
    Statement insert_link_;
    Statement raise_confidence_;
};

}  // namespace tesro
