/*
 * Keeps a list in recency order beside an index whose keys are views of the strings in the list
 * entries. A hit moves its entry to the front; eviction takes from the back.
 */
#include "base/cache.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace tesro {

void Cache::put(std::string_view key, void *value, Release release) {
    try {
        recency_.push_front(Entry{std::string(key), value, release});
        index_.emplace(recency_.front().key, recency_.begin());
    } catch (const std::bad_alloc &) {
        std::fputs("tesro: out of memory while caching\n", stderr);
        std::exit(-1);
    }
    // The 100000th entry triggers an eviction at once, so 99999 remain after the put.
    if (index_.size() >= kLimit) evict(std::prev(recency_.end()));
}

void *Cache::get(std::string_view key) {
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    recency_.splice(recency_.begin(), recency_, found->second);
    return found->second->value;
}

bool Cache::contains(std::string_view key) const { return index_.count(key) != 0; }

void Cache::evict(List::iterator entry) {
    // The index entry goes first because its key views the string that erasing the list entry
    // destroys.
    index_.erase(entry->key);
    if (entry->release != nullptr) entry->release(entry->value);
    recency_.erase(entry);
}

void Cache::clear() {
    while (!recency_.empty()) evict(std::prev(recency_.end()));
}

}  // namespace tesro
