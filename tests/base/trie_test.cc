/*
 * Checks a prefix tree in which a node's label is its whole key and a node hangs below the longest
 * stored key that its own key extends by whole characters. The fixture makes a new root for each
 * test, add inserts keys, and walk_order flattens the tree into "label@depth" strings, so one
 * comparison covers shape and sibling order. TearDown frees the tree, so a test that frees it
 * first must clear root. The release test stands outside the fixture because it passes its own
 * callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tesro.h"

namespace {

// Owns a tree for one test; values are the tests' own string literals.
class TrieTest : public ::testing::Test {
protected:
    // No release function is passed, since the values are literals or locals that the tree does
    // not own.
    void TearDown() override { trie_free(root, nullptr); }

    // The key doubles as its value, so a lookup can be checked by the text it returns.
    trie *add(const char *key) { return trie_add_child(root, key, const_cast<char *>(key)); }

    // "label@depth" for every node visited, root included (empty label).
    std::vector<std::string> walk_order() {
        std::vector<std::string> visited;
        int result = trie_iterate(
            root,
            [](trie *node, unsigned int depth, void *data) {
                static_cast<std::vector<std::string> *>(data)->push_back(
                    std::string(node->label) + "@" + std::to_string(depth));
                return 0;
            },
            &visited);
        EXPECT_EQ(result, 0);
        return visited;
    }

    trie *root = trie_create();
};

TEST_F(TrieTest, NewRootIsEmptyAndVisitedOnce) {
    EXPECT_EQ(root->root_marker, 1);
    EXPECT_EQ(root->value, nullptr);
    EXPECT_EQ(trie_children_count(root), 0);
    EXPECT_EQ(walk_order(), (std::vector<std::string>{"@0"}));
}

// Adding "a" pushes "abc" one level down, and "ab" then slips in between. The count of 3 takes in
// all descendants; the root has a single direct child.
TEST_F(TrieTest, ShorterKeyAdoptsItsExtensions) {
    add("abc");
    add("a");
    EXPECT_EQ(walk_order(), (std::vector<std::string>{"@0", "a@1", "abc@2"}));
    add("ab");
    EXPECT_EQ(walk_order(), (std::vector<std::string>{"@0", "a@1", "ab@2", "abc@3"}));
    EXPECT_EQ(trie_children_count(root), 3);
}

// Adding "a" takes "ax" and "ay" out of the root's children and appends "a" after "c". "ayz" stays
// below "ay", so its depth rises from 2 to 3.
TEST_F(TrieTest, AdoptedNodesMoveToTheEndInOrderWithTheirSubtrees) {
    for (const char *key : {"ax", "b", "ay", "ayz", "c"}) add(key);
    add("a");
    EXPECT_EQ(walk_order(),
              (std::vector<std::string>{"@0", "b@1", "c@1", "a@1", "ax@2", "ay@2", "ayz@3"}));
    // A later key joins the end of its parent's children.
    add("aa");
    EXPECT_EQ(walk_order(), (std::vector<std::string>{"@0", "b@1", "c@1", "a@1", "ax@2", "ay@2",
                                                      "ayz@3", "aa@2"}));
}

TEST_F(TrieTest, WalkIsPreOrderAndFreeCountsEveryNode) {
    add("a");
    add("ab");
    add("b");
    EXPECT_EQ(walk_order(), (std::vector<std::string>{"@0", "a@1", "ab@2", "b@1"}));
    EXPECT_EQ(trie_free(root, nullptr), 4);
    // Keeps TearDown from freeing the tree a second time.
    root = nullptr;
}

TEST_F(TrieTest, LookupFindsOnlyStoredKeys) {
    add("a");
    add("abc");
    EXPECT_STREQ(static_cast<char *>(trie_lookup(root, "a")), "a");
    EXPECT_STREQ(static_cast<char *>(trie_lookup(root, "abc")), "abc");
    EXPECT_EQ(trie_lookup(root, "ab"), nullptr);
    EXPECT_EQ(trie_lookup(root, "abcd"), nullptr);
    EXPECT_EQ(trie_lookup(root, ""), nullptr);
    EXPECT_EQ(trie_lookup(nullptr, "a"), nullptr);
}

// For a stored key the start node comes back, not the existing node, so a non-null result does not
// prove that something was inserted.
TEST_F(TrieTest, AddingAStoredKeyKeepsTheFirstValue) {
    int first = 1, second = 2;
    ASSERT_NE(trie_add_child(root, "key", &first), nullptr);
    EXPECT_EQ(trie_add_child(root, "key", &second), root);
    EXPECT_EQ(trie_lookup(root, "key"), &first);
    EXPECT_EQ(trie_children_count(root), 1);
}

TEST_F(TrieTest, EmptyKeyChangesNothing) {
    EXPECT_EQ(trie_add_child(root, "", nullptr), root);
    EXPECT_EQ(trie_children_count(root), 0);
    EXPECT_EQ(trie_add_child(nullptr, "a", nullptr), nullptr);
}

// The label needs a byte for its NUL, so the longest key has one character less than
// TESRO_TRIE_LABEL_SIZE. A longer key is refused, not cut.
TEST_F(TrieTest, KeysThatDoNotFitTheLabelAreRefused) {
    const std::string longest(TESRO_TRIE_LABEL_SIZE - 1, 'k');
    const std::string too_long(TESRO_TRIE_LABEL_SIZE, 'k');
    ASSERT_NE(add(longest.c_str()), nullptr);
    EXPECT_EQ(trie_add_child(root, too_long.c_str(), nullptr), nullptr);
    EXPECT_EQ(trie_lookup(root, too_long.c_str()), nullptr);
    EXPECT_EQ(trie_lookup(root, longest.c_str()), longest.c_str());
    EXPECT_EQ(trie_children_count(root), 1);
}

TEST_F(TrieTest, DescentStepsByWholeCharacters) {
    // "\xe0\xb4\x95" is a single character, so the two-byte key that begins
    // it is never a step of the descent: both stay below the root.
    add("\xe0\xb4");
    trie *whole = add("\xe0\xb4\x95");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(walk_order(), (std::vector<std::string>{"@0", "\xe0\xb4@1", "\xe0\xb4\x95@1"}));
    trie *longer = add("\xe0\xb4\x95\xe0\xb4\xbe");
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(whole->child, longer);
}

// Keys are given in full even when starting below the root: "ab" is added under "a", and the bare
// remainder "b" is refused.
TEST_F(TrieTest, KeyNotExtendingTheStartNodeIsRefused) {
    trie *a = add("a");
    EXPECT_EQ(trie_add_child(a, "b", nullptr), nullptr);
    trie *ab = trie_add_child(a, "ab", const_cast<char *>("ab"));
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(a->child, ab);
}

// A stopped walk returns 2, not the callback's own 1, and a null callback gives the same 2. The
// root is visited first, so stopping at once means one call.
TEST_F(TrieTest, NonZeroCallbackStopsTheWalk) {
    add("a");
    int calls = 0;
    auto stop_at_once = [](trie *, unsigned int, void *data) {
        ++*static_cast<int *>(data);
        return 1;
    };
    EXPECT_EQ(trie_iterate(root, stop_at_once, &calls), 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(trie_iterate(root, nullptr, nullptr), 2);

    calls = 0;
    auto stop_at_ab = [](trie *node, unsigned int, void *data) {
        ++*static_cast<int *>(data);
        return std::string(node->label) == "ab" ? 1 : 0;
    };
    add("ab");
    add("b");
    EXPECT_EQ(trie_iterate(root, stop_at_ab, &calls), 2);
    EXPECT_EQ(calls, 3);  // root, a, ab; never b
}

// The release callback receives just the value, so the results are collected in a global.
std::vector<std::string> released;

// Siblings go in insertion order, and "abc" before "ab" before "a". The count of 6 is five keys
// plus the root, whose value is nevertheless not passed to the callback.
TEST(TrieFree, ReleasesEveryStoredValueButNotTheRoot) {
    trie *root = trie_create();
    for (const char *key : {"b", "a", "ab", "abc", "c"}) {
        trie_add_child(root, key, const_cast<char *>(key));
    }
    root->value = const_cast<char *>("root");  // must never be released
    released.clear();
    EXPECT_EQ(trie_free(root, [](void *value) { released.push_back(static_cast<char *>(value)); }),
              6);
    // Children are released before their parent.
    EXPECT_EQ(released, (std::vector<std::string>{"b", "abc", "ab", "a", "c"}));
    EXPECT_EQ(trie_free(nullptr, nullptr), 0);
}

}  // namespace
