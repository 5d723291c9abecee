// The prefix tree. In the checked mode keys are short strings over a small
// alphabet of whole characters (ASCII and Malayalam), so every property is
// defined: each stored key is found with its first value, other keys are not,
// every node's label extends its parent's, the count and the walk agree with
// the set of keys, and freeing releases each value once. In the wild mode keys
// are any bytes of any length up to 40 (longer than a label holds), and only
// the structure is checked.
#include <map>

#include "fuzz_support.h"

namespace fuzz_trie {

using namespace tesro_fuzz;

constexpr size_t kMaxCheckedKey = 19;

std::string checked_key(ByteReader &in) {
    static const char *kAlphabet[] = {"a", "b", "c", "k", "A", "ക", "ാ", "്", "ൻ"};
    std::string key;
    size_t count = in.pick(8);
    for (size_t i = 0; i < count; ++i) {
        const char *piece = kAlphabet[in.pick(sizeof kAlphabet / sizeof *kAlphabet)];
        if (key.size() + std::strlen(piece) > kMaxCheckedKey) break;
        key += piece;
    }
    return key;
}

struct Walk {
    std::vector<std::string> labels;  // by depth, the path to the current node
    int visited = 0;
    int stop_after = -1;
    bool nested = true;
};

int visit(trie *node, unsigned int depth, void *user_data) {
    auto *walk = static_cast<Walk *>(user_data);
    ++walk->visited;
    std::string label(node->label, strnlen(node->label, TESRO_TRIE_LABEL_SIZE));
    if (depth == 0) {
        walk->labels.assign(1, label);
    } else if (depth <= walk->labels.size()) {
        walk->labels.resize(depth);
        if (label.compare(0, walk->labels.back().size(), walk->labels.back()) != 0)
            walk->nested = false;
        walk->labels.push_back(label);
    } else {
        walk->nested = false;  // deeper by more than one level
    }
    return walk->visited == walk->stop_after;
}

int released = 0;
void release(void *) { ++released; }

}  // namespace fuzz_trie

TESRO_FUZZ_ENTRY(trie) {
    using namespace tesro_fuzz;
    using namespace fuzz_trie;
    ByteReader in(data, size);
    bool checked = in.byte() % 4 != 0;
    trie *root = trie_create();
    std::map<std::string, void *> model;
    int next_value = 1;

    for (int step = 0; step < 300 && !in.empty(); ++step) {
        std::string key = checked ? checked_key(in) : in.text(40).c_str();
        bool add = in.byte() % 3 != 0;
        if (add) {
            void *value = reinterpret_cast<void *>(static_cast<uintptr_t>(next_value++));
            trie *node = trie_add_child(root, key.c_str(), value);
            // Keys too long for a label may be refused; nothing else may.
            FUZZ_CHECK(node != nullptr || key.size() >= TESRO_TRIE_LABEL_SIZE);
            if (!checked) continue;
            if (key.empty() || model.count(key) != 0) {
                FUZZ_CHECK(node == root);
            } else {
                model[key] = value;
                FUZZ_CHECK(node != root && node->value == value && node->root_marker == 0);
            }
        } else {
            void *found = trie_lookup(root, key.c_str());
            if (!checked) continue;
            auto stored = model.find(key);
            FUZZ_CHECK(found == (stored == model.end() ? nullptr : stored->second));
        }
    }
    FUZZ_CHECK(trie_lookup(nullptr, "a") == nullptr);
    FUZZ_CHECK(trie_add_child(nullptr, "a", nullptr) == nullptr);

    int count = trie_children_count(root);
    Walk walk;
    FUZZ_CHECK(trie_iterate(root, visit, &walk) == 0);
    FUZZ_CHECK(walk.visited == count + 1);
    FUZZ_CHECK(walk.nested);
    FUZZ_CHECK(trie_iterate(root, nullptr, nullptr) == 2);
    if (count > 0) {
        Walk stopped;
        stopped.stop_after = 1 + count / 2;
        FUZZ_CHECK(trie_iterate(root, visit, &stopped) == 2);
        FUZZ_CHECK(stopped.visited == stopped.stop_after);
    }
    if (checked) {
        FUZZ_CHECK(count == static_cast<int>(model.size()));
        for (const auto &[key, value] : model) FUZZ_CHECK(trie_lookup(root, key.c_str()) == value);
    }
    released = 0;
    FUZZ_CHECK(trie_free(root, release) == count + 1);
    FUZZ_CHECK(released == count);
    return 0;
}
