// A map of at most `Limit` entries that drops its oldest entry for each new
// one once full: a keystroke pays for one eviction, never for emptying the
// whole cache at once.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tesro::lexicon {

template <typename Key, typename Value, size_t Limit>
class FifoCache {
public:
    // The value kept for `key`, or null.
    const Value *find(const Key &key) const {
        auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : &found->second;
    }

    // Keeps `value` for `key` (which must not be kept already) and returns it.
    const Value &put(const Key &key, Value value) {
        if (order_.size() < Limit) {
            order_.push_back(key);
        } else {
            entries_.erase(order_[oldest_]);
            order_[oldest_] = key;
            oldest_ = (oldest_ + 1) % Limit;
        }
        return entries_.emplace(key, std::move(value)).first->second;
    }

    size_t size() const { return entries_.size(); }

private:
    std::unordered_map<Key, Value> entries_;
    std::vector<Key> order_;  // the keys, oldest at oldest_ once full
    size_t oldest_ = 0;
};

}  // namespace tesro::lexicon
