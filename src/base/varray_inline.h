// Inline forms of the hot pointer-array and pool operations for the
// library's own use. The exported functions of varray.cc that have the same
// work are written with them (push falls back on the exported one for
// whatever is not the common case), so the two never disagree.
#pragma once

#include <cstring>

#include "tesro/varray.h"

namespace tesro::fast {

// varray_push: the slow path (growing, a null item) is the exported one.
inline void push(varray *array, void *item) {
    if (item != nullptr && array->bytes_allocated - array->bytes_used >= sizeof(void *)) {
        array->memory[++array->last_index] = item;
        array->bytes_used += sizeof(void *);
        return;
    }
    varray_push(array, item);
}

inline int length(const varray *array) { return array == nullptr ? 0 : array->last_index + 1; }

// varray_get for an index known to be in range.
inline void *at(const varray *array, int index) { return array->memory[index]; }

// varray_clear (which calls it).
inline void clear(varray *array) {
    if (array->memory != nullptr && array->bytes_used != 0) std::memset(array->memory, 0, array->bytes_used);
    array->bytes_used = 0;
    array->last_index = -1;
}

// vpool_get (which calls it): objects given back early first, newest first; null when the
// pool has handed out all it holds.
inline void *pool_get(vpool *pool) {
    varray *returned = pool->returned_items;
    if (returned->last_index >= 0) {
        void *item = returned->memory[returned->last_index];
        returned->memory[returned->last_index] = nullptr;
        --returned->last_index;
        returned->bytes_used -= sizeof(void *);
        return item;
    }
    varray *all = pool->all_items;
    if (pool->cursor >= 0 && pool->cursor <= all->last_index) return all->memory[pool->cursor++];
    return nullptr;
}

// vpool_reset (which calls it).
inline void pool_reset(vpool *pool) {
    if (pool == nullptr) return;
    pool->cursor = 0;
    clear(pool->returned_items);
}

}  // namespace tesro::fast
