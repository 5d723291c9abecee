/*
 * Checks a growable array of pointers and an object pool that keeps a second array of returned
 * items. Most tests fill an array with the addresses of four globals, so results compare by
 * identity and nothing needs releasing; the smart pointers therefore free with a null release
 * function. Growth is read from the byte counters in the record. In the pool tests an added object
 * counts as already handed out, and becomes available through vpool_return or vpool_reset.
 */
#include "tesro/varray.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>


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

// varray_push ignores null, so a test that wants a null element has to write it afterwards with
// varray_insert.
Array array_of(std::initializer_list<void *> items) {
    Array array(varray_init());
    for (void *item : items) varray_push(array.get(), item);
    return array;
}

// Nothing is allocated before the first push, and last_index is -1 so that the length comes out as
// 0. Reading from an empty array gives null, and a null array counts as empty.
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

// With 8-byte pointers the first push allocates 8 bytes, and a full block doubles: the third
// element needs 24 bytes and gets 32, the fifth needs 40 and gets 64. The ignored null push leaves
// the length at 5. Clearing empties the first slot but keeps the block for later pushes.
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

// varray_insert overwrites a slot and shifts nothing: putting c at 0 turns {a, b} into {c, b}.
// Index 2, equal to the length, is ignored, so it cannot be used to append.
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

// The array is rebuilt for each row because removal changes it. An index of 3 or -1 leaves all
// three elements and bytes_used as they were.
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

// The source comes first. The pointers are copied, not the objects, and the null written over b is
// skipped. Copying onto itself must fix the length beforehand, since the array grows from 3 to 6
// meanwhile.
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

// A copy grows the destination as pushing its elements one by one would:
// callers see the same capacity either way.
TEST(Varray, CopyGrowsAsPushingWould) {
    // Nulls must not count towards the reserved size. With before 0 and copied 5, four elements
    // arrive and 32 bytes suffice with 8-byte pointers; counting the null would give 40 and so 64.
    // With nothing to copy, an empty destination must stay unallocated.
    for (size_t before = 0; before < 5; ++before) {
        for (size_t copied = 0; copied < 7; ++copied) {
            Array source(varray_init());
            for (size_t i = 0; i < copied; ++i) varray_push(source.get(), i % 3 == 1 ? &b : &a);
            // Slot 1 exists from two elements on; below that the write would be ignored.
            if (copied > 1) varray_insert(source.get(), 1, nullptr);  // skipped by both
            Array by_copy(varray_init()), by_push(varray_init());
            for (size_t i = 0; i < before; ++i) {
                varray_push(by_copy.get(), &d);
                varray_push(by_push.get(), &d);
            }
            varray_copy(source.get(), by_copy.get());
            for (void *item : elements(source.get())) varray_push(by_push.get(), item);
            EXPECT_EQ(elements(by_copy.get()), elements(by_push.get())) << before << " " << copied;
            EXPECT_EQ(by_copy->bytes_allocated, by_push->bytes_allocated) << before << " " << copied;
            EXPECT_EQ(by_copy->bytes_used, by_push->bytes_used) << before << " " << copied;
        }
    }
}

// The comparison function gets no context argument, so its calls are logged in a global.
std::vector<std::pair<void *, void *>> equality_calls;

int record_and_compare(void *left, void *right) {
    equality_calls.emplace_back(left, right);
    return left == right;
}

// The order of arguments matters to a comparison that treats its two sides differently. A search
// without a match calls it for all three elements.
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

// A raw pointer is used because varray_free is itself under test. The null that replaced b must
// not reach the callback.
TEST(Varray, FreeReleasesEveryNonNullElementInOrder) {
    varray *array = varray_init();
    for (void *item : {&a, &b, &c}) varray_push(array, item);
    varray_insert(array, 1, nullptr);
    released.clear();
    varray_free(array, record_release);
    EXPECT_EQ(released, (std::vector<void *>{&a, &c}));
}

// The cursor counts the objects handed out in arrival order. Adding moves it along, which is why a
// get right after an add finds nothing and two adds leave it at 2. A reset starts again at a.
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

// Returned objects wait in returned_items and the latest comes out first. The reset has to empty
// that list: a would otherwise be handed out twice, once as a returned item and once by the
// cursor.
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

// Here a is held by the pool and also listed as returned, so running the callback over both lists
// would release it twice.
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

// These calls abort on null, unlike varray_length or vpool_reset, which accept it. The messages
// are matched by the quoted parameter name. As the calls run in a child process, the pool in this
// one stays unchanged.
TEST(VarrayDeathTest, MissingRecordsAreProgrammingErrors) {
    EXPECT_DEATH(varray_get_last_item(nullptr), "`array'");
    EXPECT_DEATH(varray_pop_last_item(nullptr), "`array'");
    EXPECT_DEATH(vpool_get(nullptr), "`pool'");
    Pool pool(vpool_init());
    EXPECT_DEATH(vpool_add(pool.get(), nullptr), "`item'");
    EXPECT_DEATH(vpool_return(pool.get(), nullptr), "`item'");
}

}  // namespace
