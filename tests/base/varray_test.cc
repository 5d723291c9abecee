#include "tesro/varray.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/handle.h"
#include "tesro/strbuf.h"
#include "test_support.h"

namespace {

struct ArrayDeleter {
    void operator()(varray *array) const { varray_free(array, nullptr); }
};
using Array = std::unique_ptr<varray, ArrayDeleter>;

struct PoolDeleter {
    void operator()(vpool *pool) const { vpool_free(pool, nullptr); }
};
using Pool = std::unique_ptr<vpool, PoolDeleter>;

// Distinct addresses to store; arrays never dereference their elements.
int a, b, c, d;

std::vector<void *> elements(varray *array) {
    std::vector<void *> out;
    for (int i = 0; i < varray_length(array); ++i) out.push_back(varray_get(array, i));
    return out;
}

Array array_of(std::initializer_list<void *> items) {
    Array array(varray_init());
    for (void *item : items) varray_push(array.get(), item);
    return array;
}

TEST(Varray, FreshAndNullArrays) {
    Array array(varray_init());
    EXPECT_EQ(array->memory, nullptr);
    EXPECT_EQ(array->bytes_allocated, 0u);
    EXPECT_EQ(array->bytes_used, 0u);
    EXPECT_EQ(array->last_index, -1);
    EXPECT_EQ(varray_length(array.get()), 0);
    EXPECT_EQ(varray_is_empty(array.get()), 1);
    EXPECT_EQ(varray_get(array.get(), 0), nullptr);
    EXPECT_EQ(varray_get_last_item(array.get()), nullptr);
    EXPECT_EQ(varray_pop_last_item(array.get()), nullptr);

    EXPECT_EQ(varray_length(nullptr), 0);
    EXPECT_EQ(varray_is_empty(nullptr), 1);
    varray_free(nullptr, nullptr);
}

TEST(Varray, GrowsByDoublingAndClearKeepsTheAllocation) {
    Array array(varray_init());
    std::vector<size_t> allocations;
    for (void *item : {&a, &b, &c, &d, &a}) {
        varray_push(array.get(), item);
        allocations.push_back(array->bytes_allocated);
        EXPECT_EQ(array->bytes_used, sizeof(void *) * varray_length(array.get()));
    }
    EXPECT_EQ(allocations, (std::vector<size_t>{8, 16, 32, 32, 64}));

    varray_push(array.get(), nullptr);
    EXPECT_EQ(varray_length(array.get()), 5);

    void **memory = array->memory;
    varray_clear(array.get());
    EXPECT_EQ(varray_length(array.get()), 0);
    EXPECT_EQ(array->bytes_used, 0u);
    EXPECT_EQ(array->bytes_allocated, 64u);
    EXPECT_EQ(array->memory[0], nullptr);
    varray_push(array.get(), &c);
    EXPECT_EQ(array->memory, memory);
    EXPECT_EQ(array->bytes_allocated, 64u);
    EXPECT_EQ(elements(array.get()), (std::vector<void *>{&c}));
}

TEST(Varray, IndexedAccessIgnoresOutOfRangeIndexes) {
    Array array = array_of({&a, &b});
    EXPECT_EQ(varray_get(array.get(), 0), &a);
    EXPECT_EQ(varray_get(array.get(), 1), &b);
    EXPECT_EQ(varray_get(array.get(), -1), nullptr);
    EXPECT_EQ(varray_get(array.get(), 2), nullptr);
    EXPECT_EQ(varray_get_last_item(array.get()), &b);

    varray_insert(array.get(), 2, &c);
    varray_insert(array.get(), -1, &c);
    EXPECT_EQ(elements(array.get()), (std::vector<void *>{&a, &b}));
    varray_insert(array.get(), 0, &c);
    EXPECT_EQ(elements(array.get()), (std::vector<void *>{&c, &b}));
}

TEST(Varray, RemovingShiftsLaterElements) {
    const struct {
        int index;
        std::vector<void *> after;
    } cases[] = {
        {0, {&b, &c}}, {1, {&a, &c}}, {2, {&a, &b}}, {3, {&a, &b, &c}}, {-1, {&a, &b, &c}},
    };
    for (const auto &test : cases) {
        Array array = array_of({&a, &b, &c});
        varray_remove_at(array.get(), test.index);
        EXPECT_EQ(elements(array.get()), test.after) << "index " << test.index;
        EXPECT_EQ(array->bytes_used, sizeof(void *) * test.after.size());
    }

    Array single = array_of({&a});
    EXPECT_EQ(varray_pop_last_item(single.get()), &a);
    EXPECT_EQ(varray_length(single.get()), 0);
    EXPECT_EQ(single->bytes_used, 0u);
    EXPECT_EQ(varray_pop_last_item(single.get()), nullptr);
}

TEST(Varray, CopyAppendsNonNullElementsAndShares) {
    Array source = array_of({&a, &b, &c});
    varray_insert(source.get(), 1, nullptr);
    Array destination = array_of({&d});
    varray_copy(source.get(), destination.get());
    EXPECT_EQ(elements(destination.get()), (std::vector<void *>{&d, &a, &c}));

    varray_copy(nullptr, destination.get());
    varray_copy(source.get(), nullptr);
    EXPECT_EQ(varray_length(destination.get()), 3);

    // Copying onto itself appends each element once and ends.
    varray_copy(destination.get(), destination.get());
    EXPECT_EQ(elements(destination.get()), (std::vector<void *>{&d, &a, &c, &d, &a, &c}));
}

std::vector<std::pair<void *, void *>> equality_calls;

int record_and_compare(void *left, void *right) {
    equality_calls.emplace_back(left, right);
    return left == right;
}

TEST(Varray, ExistsCallsWithElementFirstAndStopsAtAMatch) {
    Array array = array_of({&a, &b, &c});
    equality_calls.clear();
    EXPECT_EQ(varray_exists(array.get(), &b, record_and_compare), 1);
    using Calls = std::vector<std::pair<void *, void *>>;
    EXPECT_EQ(equality_calls, (Calls{{&a, &b}, {&b, &b}}));

    equality_calls.clear();
    EXPECT_EQ(varray_exists(array.get(), &d, record_and_compare), 0);
    EXPECT_EQ(equality_calls.size(), 3u);
}

std::vector<void *> released;
void record_release(void *item) { released.push_back(item); }

TEST(Varray, FreeReleasesEveryNonNullElementInOrder) {
    varray *array = varray_init();
    for (void *item : {&a, &b, &c}) varray_push(array, item);
    varray_insert(array, 1, nullptr);
    released.clear();
    varray_free(array, record_release);
    EXPECT_EQ(released, (std::vector<void *>{&a, &c}));
}

TEST(Vpool, HandsOutAgainInArrivalOrderAfterAReset) {
    Pool pool(vpool_init());
    EXPECT_EQ(vpool_get(pool.get()), nullptr);
    vpool_add(pool.get(), &a);
    EXPECT_EQ(vpool_get(pool.get()), nullptr);
    vpool_add(pool.get(), &b);
    EXPECT_EQ(pool->cursor, 2);

    vpool_reset(pool.get());
    EXPECT_EQ(vpool_get(pool.get()), &a);
    EXPECT_EQ(vpool_get(pool.get()), &b);
    EXPECT_EQ(vpool_get(pool.get()), nullptr);

    vpool_return(pool.get(), &b);
    EXPECT_EQ(vpool_get(pool.get()), &b);
    EXPECT_EQ(vpool_get(pool.get()), nullptr);

    vpool_reset(pool.get());
    EXPECT_EQ(vpool_get(pool.get()), &a);
    vpool_reset(nullptr);
}

TEST(Vpool, ReturnedObjectsComeBackLastInFirstOut) {
    Pool pool(vpool_init());
    vpool_add(pool.get(), &a);
    vpool_add(pool.get(), &b);
    vpool_return(pool.get(), &a);
    vpool_return(pool.get(), &b);
    EXPECT_EQ(vpool_get(pool.get()), &b);
    EXPECT_EQ(vpool_get(pool.get()), &a);
    EXPECT_EQ(vpool_get(pool.get()), nullptr);

    // A reset forgets early returns: each object is out once again.
    vpool_return(pool.get(), &a);
    vpool_reset(pool.get());
    EXPECT_EQ(varray_length(pool->returned_items), 0);
    EXPECT_EQ(vpool_get(pool.get()), &a);
    EXPECT_EQ(vpool_get(pool.get()), &b);
    EXPECT_EQ(vpool_get(pool.get()), nullptr);
}

TEST(Vpool, FreeReleasesEachObjectOnce) {
    vpool *pool = vpool_init();
    vpool_add(pool, &a);
    vpool_add(pool, &b);
    vpool_return(pool, &a);
    released.clear();
    vpool_free(pool, record_release);
    EXPECT_EQ(released, (std::vector<void *>{&a, &b}));
    vpool_free(nullptr, nullptr);
}

TEST(VarrayDeathTest, MissingRecordsAreProgrammingErrors) {
    EXPECT_DEATH(varray_get_last_item(nullptr), "`array'");
    EXPECT_DEATH(varray_pop_last_item(nullptr), "`array'");
    EXPECT_DEATH(vpool_get(nullptr), "`pool'");
    Pool pool(vpool_init());
    EXPECT_DEATH(vpool_add(pool.get(), nullptr), "`item'");
    EXPECT_DEATH(vpool_return(pool.get(), nullptr), "`item'");
    EXPECT_DEATH(reset_pool(nullptr), "`handle'");
    tesro_handle detached{nullptr, nullptr, nullptr};
    EXPECT_DEATH(reset_pool(&detached), "handle->internal");
}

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
    EXPECT_EQ(again->bytes_allocated, 32u);
    EXPECT_EQ(again->memory[0], nullptr);
}

TEST_F(HandlePools, EarlyReturnsAreHandedOutNext) {
    // Nothing to return into before a pool exists.
    varray *foreign = varray_init();
    return_array_to_pool(handle_, foreign);
    EXPECT_EQ(handle_->internal->array_pool, nullptr);
    varray_free(foreign, nullptr);
    strbuf *foreign_string = strbuf_init(4);
    return_string_to_pool(handle_, foreign_string);
    EXPECT_EQ(handle_->internal->string_pool, nullptr);
    strbuf_destroy(foreign_string);

    varray *array = get_pooled_array(handle_);
    varray_push(array, &a);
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
        EXPECT_EQ(varray_length(pool->all_items), 1);
    }
}

}  // namespace
