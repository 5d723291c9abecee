// Staged writes of a corpus transaction: sorting, runs on temporary files,
// the merge and the batched statements that apply them.
#include "words/link_stage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tesro {

namespace {

// Rows per statement when links are written: the per-statement cost of
// SQLite is then spread over many rows.
constexpr int kLinksPerStatement = 256;
// A full buffer (by links, or by pattern bytes) becomes a run: with the
// default number of links about 10 MB.
constexpr size_t kBufferBytes = size_t{4} << 20;
// Slots of the word-id table: it starts small and doubles up to its most
// (by default 2 MB, about 180,000 words with their texts in 6 MB), filled to
// 70 %; a full table starts again empty, so memory does not grow with the
// corpus.
constexpr size_t kFirstWordSlots = size_t{1} << 12;
constexpr size_t kConfidenceRaiseLimit = 100000;
// Runs kept on temporary files at most: each holds a file open, and reading
// them back takes a block of memory each. With this many the runs and the
// buffer are written to the table, and staging starts again.
constexpr size_t kMostRuns = 128;

// A link that exists already keeps learned 1; one that exists with 0 is
// raised to 1 when the staged link is learned; a new one takes the flag.
constexpr const char *kUpsertTail =
    " on conflict(pattern, word_id) do update set learned = 1 where excluded.learned = 1 and "
    "learned = 0;";
constexpr const char *kRaiseConfidence = "update words set confidence = confidence + ?2 where id = ?1;";

std::string upsert_sql(int rows) {
    std::string sql = "insert into patterns_content (pattern, word_id, learned) values ";
    for (int row = 0; row < rows; ++row) sql += row == 0 ? "(?, ?, ?)" : ", (?, ?, ?)";
    return sql + kUpsertTail;
}

uint64_t head_of(std::string_view pattern) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, pattern.data(), std::min<size_t>(8, pattern.size()));
    uint64_t head = 0;
    for (unsigned char byte : bytes) head = (head << 8) | byte;
    return head;
}

int compare_keys(std::string_view left_pattern, int64_t left_id, std::string_view right_pattern,
                 int64_t right_id) {
    int order = left_pattern.compare(right_pattern);
    if (order != 0) return order;
    return left_id < right_id ? -1 : left_id > right_id ? 1 : 0;
}

void put_varint(std::string &out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

}  // namespace

// Links in key order, read one after the other.
class LinkStage::Source {
public:
    virtual ~Source() = default;
    // Moves to the next link; false at the end, or when it cannot be read
    // (then failed() says so).
    virtual bool next() = 0;
    virtual bool failed() const { return false; }
    // Valid until next().
    std::string_view pattern() const { return pattern_; }
    int64_t word_id() const { return word_id_; }
    bool learned() const { return learned_; }
    // Whether this source's link sorts after the other's.
    bool after(const Source &other) const {
        if (head_ != other.head_) return head_ > other.head_;
        return compare_keys(pattern_, word_id_, other.pattern_, other.word_id_) > 0;
    }

protected:
    uint64_t head_ = 0;
    std::string_view pattern_;
    int64_t word_id_ = 0;
    bool learned_ = false;
};

// The sorted buffer as a source.
class LinkStage::BufferSource : public Source {
public:
    explicit BufferSource(const LinkStage &stage) : stage_(stage) {}
    bool next() override {
        if (index_ == stage_.links_.size()) return false;
        const Link &link = stage_.links_[index_++];
        pattern_ = stage_.pattern_of(link);
        head_ = link.head;
        word_id_ = link.word_id;
        learned_ = link.learned;
        return true;
    }

private:
    const LinkStage &stage_;
    size_t index_ = 0;
};

// One sorted run of links on a temporary file, each pattern stored as the
// length it shares with the one before and the rest.
class LinkStage::Run : public Source {
public:
    explicit Run(FILE *file) : file_(file) {}
    ~Run() { std::fclose(file_); }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    bool append(std::string_view pattern, int64_t word_id, bool learned) {
        ++remaining_;
        size_t shared = 0;
        while (shared < pattern.size() && shared < previous_.size() && pattern[shared] == previous_[shared]) ++shared;
        put_varint(buffer_, shared);
        put_varint(buffer_, pattern.size() - shared);
        buffer_.append(pattern.substr(shared));
        put_varint(buffer_, static_cast<uint64_t>(word_id));
        buffer_.push_back(learned ? 1 : 0);
        previous_ = pattern;
        return buffer_.size() < kBlock || write_buffer();
    }
    bool finish_writing() {
        previous_ = std::string_view();
        if (!write_buffer()) return false;
        std::string().swap(buffer_);
        return std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0;
    }
    bool next() override {
        if (remaining_ == 0) return false;
        failed_ = true;
        // A record takes at most three varints, a flag and the new bytes.
        fill(kLongestHeader);
        uint64_t shared = 0;
        uint64_t rest = 0;
        uint64_t id = 0;
        if (!read_varint(&shared) || !read_varint(&rest) || shared > text_.size()) return false;
        if (!fill(static_cast<size_t>(rest) + 11)) fill(static_cast<size_t>(rest));
        if (buffer_.size() - read_at_ < rest) return false;
        text_.resize(static_cast<size_t>(shared));
        text_.append(buffer_, read_at_, static_cast<size_t>(rest));
        read_at_ += static_cast<size_t>(rest);
        if (!read_varint(&id) || read_at_ == buffer_.size()) return false;
        learned_ = buffer_[read_at_++] != 0;
        word_id_ = static_cast<int64_t>(id);
        pattern_ = text_;
        head_ = head_of(text_);
        failed_ = false;
        --remaining_;
        return true;
    }
    bool failed() const override { return failed_; }

private:
    // The file is written and read a block at a time.
    static constexpr size_t kBlock = size_t{1} << 16;
    static constexpr size_t kLongestHeader = 32;

    bool write_buffer() {
        bool written = buffer_.empty() || std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
        buffer_.clear();
        return written;
    }
    // Makes `wanted` bytes not taken yet available, as far as the file has
    // them; false when it has fewer.
    bool fill(size_t wanted) {
        if (buffer_.size() - read_at_ >= wanted) return true;
        buffer_.erase(0, read_at_);
        read_at_ = 0;
        size_t kept = buffer_.size();
        buffer_.resize(std::max(kBlock, wanted));
        size_t got = std::fread(&buffer_[kept], 1, buffer_.size() - kept, file_);
        buffer_.resize(kept + got);
        return buffer_.size() >= wanted;
    }
    bool read_varint(uint64_t *value) {
        uint64_t result = 0;
        for (int shift = 0; shift < 64 && read_at_ < buffer_.size(); shift += 7) {
            auto byte = static_cast<unsigned char>(buffer_[read_at_++]);
            result |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                *value = result;
                return true;
            }
        }
        return false;
    }

    FILE *file_;
    std::string_view previous_;  // the link written last, in the stage's buffer
    std::string text_;           // the pattern read last
    std::string buffer_;         // bytes to write, or bytes read and not taken yet
    size_t read_at_ = 0;
    size_t remaining_ = 0;  // links written and not read back yet
    bool failed_ = false;
};

// Writes links, given in key order, kLinksPerStatement rows to a statement;
// a link of the same key as the one before is folded into it (learned if
// either is). The rows short of a full statement go one by one at the end.
class LinkStage::Writer {
public:
    Writer(sqlite3 *db, Statement &many, Statement &one) : db_(db), many_(many), one_(one) {}

    int add(std::string_view pattern, int64_t word_id, bool learned) {
        if (pending_ > 0) {
            Row &last = rows_[pending_ - 1];
            if (last.word_id == word_id && last.pattern == pattern) {
                last.learned = last.learned || learned;
                return SQLITE_OK;
            }
        }
        // A new key: the rows before are complete.
        if (pending_ == kLinksPerStatement) {
            int rc = write(many_, kLinksPerStatement, 0);
            if (rc != SQLITE_OK) return rc;
            pending_ = 0;
        }
        Row &row = rows_[pending_++];
        row.pattern.assign(pattern);
        row.word_id = word_id;
        row.learned = learned;
        return SQLITE_OK;
    }

    int finish() {
        for (int i = 0; i < pending_; ++i) {
            int rc = write(one_, 1, i);
            if (rc != SQLITE_OK) return rc;
        }
        pending_ = 0;
        return SQLITE_OK;
    }

private:
    struct Row {
        std::string pattern;
        int64_t word_id = 0;
        bool learned = false;
    };

    // Writes `rows` rows starting at rows_[first] with `statement`.
    int write(Statement &statement, int rows, int first) {
        if (!statement.prepared()) {
            int rc = statement.prepare(db_, upsert_sql(rows).c_str());
            if (rc != SQLITE_OK) return rc;
        }
        ResetOnExit reset(statement);
        for (int i = 0; i < rows; ++i) {
            const Row &row = rows_[first + i];
            sqlite3_bind_text(statement, 3 * i + 1, row.pattern.data(), static_cast<int>(row.pattern.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(statement, 3 * i + 2, row.word_id);
            sqlite3_bind_int(statement, 3 * i + 3, row.learned ? 1 : 0);
        }
        int rc = sqlite3_step(statement);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    sqlite3 *db_;
    Statement &many_;
    Statement &one_;
    Row rows_[kLinksPerStatement];
    int pending_ = 0;
};

LinkStage::LinkStage(size_t buffer_links, size_t word_slots)
    : buffer_links_(buffer_links), word_ids_(WordIds::kBlockBytes, word_slots),
      older_word_ids_(WordIds::kBlockBytes, word_slots) {}
LinkStage::~LinkStage() = default;

void LinkStage::begin(sqlite3 *db) {
    end();
    db_ = db;
}

void LinkStage::add_link(std::string_view pattern, int64_t word_id, bool learned) {
    static_assert(sizeof(Link) == 24, "a staged link takes 24 bytes");
    if (links_.size() >= buffer_links_ || arena_.size() + pattern.size() > kBufferBytes) make_room();
    if (links_.capacity() == 0) {
        // The buffer is taken whole once and reused, so it never overshoots.
        links_.reserve(buffer_links_);
        sorted_.reserve(buffer_links_);
        arena_.reserve(std::min(kBufferBytes, buffer_links_ * 16));
    }
    Link link{head_of(pattern), word_id, static_cast<uint32_t>(arena_.size()),
              static_cast<uint32_t>(pattern.size()), learned ? 1u : 0u};
    arena_.append(pattern);
    links_.push_back(link);
}

void LinkStage::add_pattern_link(std::string_view pattern, int64_t word_id, bool learned) {
    while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
    while (!pattern.empty() && pattern.back() == ' ') pattern.remove_suffix(1);
    add_link(pattern, word_id, learned);
    // Lowered in place, the head with it.
    Link &link = links_.back();
    for (size_t i = link.offset; i < link.offset + link.length; ++i) {
        char &byte = arena_[i];
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    }
    link.head = head_of(pattern_of(link));
}

void LinkStage::raise_confidence(int64_t word_id) {
    ++confidence_raises_[word_id];
    if (confidence_raises_.size() >= kConfidenceRaiseLimit && failure_ == SQLITE_OK) write_confidence_raises();
}

size_t WordIds::slot_of(std::string_view word) const {
    // Eight bytes at a time, each mixed in by a multiplication.
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = word.size() * kMultiplier;
    size_t i = 0;
    for (; i + 8 <= word.size(); i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, word.data() + i, 8);
        hash = (hash ^ chunk) * kMultiplier;
        hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, word.data() + i, word.size() - i);
    hash = (hash ^ tail) * kMultiplier;
    hash ^= hash >> 29;
    return static_cast<size_t>(hash) & (slots_.size() - 1);
}

// Compares no further than the stored text: a longer word must not read
// past the end of a shorter text at the end of its block.
bool WordIds::holds(const Slot &slot, std::string_view word) const { return text_at(slot.offset) == word; }

uint32_t WordIds::store_text(std::string_view word) {
    if (block_used_ + word.size() + 1 > block_bytes_) {
        if ((blocks_.size() + 1) * block_bytes_ >= kEmpty) return kEmpty;
        blocks_.push_back(std::make_unique<char[]>(block_bytes_));
        block_used_ = 0;
    }
    char *text = blocks_.back().get() + block_used_;
    std::memcpy(text, word.data(), word.size());
    text[word.size()] = '\0';
    auto offset = static_cast<uint32_t>((blocks_.size() - 1) * block_bytes_ + block_used_);
    block_used_ += word.size() + 1;
    return offset;
}

std::optional<int64_t> WordIds::find(std::string_view word) const {
    if (count_ == 0) return std::nullopt;
    for (size_t i = slot_of(word);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot &slot = slots_[i];
        if (slot.offset == kEmpty) return std::nullopt;
        if (holds(slot, word)) return static_cast<int64_t>(slot.word_id);
    }
}

void WordIds::insert(std::string_view word, int64_t word_id) {
    if (word_id < 1 || word_id > static_cast<int64_t>(UINT32_MAX) || word.size() >= block_bytes_ ||
        word.find('\0') != std::string_view::npos)
        return;
    if (slots_.empty() || (count_ + 1) * 10 > slots_.size() * 7) grow();
    size_t i = slot_of(word);
    while (slots_[i].offset != kEmpty && !holds(slots_[i], word)) i = (i + 1) & (slots_.size() - 1);
    Slot &slot = slots_[i];
    if (slot.offset == kEmpty) {
        uint32_t offset = store_text(word);
        if (offset == kEmpty) return;
        slot.offset = offset;
        ++count_;
    }
    slot.word_id = static_cast<uint32_t>(word_id);
}

bool WordIds::full() const {
    return slots_.size() >= most_slots_ && (count_ + 1) * 10 > slots_.size() * 7;
}

void WordIds::grow() {
    if (!slots_.empty() && slots_.size() >= most_slots_) return clear();
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? std::min(kFirstWordSlots, most_slots_) : old.size() * 2, Slot{kEmpty, 0});
    for (const Slot &slot : old) {
        if (slot.offset == kEmpty) continue;
        size_t i = slot_of(text_at(slot.offset));
        while (slots_[i].offset != kEmpty) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = slot;
    }
}

void WordIds::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{kEmpty, 0});
    blocks_.clear();
    block_used_ = block_bytes_;
    count_ = 0;
}

void WordIds::release() {
    clear();
    std::vector<Slot>().swap(slots_);
}

std::optional<int64_t> LinkStage::word_id(std::string_view word) {
    if (std::optional<int64_t> known = word_ids_.find(word)) return known;
    std::optional<int64_t> older = older_word_ids_.find(word);
    if (older) remember_word(word, *older);
    return older;
}

void LinkStage::remember_word(std::string_view word, int64_t word_id) {
    if (word_ids_.full()) {
        std::swap(word_ids_, older_word_ids_);
        word_ids_.clear();
    }
    word_ids_.insert(word, word_id);
}

bool LinkStage::has_writes() const {
    return !links_.empty() || !runs_.empty() || !confidence_raises_.empty() || failure_ != SQLITE_OK;
}

int LinkStage::key_char(const Link &link, size_t depth) const {
    return depth < link.length ? static_cast<unsigned char>(arena_[link.offset + depth]) + 1 : 0;
}

// A multikey quicksort: three-way partitions on the byte at `depth`, so the
// bytes links share are compared once, not by every comparison; equal
// patterns end up ordered by word id.
void LinkStage::sort_from(Link *first, Link *last, size_t depth) {
    while (last - first > 12) {
        int a = key_char(first[0], depth);
        int b = key_char(first[(last - first) / 2], depth);
        int c = key_char(last[-1], depth);
        int pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        Link *below = first;
        Link *above = last;
        for (Link *at = first; at < above;) {
            int key = key_char(*at, depth);
            if (key < pivot) {
                std::swap(*below++, *at++);
            } else if (key > pivot) {
                std::swap(*at, *--above);
            } else {
                ++at;
            }
        }
        sort_from(first, below, depth);
        sort_from(above, last, depth);
        if (pivot == 0) {
            std::sort(below, above, [](const Link &left, const Link &right) { return left.word_id < right.word_id; });
            return;
        }
        first = below;
        last = above;
        ++depth;
    }
    // A few links: insertion by the rest of the key.
    for (Link *at = first + 1; at < last; ++at) {
        Link moving = *at;
        Link *to = at;
        std::string_view pattern = pattern_of(moving).substr(std::min<size_t>(depth, moving.length));
        while (to > first) {
            const Link &before = to[-1];
            std::string_view other = pattern_of(before).substr(std::min<size_t>(depth, before.length));
            if (compare_keys(other, before.word_id, pattern, moving.word_id) <= 0) break;
            *to = before;
            --to;
        }
        *to = moving;
    }
}

// By head first, 16 bits at a time from the lowest (a stable radix sort,
// skipping digits all links share), then by the rest of the key among links
// of equal head.
void LinkStage::sort_buffer() {
    constexpr int kDigitBits = 16;
    constexpr size_t kDigits = size_t{1} << kDigitBits;
    sorted_.resize(links_.size());
    std::vector<uint32_t> counts(kDigits);
    for (int shift = 0; shift < 64; shift += kDigitBits) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const Link &link : links_) ++counts[(link.head >> shift) & (kDigits - 1)];
        if (!links_.empty() && counts[(links_[0].head >> shift) & (kDigits - 1)] == links_.size()) continue;
        uint32_t start = 0;
        for (uint32_t &count : counts) {
            uint32_t here = count;
            count = start;
            start += here;
        }
        for (const Link &link : links_) sorted_[counts[(link.head >> shift) & (kDigits - 1)]++] = link;
        links_.swap(sorted_);
    }
    for (size_t first = 0; first < links_.size();) {
        size_t last = first + 1;
        while (last < links_.size() && links_[last].head == links_[first].head) ++last;
        // Equal heads: the first 8 bytes agree, or the patterns are equal.
        if (last - first > 1) sort_from(links_.data() + first, links_.data() + last, 8);
        first = last;
    }
    size_t kept = 0;
    for (size_t i = 0; i < links_.size(); ++i) {
        if (kept > 0 && links_[kept - 1].word_id == links_[i].word_id &&
            pattern_of(links_[kept - 1]) == pattern_of(links_[i])) {
            links_[kept - 1].learned |= links_[i].learned;
        } else {
            links_[kept++] = links_[i];
        }
    }
    links_.resize(kept);
}

bool LinkStage::spill_buffer() {
    FILE *file = std::tmpfile();
    if (file == nullptr) return false;
    auto run = std::make_unique<Run>(file);
    sort_buffer();
    for (const Link &link : links_) {
        if (!run->append(pattern_of(link), link.word_id, link.learned)) return false;
    }
    if (!run->finish_writing()) return false;
    runs_.push_back(std::move(run));
    clear_buffer();
    return true;
}

void LinkStage::make_room() {
    // After a failure nothing more is written for this transaction.
    if (failure_ != SQLITE_OK) return clear_buffer();
    if (spill_buffer()) {
        if (runs_.size() >= kMostRuns) write_links();
        return;
    }
    write_links();  // no temporary file: the table takes them now
}

int LinkStage::write_links() {
    sort_buffer();
    BufferSource buffer(*this);
    std::vector<Source *> sources{&buffer};
    for (auto &run : runs_) sources.push_back(run.get());

    // A heap of the sources by their current link, the first on top; the
    // top, once taken, moves on and sinks to its place.
    std::vector<Source *> heap;
    bool unreadable = false;
    for (Source *source : sources) {
        if (source->next()) {
            heap.push_back(source);
        } else if (source->failed()) {
            unreadable = true;
        }
    }
    auto later = [](const Source *left, const Source *right) { return left->after(*right); };
    std::make_heap(heap.begin(), heap.end(), later);
    auto sink_top = [&heap]() {
        Source *moving = heap[0];
        size_t at = 0;
        for (;;) {
            size_t child = 2 * at + 1;
            if (child >= heap.size()) break;
            if (child + 1 < heap.size() && heap[child]->after(*heap[child + 1])) ++child;
            if (!moving->after(*heap[child])) break;
            heap[at] = heap[child];
            at = child;
        }
        heap[at] = moving;
    };

    // A key in several runs is written once, learned if any run says so.
    Writer writer(db_, insert_links_, insert_link_);
    int rc = SQLITE_OK;
    while (!heap.empty() && rc == SQLITE_OK && !unreadable) {
        Source *source = heap[0];
        rc = writer.add(source->pattern(), source->word_id(), source->learned());
        if (source->next()) {
            sink_top();
        } else {
            unreadable = unreadable || source->failed();
            std::pop_heap(heap.begin(), heap.end(), later);
            heap.pop_back();
        }
    }
    if (rc == SQLITE_OK && !unreadable) rc = writer.finish();
    runs_.clear();
    clear_buffer();
    if (unreadable && rc == SQLITE_OK) return fail(SQLITE_IOERR, "cannot read back a temporary file");
    return rc == SQLITE_OK ? rc : fail(rc);
}

int LinkStage::write_confidence_raises() {
    if (confidence_raises_.empty()) return SQLITE_OK;
    if (!raise_confidence_.prepared()) {
        int rc = raise_confidence_.prepare(db_, kRaiseConfidence);
        if (rc != SQLITE_OK) return fail(rc);
    }
    std::vector<std::pair<int64_t, int64_t>> raises(confidence_raises_.begin(), confidence_raises_.end());
    confidence_raises_.clear();
    std::sort(raises.begin(), raises.end());
    for (const auto &raise : raises) {
        ResetOnExit reset(raise_confidence_);
        sqlite3_bind_int64(raise_confidence_, 1, raise.first);
        sqlite3_bind_int64(raise_confidence_, 2, raise.second);
        int rc = sqlite3_step(raise_confidence_);
        if (rc != SQLITE_DONE) return fail(rc);
    }
    return SQLITE_OK;
}

int LinkStage::write() {
    if (failure_ == SQLITE_OK && write_confidence_raises() == SQLITE_OK) write_links();
    int rc = failure_;
    if (rc != SQLITE_OK) {
        // Nothing more is written for this transaction; the caller rolls back.
        clear_buffer();
        runs_.clear();
        confidence_raises_.clear();
    }
    return rc;
}

int LinkStage::fail(int rc, const char *message) {
    if (failure_ != SQLITE_OK) return failure_;  // the first failure is the one to report
    failure_ = rc;
    failure_message_ = message != nullptr ? message : sqlite3_errmsg(db_);
    return rc;
}

void LinkStage::clear_buffer() {
    links_.clear();
    arena_.clear();
}

void LinkStage::end() {
    // The memory goes back too: a handle learns a corpus now and then.
    std::vector<Link>().swap(links_);
    std::vector<Link>().swap(sorted_);
    std::string().swap(arena_);
    runs_.clear();
    std::unordered_map<int64_t, int64_t>().swap(confidence_raises_);
    word_ids_.release();
    older_word_ids_.release();
    failure_ = SQLITE_OK;
    failure_message_.clear();
    held = false;
    db_ = nullptr;
}

void LinkStage::release_connection() {
    end();
    insert_links_.finalize();
    insert_link_.finalize();
    raise_confidence_.finalize();
}

}  // namespace tesro
