// Prefix tree of whole keys: every node holds its full key, and sits below the
// longest other stored key that is a prefix of it. The tree owns its nodes,
// never the values (trie_free can hand them to a release function).

// The checks below guard the tree's own linking code; keep them in every build.
#undef NDEBUG
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "tesro/strbuf.h"
#include "tesro/trie.h"

namespace {

// Keys must leave room for the terminator inside the fixed label field.
bool key_fits(const char *key) {
    return strnlen(key, TESRO_TRIE_LABEL_SIZE) < TESRO_TRIE_LABEL_SIZE;
}

bool label_equals(const trie *node, const char *bytes, size_t length) {
    return strnlen(node->label, TESRO_TRIE_LABEL_SIZE) == length &&
           memcmp(node->label, bytes, length) == 0;
}

trie *child_labelled(trie *node, const char *bytes, size_t length) {
    for (trie *child = node->child; child != nullptr; child = child->next) {
        if (label_equals(child, bytes, length)) return child;
    }
    return nullptr;
}

// Steps down through the children labelled with ever longer character
// prefixes of the key, never backtracking. The result is the deepest stored
// key on that road (the key itself when stored).
trie *descend(trie *start, const char *key) {
    trie *current = start;
    size_t end = 0;
    while (key[end] != '\0') {
        end += tesro::utf8::sequence_length(key + end);
        if (trie *child = child_labelled(current, key, end)) current = child;
    }
    return current;
}

// Null when the key is stored, else the node the key belongs under.
trie *trie_find_parent(trie *start, const char *key) {
    trie *last = descend(start, key);
    return strcmp(last->label, key) == 0 ? nullptr : last;
}

trie *trie_find_node(trie *start, const char *key) {
    trie *last = descend(start, key);
    return strcmp(last->label, key) == 0 ? last : nullptr;
}

trie *trie_new_node(const char *key, void *value) {
    trie *node = static_cast<trie *>(calloc(1, sizeof(trie)));
    if (node == nullptr) return nullptr;
    strncpy(node->label, key, TESRO_TRIE_LABEL_SIZE - 1);
    node->value = value;
    return node;
}

void trie_append_child(trie *parent, trie *child) {
    assert(parent != NULL);
    assert(child != NULL);
    assert(child->next == NULL);
    trie **link = &parent->child;
    while (*link != nullptr) link = &(*link)->next;
    *link = child;
}

// Moves every sibling of `new_node` whose label extends its key below it, in
// their order, each with its subtree; the remaining siblings keep their order.
void trie_adopt_extensions(trie *parent, trie *new_node) {
    assert(parent != NULL);
    assert(parent->child != NULL);
    assert(new_node != NULL);
    trie **link = &parent->child;
    while (*link != nullptr) {
        trie *child = *link;
        if (child != new_node && startswith(child->label, new_node->label)) {
            *link = child->next;
            child->next = nullptr;
            trie_append_child(new_node, child);
        } else {
            link = &child->next;
        }
    }
}

// Pre-order over `node`, its subtree and then its following siblings.
// True when the callback asked to stop.
bool walk(trie *node, unsigned int depth, trie_callback callback, void *user_data) {
    for (; node != nullptr; node = node->next) {
        if (callback(node, depth, user_data) != 0) return true;
        if (walk(node->child, depth + 1, callback, user_data)) return true;
    }
    return false;
}

int count_nodes(const trie *node) {
    int count = 0;
    for (; node != nullptr; node = node->next) count += 1 + count_nodes(node->child);
    return count;
}

}  // namespace

trie *trie_create(void) {
    trie *root = static_cast<trie *>(calloc(1, sizeof(trie)));
    if (root == nullptr) {
        fputs("tesro: out of memory\n", stderr);
        abort();
    }
    root->root_marker = 1;
    return root;
}

trie *trie_add_child(trie *node, const char *key, void *value) {
    if (node == nullptr || key == nullptr || !key_fits(key)) return nullptr;
    // A key that does not extend the start node's own key cannot live below it.
    if (!startswith(key, node->label)) return nullptr;
    trie *parent = trie_find_parent(node, key);
    if (parent == nullptr) return node;
    trie *added = trie_new_node(key, value);
    if (added == nullptr) return nullptr;
    const bool had_children = parent->child != nullptr;
    trie_append_child(parent, added);
    if (had_children) trie_adopt_extensions(parent, added);
    return added;
}

void *trie_lookup(trie *node, const char *key) {
    if (node == nullptr || key == nullptr || !key_fits(key)) return nullptr;
    trie *found = trie_find_node(node, key);
    return found == nullptr ? nullptr : found->value;
}

int trie_iterate(trie *node, trie_callback callback, void *user_data) {
    if (callback == nullptr) return 2;
    return walk(node, 0, callback, user_data) ? 2 : 0;
}

int trie_children_count(trie *node) {
    const int count = count_nodes(node);
    return count > 0 ? count - 1 : 0;
}

int trie_free(trie *node, void (*release)(void *)) {
    int freed = 0;
    while (node != nullptr) {
        trie *next = node->next;
        freed += trie_free(node->child, release);
        if (release != nullptr && node->root_marker == 0) release(node->value);
        free(node);
        ++freed;
        node = next;
    }
    return freed;
}
