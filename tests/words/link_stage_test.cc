// Staged corpus writes: whatever order and repetition the links come in, and
// however many runs the buffer spills into, the table ends as the link
// statements one by one would leave it.
#include "words/link_stage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace tesro {
namespace {

constexpr const char *kSchema =
    "create table words (id integer primary key, word text unique, confidence integer default 1, "
    "learned_on integer);"
    "create table patterns_content (pattern text, word_id integer, learned integer default 0, "
    "primary key(pattern, word_id)) without rowid;"
    "insert into words (id, word, confidence) values (1, 'a', 5), (2, 'b', 1), (3, 'c', 0);"
    "insert into patterns_content values ('ka', 1, 0), ('ka', 2, 1), ('kal', 3, 0), ('zz', 9, 1);";

struct Link {
    std::string pattern;
    int64_t word_id;
    bool learned;
};

class Store {
public:
    explicit Store(const std::string &path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        exec(kSchema);
        exec("BEGIN;");
    }
    ~Store() { sqlite3_close(db_); }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    sqlite3 *db() const { return db_; }
    void exec(const std::string &sql) {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_free(error);
    }
    // The link statements one at a time, as without a stage.
    void link(const Link &link) {
        run("insert or ignore into patterns_content (pattern, word_id) values (trim(lower(?1)), ?2)", link);
        if (link.learned)
            run("update patterns_content set learned = 1 where pattern = trim(lower(?1)) and word_id = ?2 "
                "and learned = 0",
                link);
    }
    std::string rows() {
        std::string text;
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db_,
                           "select pattern || ' ' || word_id || ' ' || learned from patterns_content "
                           "union all select word || '=' || confidence from words",
                           -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) text += std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))) + "\n";
        sqlite3_finalize(stmt);
        return text;
    }

private:
    void run(const char *sql, const Link &link) {
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK);
        sqlite3_bind_text(stmt, 1, link.pattern.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 2, link.word_id);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }
    sqlite3 *db_ = nullptr;
};

// Links over few patterns and ids, so that keys repeat with either flag.
std::vector<Link> random_links(size_t count, unsigned seed) {
    const std::vector<std::string> patterns = {"k", "ka", "kal", "kala", "kalam", "zz", "m", "ma", "\xE0\xB4\x95",
                                               "averyveryverylongpattern", "averyveryverylongpatterm",
                                               // Stored trimmed and lower-cased.
                                               "Ka", " kal ", "KALAM", "  "};
    std::mt19937 random(seed);
    std::vector<Link> links;
    for (size_t i = 0; i < count; ++i) {
        links.push_back({patterns[random() % patterns.size()], static_cast<int64_t>(random() % 12),
                         random() % 3 == 0});
    }
    return links;
}

TEST(LinkStageTest, WritesWhatTheStatementsWouldHaveWritten) {
    struct Case {
        const char *name;
        size_t links;
        size_t buffer;  // links per run
    };
    const Case cases[] = {
        {"nothing staged", 0, 8},
        {"one buffer, no run", 150, 1000},
        {"exactly a full buffer", 64, 64},
        {"many runs and a partial buffer", 1000, 7},
        {"more runs than are kept open", 3000, 5},
        {"a full statement and a tail", 700, 500},
    };
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        Store staged(dir.file("staged.db"));
        Store plain(dir.file("plain.db"));
        const std::vector<Link> links = random_links(c.links, seed++);

        LinkStage stage(c.buffer);
        stage.begin(staged.db());
        for (const Link &link : links) {
            stage.add_pattern_link(link.pattern, link.word_id, link.learned);
            plain.link(link);
        }
        stage.raise_confidence(1);
        stage.raise_confidence(3);
        stage.raise_confidence(1);
        plain.exec("update words set confidence = confidence + 2 where id = 1;"
                   "update words set confidence = confidence + 1 where id = 3;");
        EXPECT_TRUE(stage.has_writes());
        ASSERT_EQ(stage.write(), SQLITE_OK) << stage.failure_message();
        EXPECT_FALSE(stage.has_writes());
        EXPECT_EQ(staged.rows(), plain.rows());

        // Staging goes on after a write, with the rows written so far in place.
        stage.add_pattern_link("KA ", 1, true);
        plain.link({"KA ", 1, true});
        ASSERT_EQ(stage.write(), SQLITE_OK);
        EXPECT_EQ(staged.rows(), plain.rows());
        stage.end();
    }
}

TEST(LinkStageTest, AFailedWriteIsReportedAndRemembered) {
    testing::TempDir dir;
    Store store(dir.file("staged.db"));
    LinkStage stage(4);
    stage.begin(store.db());
    store.exec("drop table patterns_content;");
    for (const Link &link : random_links(20, 7)) stage.add_link(link.pattern, link.word_id, link.learned);
    EXPECT_NE(stage.write(), SQLITE_OK);
    EXPECT_EQ(stage.failure_message(), "no such table: patterns_content");
    // Nothing more is written for the transaction; the failure stays.
    stage.add_link("ka", 1, true);
    EXPECT_NE(stage.write(), SQLITE_OK);
    stage.end();
    EXPECT_FALSE(stage.has_writes());
}

// Blocks of four bytes: every three-letter text ends where its block ends,
// so a comparison that read as many bytes as a longer word has would run
// past the block (AddressSanitizer reports it in the sanitizer build).
TEST(WordIdsTest, FindsExactlyTheStoredWordsWithoutReadingPastAText) {
    WordIds ids(4);
    std::vector<std::string> stored;
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = 'a'; b <= 'z'; ++b) stored.push_back(std::string{a, b, 'q'});
    }
    for (size_t i = 0; i < stored.size(); ++i) ids.insert(stored[i], static_cast<int64_t>(i + 1));
    for (size_t i = 0; i < stored.size(); ++i) {
        ASSERT_EQ(ids.find(stored[i]), std::optional<int64_t>(static_cast<int64_t>(i + 1))) << stored[i];
        // Longer and shorter words that share the stored text's bytes.
        EXPECT_EQ(ids.find(stored[i] + "uestion"), std::nullopt);
        EXPECT_EQ(ids.find(stored[i].substr(0, 2)), std::nullopt);
    }
    ids.insert("toolong", 9);  // does not fit a block: not kept
    EXPECT_EQ(ids.find("toolong"), std::nullopt);
}

// A table of 16 slots is full at 11 words. The stage then starts a newer
// table and keeps the full one as the older: a word looked up all along
// (a short prefix, say) is never forgotten, one not seen for two tables'
// worth of words is, and no look-up ever gives another word's id.
TEST(WordIdsTest, TheStageKeepsTheWordsItKeepsComingBackTo) {
    WordIds ids(1 << 10, 16);
    for (int i = 1; i <= 10; ++i) {
        ids.insert("w" + std::to_string(i), i);
        EXPECT_FALSE(ids.full()) << i;
    }
    ids.insert("w11", 11);
    EXPECT_TRUE(ids.full());

    LinkStage stage(8, 16);
    stage.remember_word("hot", 1);
    for (int i = 2; i <= 200; ++i) {
        stage.remember_word("w" + std::to_string(i), i);
        ASSERT_EQ(stage.word_id("hot"), std::optional<int64_t>(1)) << i;
    }
    for (int i = 2; i <= 200; ++i) {
        std::optional<int64_t> found = stage.word_id("w" + std::to_string(i));
        if (found) EXPECT_EQ(*found, i);
        if (i >= 195) EXPECT_EQ(found, std::optional<int64_t>(i));
    }
    EXPECT_EQ(stage.word_id("w2"), std::nullopt);
    stage.forget_words();
    EXPECT_EQ(stage.word_id("hot"), std::nullopt);
    EXPECT_EQ(stage.word_id("w200"), std::nullopt);
}

}  // namespace
}  // namespace tesro
