/*
 * Checks how a handle recycles the arrays and strings it hands out, and how strbuf_split draws on
 * those pools. A pool hands out its objects in order by advancing a cursor, and reset_pool moves
 * the cursor back to zero while keeping the objects. A pointer obtained before a reset is
 * therefore handed out again afterwards, and the tests compare addresses across resets to prove
 * it. Both fixtures open a new scheme for each test, so the array and string pools do not exist
 * until something is requested.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/handle.h"
#include "tesro/strbuf.h"
#include "tesro/varray.h"
#include "test_support.h"

namespace {

// Used for strings the tests create themselves. Strings from a handle's pool are not wrapped in
// it, because the pool goes on using them.
struct StrbufDeleter {
    void operator()(strbuf *string) const { strbuf_destroy(string); }
};
using Buffer = std::unique_ptr<strbuf, StrbufDeleter>;

Buffer make(const char *text) { return Buffer(strbuf_create_from(text)); }
// Goes by the size field and not by the terminator, so a wrong size shows up in comparisons.
std::string text_of(const strbuf *string) { return std::string(string->data, string->size); }

// Distinct addresses to store; arrays never dereference their elements.
int a, b, c;

class HandlePools : public ::testing::Test {
protected:
    void SetUp() override { handle_ = tesro::testing::open_scheme(dir_.file("scheme.db")); }
    void TearDown() override { tesro_destroy(handle_); }

    tesro::testing::TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

TEST_F(HandlePools, StringsAreReusedEmptiedWithTheirGrownCapacity) {
    strbuf *first = get_pooled_string(handle_);
    EXPECT_EQ(first->capacity, 20u);
    EXPECT_EQ(first->size, 0u);
    // The text is 31 bytes long, so the initial capacity of 20 has to grow.
    strbuf_add(first, "a text longer than twenty bytes");
    size_t grown = first->capacity;
    strbuf *second = get_pooled_string(handle_);
    EXPECT_NE(second, first);

    reset_pool(handle_);
    strbuf *again = get_pooled_string(handle_);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->size, 0u);
    EXPECT_STREQ(again->data, "");
    EXPECT_EQ(again->capacity, grown);
    // The second request after the reset gives the second string again, so the pool keeps its
    // order.
    EXPECT_EQ(get_pooled_string(handle_), second);
}

TEST_F(HandlePools, ArraysAreReusedClearedWithTheirAllocation) {
    varray *first = get_pooled_array(handle_);
    EXPECT_EQ(varray_length(first), 0);
    for (void *item : {&a, &b, &c}) varray_push(first, item);

    reset_pool(handle_);
    varray *again = get_pooled_array(handle_);
    EXPECT_EQ(again, first);
    EXPECT_EQ(varray_length(again), 0);
    // 32 bytes is room for four 8-byte pointers although three were pushed, so this value assumes
    // a 64-bit build. The allocation survives the reset.
    EXPECT_EQ(again->bytes_allocated, 32u);
    // The old pointers are wiped as well; setting the length to zero alone would leave &a here.
    EXPECT_EQ(again->memory[0], nullptr);
}

TEST_F(HandlePools, EarlyReturnsAreHandedOutNext) {
    // Nothing to return into before a pool exists.
    varray *foreign = varray_init();
    // With no pool to take it, the array stays with the caller, which frees it two lines below.
    // The string that follows is handled the same way.
    return_array_to_pool(handle_, foreign);
    EXPECT_EQ(handle_->internal->array_pool, nullptr);
    varray_free(foreign, nullptr);
    strbuf *foreign_string = strbuf_init(4);
    return_string_to_pool(handle_, foreign_string);
    EXPECT_EQ(handle_->internal->string_pool, nullptr);
    strbuf_destroy(foreign_string);

    varray *array = get_pooled_array(handle_);
    varray_push(array, &a);
    // Moves the pool on past the first array. Getting that first array back below therefore shows
    // that a returned object is preferred to a new one, without waiting for a reset.
    get_pooled_array(handle_);
    return_array_to_pool(handle_, array);
    varray *reused = get_pooled_array(handle_);
    EXPECT_EQ(reused, array);
    EXPECT_EQ(varray_length(reused), 0);

    strbuf *string = get_pooled_string(handle_);
    strbuf_add(string, "old");
    return_string_to_pool(handle_, string);
    strbuf *reused_string = get_pooled_string(handle_);
    EXPECT_EQ(reused_string, string);
    EXPECT_STREQ(reused_string->data, "");
}

TEST_F(HandlePools, ResetRewindsAllFourPools) {
    tesro_internal *internal = handle_->internal;
    reset_pool(handle_);  // no pool exists yet
    get_pooled_array(handle_);
    get_pooled_string(handle_);
    // The token and word pools are filled by their own modules' getters;
    // here they only need an object handed out.
    internal->token_pool = vpool_init();
    internal->word_pool = vpool_init();
    vpool_add(internal->token_pool, malloc(sizeof(vtoken)));
    vpool_add(internal->word_pool, malloc(sizeof(vword)));

    reset_pool(handle_);
    for (vpool *pool : {internal->token_pool, internal->array_pool, internal->string_pool, internal->word_pool}) {
        EXPECT_EQ(pool->cursor, 0);
        // Rewinding moves only the cursor: the one object in each pool stays there for the next
        // request.
        EXPECT_EQ(varray_length(pool->all_items), 1);
    }
}

// What the hook saw when it ran: the pools not yet rewound.
struct HookSeen {
    // The starting values cannot come from a hook that ran, since a cursor is never negative, so a
    // hook that was skipped is easy to tell apart.
    int calls = 0;
    uint64_t generation = 0;
    int cursor = -1;
} hook_seen;

// The hook is a plain function pointer and cannot carry state, hence the global. It reads
// array_pool without a check, so a test must request an array before the reset.
int record_hook(tesro_handle *handle) {
    ++hook_seen.calls;
    hook_seen.generation = handle->internal->pool_generation;
    hook_seen.cursor = handle->internal->array_pool->cursor;
    return TESRO_SUCCESS;
}

TEST_F(HandlePools, ResetRunsTheHookBeforeRewinding) {
    get_pooled_array(handle_);
    reset_pool(handle_);  // no hook installed: nothing to call
    get_pooled_array(handle_);
    // Read after the earlier reset, so the checks below are relative and do not depend on where
    // the count starts.
    uint64_t generation = handle_->internal->pool_generation;

    hook_seen = HookSeen{};
    handle_->internal->before_pool_reset = record_hook;
    reset_pool(handle_);
    EXPECT_EQ(hook_seen.calls, 1);
    EXPECT_EQ(hook_seen.generation, generation);
    // The array requested before the reset still counts as handed out while the hook runs, so the
    // hook sees the pools as its callers left them. The generation goes up by one only afterwards.
    EXPECT_EQ(hook_seen.cursor, 1);
    EXPECT_EQ(handle_->internal->pool_generation, generation + 1);
    EXPECT_EQ(handle_->internal->array_pool->cursor, 0);
}

TEST(HandlePoolsDeathTest, MissingHandleIsAProgrammingError) {
    // EXPECT_DEATH runs the call in a child process and matches its error output, so the abort
    // does not end the test program.
    EXPECT_DEATH(reset_pool(nullptr), "`handle'");
    // Here the handle exists but its internal part is null, which has to trip a separate
    // assertion.
    tesro_handle detached{nullptr, nullptr, nullptr};
    EXPECT_DEATH(reset_pool(&detached), "handle->internal");
}

class StrbufSplit : public ::testing::Test {
protected:
    void SetUp() override { handle_ = tesro::testing::open_scheme(dir_.file("scheme.db")); }
    void TearDown() override { tesro_destroy(handle_); }

    std::vector<std::string> split(const char *text, char delimiter) {
        Buffer string = make(text);
        varray *fields = strbuf_split(string.get(), handle_, delimiter);
        std::vector<std::string> out;
        for (int i = 0; i < varray_length(fields); ++i) {
            // Copied into std::string because the pooled fields may be reused by a later split.
            out.push_back(text_of(static_cast<strbuf *>(varray_get(fields, i))));
        }
        return out;
    }

    tesro::testing::TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

TEST_F(StrbufSplit, MaximalRunsWithoutEmptyFields) {
    using Fields = std::vector<std::string>;
    // The leading, doubled and trailing commas each add nothing: only a and b are left.
    EXPECT_EQ(split(",a,,b,", ','), (Fields{"a", "b"}));
    EXPECT_EQ(split("one two  three", ' '), (Fields{"one", "two", "three"}));
    EXPECT_EQ(split("whole", ' '), (Fields{"whole"}));
    EXPECT_EQ(split(",,,", ','), Fields{});
}

TEST_F(StrbufSplit, EmptyOrNullBufferGivesNull) {
    Buffer empty = make("");
    EXPECT_EQ(strbuf_split(empty.get(), handle_, ','), nullptr);
    EXPECT_EQ(strbuf_split(nullptr, handle_, ','), nullptr);

    Buffer commas = make(",,,");
    // Null means there was nothing to split. Text made only of delimiters is different: it gives a
    // real array of length 0.
    varray *fields = strbuf_split(commas.get(), handle_, ',');
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(varray_length(fields), 0);
}

TEST_F(StrbufSplit, FieldsComeFromTheHandlesPools) {
    Buffer string = make("a b");
    varray *first = strbuf_split(string.get(), handle_, ' ');
    auto *field = static_cast<strbuf *>(varray_get(first, 0));
    // After this, first and field may no longer be used for their old contents; they serve only as
    // addresses to compare. The second split fills the same array and strings again.
    reset_pool(handle_);
    varray *second = strbuf_split(string.get(), handle_, ' ');
    EXPECT_EQ(second, first);
    EXPECT_EQ(varray_get(second, 0), field);
    EXPECT_STREQ(static_cast<strbuf *>(varray_get(second, 1))->data, "b");
}

}  // namespace
