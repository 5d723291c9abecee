// The bounded cache of lexicon texts and results: once full, each new entry
// drops the oldest one, and only that one.
#include "lexicon/fifo_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace tesro::lexicon {
namespace {

TEST(FifoCacheTest, ANewEntryDropsTheOldestOnceFull) {
    FifoCache<int, std::string, 3> cache;
    EXPECT_EQ(cache.find(1), nullptr);
    for (int key = 1; key <= 3; ++key) EXPECT_EQ(cache.put(key, std::to_string(key)), std::to_string(key));
    EXPECT_EQ(cache.size(), 3u);
    cache.put(4, "4");
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.find(1), nullptr);
    ASSERT_NE(cache.find(2), nullptr);
    EXPECT_EQ(*cache.find(2), "2");
    // The ring goes on in order: 2 goes next, then 3, then 4.
    cache.put(5, "5");
    cache.put(6, "6");
    EXPECT_EQ(cache.find(2), nullptr);
    EXPECT_EQ(cache.find(3), nullptr);
    for (int key : {4, 5, 6}) {
        ASSERT_NE(cache.find(key), nullptr) << key;
        EXPECT_EQ(*cache.find(key), std::to_string(key));
    }
    cache.put(7, "7");
    EXPECT_EQ(cache.find(4), nullptr);
    EXPECT_EQ(cache.size(), 3u);
}

}  // namespace
}  // namespace tesro::lexicon
