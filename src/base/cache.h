// String-keyed cache with least-recently-used eviction.
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tesro {

class Cache {
public:
    using Release = void (*)(void *);
    static constexpr size_t kLimit = 100000;

    Cache() = default;
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;
    ~Cache() { clear(); }

    // Adds an entry as the most recently used; callers put only absent keys.
    // Reaching kLimit entries evicts the least recently used one.
    void put(std::string_view key, void *value, Release release);
    // The value, or null on a miss; a hit becomes the most recently used.
    void *get(std::string_view key);
    // Whether the key is present; the recency order is not changed.
    bool contains(std::string_view key) const;
    // Removes every entry, releasing each value that has a release function.
    void clear();
    size_t size() const { return index_.size(); }

private:
    struct Entry {
        std::string key;
        void *value;
        Release release;
    };
    using List = std::list<Entry>;

    void evict(List::iterator entry);

    List recency_;  // most recently used first
    std::unordered_map<std::string_view, List::iterator> index_;
};

}  // namespace tesro
