/*
 * Builds JSON trees by hand or at random and checks the text they serialise to, the length
 * measured for that text, and what reaches a buffer or a file. Most checks go through text_of and
 * measure, which must agree byte for byte. Ownership shapes the code: a node that a container
 * accepts belongs to that container, so a Tree holds only a root or a node that no container took.
 * The limit tests also read the containers' used and allocated counters directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/json.h"
#include "test_support.h"

namespace {

using tesro::testing::read_file;
using tesro::testing::TempDir;
using tesro::testing::write_file;

// Lets a Tree release its node with jnode_free. A node already accepted by a container must not
// sit in a Tree as well, or it would be freed twice.
struct NodeDeleter {
    void operator()(jnode *node) const { jnode_free(node); }
};
using Tree = std::unique_ptr<jnode, NodeDeleter>;

// Serialised text, or "<null>" when serialisation fails.
std::string text_of(const jnode *node) {
    // The text comes back in a malloc-style buffer owned by the caller, so it is copied and then
    // released with free. The "<null>" marker is not JSON, so it cannot be mistaken for the text
    // "null" of a null node.
    char *text = jnode_to_text(node);
    if (text == nullptr) return "<null>";
    std::string result = text;
    free(text);
    return result;
}

// Gives the length in bytes without the terminator, and 0 for a tree that cannot be serialised.
// The scratch buffer must have JNODE_SCRATCH_SIZE bytes and is needed only during the call.
size_t measure(const jnode *node) {
    char scratch[JNODE_SCRATCH_SIZE];
    return jnode_measure(node, scratch);
}

TEST(JsonScalars, SerialiseCompactly) {
    const struct {
        const char *name;
        // A lambda without captures converts to this pointer, so a row's node is created only when
        // the loop reaches it and can go straight into a Tree.
        jnode *(*make)();
        const char *expected;
    } cases[] = {
        {"null", [] { return jnode_new_null(); }, "null"},
        {"true", [] { return jnode_new_boolean(1); }, "true"},
        {"any non-zero is true", [] { return jnode_new_boolean(-3); }, "true"},
        {"false", [] { return jnode_new_boolean(0); }, "false"},
        {"whole number", [] { return jnode_new_number(5.0); }, "5"},
        {"fraction", [] { return jnode_new_number(2.5); }, "2.500000"},
        {"negative whole", [] { return jnode_new_number(-7.0); }, "-7"},
        {"negative zero", [] { return jnode_new_number(-0.0); }, "0"},
        {"int32 max", [] { return jnode_new_number(2147483647.0); }, "2147483647"},
        {"int32 min", [] { return jnode_new_number(-2147483648.0); }, "-2147483648"},
        {"just past int32", [] { return jnode_new_number(2147483648.0); }, "2147483648.000000"},
        {"three billion", [] { return jnode_new_number(3e9); }, "3000000000.000000"},
        {"empty object", [] { return jnode_new_object(); }, "{}"},
        {"empty array", [] { return jnode_new_array(); }, "[]"},
        {"empty string", [] { return jnode_new_string(""); }, "\"\""},
        {"escapes", [] { return jnode_new_string("a\"b\\c\td"); }, "\"a\\\"b\\\\c\\td\""},
        {"control escapes", [] { return jnode_new_string("\b\f\n\r"); }, "\"\\b\\f\\n\\r\""},
        {"other control bytes as \\u00XX, slash and DEL unchanged",
         [] { return jnode_new_string("\v/\x01\x1f\x7f"); }, "\"\\u000b/\\u0001\\u001f\x7f\""},
        {"bytes that are not UTF-8 become the replacement character",
         [] { return jnode_new_string("a\xff\xe0\xb4z\xc0\xaf\xed\xa0\x80"); },
         "\"a\\ufffd\\ufffd\\ufffdz\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"four-byte character unchanged", [] { return jnode_new_string("\xf0\x9f\x98\x80"); },
         "\"\xf0\x9f\x98\x80\""},
        {"script bytes unchanged", [] { return jnode_new_string("\xe0\xb4\x95\xe0\xb4\xbe"); },
         "\"\xe0\xb4\x95\xe0\xb4\xbe\""},
    };
    for (const auto &c : cases) {
        Tree node(c.make());
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ(text_of(node.get()), c.expected) << c.name;
        // strlen is enough here because no expected text holds a NUL byte; the measured length
        // leaves out the terminator too.
        EXPECT_EQ(measure(node.get()), strlen(c.expected)) << c.name;
    }
    // Null text gives no node at all, unlike "", which gives a node that prints as two quotes.
    EXPECT_EQ(jnode_new_string(nullptr), nullptr);
}

// The shape the word export writes: an array of word objects, each with a
// nested array of pattern objects.
Tree word_list() {
    Tree root(jnode_new_array());
    // One word is a three-byte character that must pass unchanged, the other holds a quote that
    // must be escaped, so nested text covers both paths.
    for (const char *word : {"\xe0\xb4\x85", "b\"c"}) {
        jnode *entry = jnode_new_object();
        jobject *members = jnode_object(entry);
        // EXPECT is used because gtest's ASSERT macros return without a value, which a function
        // returning a Tree does not allow.
        EXPECT_EQ(jobject_put_text(members, "word", word), 0);
        EXPECT_EQ(jobject_put_number(members, "confidence", 3), 0);
        jnode *patterns = jnode_new_array();
        jnode *pattern = jnode_new_object();
        EXPECT_EQ(jobject_put_text(jnode_object(pattern), "pattern", "a"), 0);
        // From here the pattern belongs to the array. The array in turn goes to the entry and the
        // entry to the root, so freeing the root is enough.
        EXPECT_EQ(jarray_append(jnode_array(patterns), pattern), 0);
        EXPECT_EQ(jobject_put(members, "patterns", patterns), 0);
        EXPECT_EQ(jarray_append(jnode_array(root.get()), entry), 0);
    }
    return root;
}

TEST(JsonTree, NestedContainersKeepInsertionOrder) {
    Tree root = word_list();
    const std::string expected =
        "[{\"word\":\"\xe0\xb4\x85\",\"confidence\":3,\"patterns\":[{\"pattern\":\"a\"}]},"
        "{\"word\":\"b\\\"c\",\"confidence\":3,\"patterns\":[{\"pattern\":\"a\"}]}]";
    EXPECT_EQ(text_of(root.get()), expected);
    // The count is in bytes: the script letter counts as three and the escaped quote as two.
    EXPECT_EQ(measure(root.get()), expected.size());
}

// Each accessor gives null for the wrong kind and for a null node, so its result can go straight
// into a put or append, which refuse a null container.
TEST(JsonTree, KindAccessorsCheckTheKind) {
    Tree object(jnode_new_object());
    Tree array(jnode_new_array());
    EXPECT_NE(jnode_object(object.get()), nullptr);
    EXPECT_EQ(jnode_array(object.get()), nullptr);
    EXPECT_NE(jnode_array(array.get()), nullptr);
    EXPECT_EQ(jnode_object(array.get()), nullptr);
    EXPECT_EQ(jnode_object(nullptr), nullptr);
    EXPECT_EQ(jnode_array(nullptr), nullptr);
    jnode_free(nullptr);
}

TEST(JsonObject, PuttingAKeyAgainReplacesTheValueInPlace) {
    Tree root(jnode_new_object());
    jobject *members = jnode_object(root.get());
    ASSERT_EQ(jobject_put_number(members, "word", 1), 0);
    ASSERT_EQ(jobject_put_number(members, "other", 2), 0);
    // The new value also changes the kind, from number to string. The member keeps its first
    // position, and three puts leave used at 2.
    ASSERT_EQ(jobject_put_text(members, "word", "second"), 0);
    EXPECT_EQ(members->used, 2u);
    EXPECT_EQ(text_of(root.get()), "{\"word\":\"second\",\"other\":2}");

    // Putting the member's own node again keeps it alive.
    jnode *same = members->nodes[1];
    EXPECT_EQ(jobject_put(members, "other", same), 0);
    EXPECT_EQ(text_of(root.get()), "{\"word\":\"second\",\"other\":2}");

    // Keys are compared byte-wise, so a longer key is a different member.
    ASSERT_EQ(jobject_put_number(members, "word2", 3), 0);
    EXPECT_EQ(members->used, 3u);
}

// The node stays in its Tree through every refused call. If a failing put or append freed it, the
// final text_of would read freed memory and the Tree would free it again.
TEST(JsonObject, FailedPutsLeaveTheNodeWithTheCaller) {
    Tree root(jnode_new_object());
    jobject *members = jnode_object(root.get());
    Tree node(jnode_new_number(1));
    EXPECT_EQ(jobject_put(nullptr, "k", node.get()), -1);
    EXPECT_EQ(jobject_put(members, nullptr, node.get()), -1);
    EXPECT_EQ(jobject_put(members, "k", nullptr), -1);
    EXPECT_EQ(jobject_put_text(members, "k", nullptr), -1);
    EXPECT_EQ(jobject_put_text(nullptr, "k", "v"), -1);
    EXPECT_EQ(jobject_put_number(nullptr, "k", 1), -1);
    EXPECT_EQ(jarray_append(nullptr, node.get()), -1);
    // The root is an object, so jnode_array gives null and the append is refused as for a null
    // container.
    EXPECT_EQ(jarray_append(jnode_array(root.get()), node.get()), -1);  // not an array
    EXPECT_EQ(members->used, 0u);
    EXPECT_EQ(text_of(node.get()), "1");  // still alive and ours
}

TEST(JsonLimits, ArrayHoldsAtMost122880Elements) {
    Tree root(jnode_new_array());
    jarray *elements = jnode_array(root.get());
    // A new array has no slots yet; the first append allocates 15.
    EXPECT_EQ(elements->allocated, 0u);
    ASSERT_EQ(jarray_append(elements, jnode_new_null()), 0);
    EXPECT_EQ(elements->allocated, 15u);
    // Fifteen more appends make sixteen elements, one more than the first allocation holds, so the
    // capacity doubles to 30.
    for (int i = 1; i < 16; ++i) ASSERT_EQ(jarray_append(elements, jnode_new_null()), 0);
    EXPECT_EQ(elements->allocated, 30u);
    while (elements->used < JARRAY_MAX_ELEMENTS) {
        ASSERT_EQ(jarray_append(elements, jnode_new_number(1)), 0);
    }
    // Thirteen doublings of 15 give 15 * 8192 = 122880, so the limit falls exactly on a full
    // allocation.
    EXPECT_EQ(elements->allocated, 122880u);

    Tree extra(jnode_new_null());
    EXPECT_EQ(jarray_append(elements, extra.get()), -1);
    EXPECT_EQ(elements->used, 122880u);
    EXPECT_EQ(elements->allocated, 122880u);
    // 16 "null", the rest "1", separated by commas and bracketed.
    EXPECT_EQ(measure(root.get()), 16 * 4 + (122880 - 16) + 122880 + 1);
}

TEST(JsonLimits, ObjectHoldsAtMost960Members) {
    Tree root(jnode_new_object());
    jobject *members = jnode_object(root.get());
    for (int i = 0; i < 960; ++i) {
        // The keys "0" to "959" are all different, so each put adds a member, and key "5" lands at
        // index 5, which the last check relies on.
        ASSERT_EQ(jobject_put_number(members, std::to_string(i).c_str(), i), 0) << i;
    }
    // 960 is 15 doubled six times, so here too the limit is a full allocation.
    EXPECT_EQ(members->allocated, 960u);
    Tree extra(jnode_new_null());
    EXPECT_EQ(jobject_put(members, "960", extra.get()), -1);
    EXPECT_EQ(jobject_put_number(members, "961", 1), -1);
    EXPECT_EQ(members->used, 960u);
    // Replacing an existing member still works at the limit.
    EXPECT_EQ(jobject_put_text(members, "5", "five"), 0);
    EXPECT_EQ(std::string(members->nodes[5]->payload.string), "five");
}

// A random tree of every kind, at most `depth` levels of containers deep.
jnode *random_tree(std::mt19937 &random, int depth) {
    // Kinds 1 to 5 are leaves, 6 is an object and 7 an array. At depth 0 only leaves can be drawn,
    // which ends the recursion.
    std::uniform_int_distribution<int> kind(1, depth > 0 ? 7 : 5);
    // The last two pieces are not valid UTF-8 by themselves, so strings also exercise the
    // replacement path. The modulus used to pick a piece must match the eleven entries.
    const char pieces[][6] = {"a", "\"", "\\", "\t", "\n", "\xe0\xb4\x95", "/", "\v", " ", "\xff", "\xe0\xb4"};
    switch (kind(random)) {
        case 1: return jnode_new_null();
        case 2: return jnode_new_boolean(random() % 2);
        case 3: {
            std::string text;
            for (int i = random() % 6; i > 0; --i) text += pieces[random() % 11];
            return jnode_new_string(text.c_str());
        }
        case 4: {
            const double values[] = {0, -1, 42, 2.5, -0.125, 3e9, -2147483648.0, 1e300};
            return jnode_new_number(values[random() % 8]);
        }
        case 5: return jnode_new_number(std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(random));
        case 6: {
            jnode *node = jnode_new_object();
            for (int i = random() % 4; i > 0; --i) {
                // The middle character is one of a, quote, backslash, tab or b, so keys need
                // escaping too. The counter at the end keeps keys within one object distinct, so
                // no put replaces an earlier member.
                const std::string key = "k" + std::string(1, "a\"\\\tb"[random() % 5]) +
                                        std::to_string(i);
                jnode *member = random_tree(random, depth - 1);
                // A refused put leaves the member with the caller, so it has to be freed here.
                if (jobject_put(jnode_object(node), key.c_str(), member) != 0) jnode_free(member);
            }
            return node;
        }
        default: {
            jnode *node = jnode_new_array();
            for (int i = random() % 5; i > 0; --i) {
                jarray_append(jnode_array(node), random_tree(random, depth - 1));
            }
            return node;
        }
    }
}

// Whether `text` is well-formed UTF-8 without raw control bytes, as every
// JSON text must be.
bool is_json_safe_text(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x20) return false;
        // The lead byte gives the sequence length: e0 means 3, so e0 b4 95 is taken as one
        // character. Bytes 80 to c1 cannot start a character and give 0.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        // Checked before the inner loop, so a sequence cut off at the end of the text is rejected
        // without reading past it.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

TEST(JsonMeasure, EqualsTheSerialisedLengthOfValidText) {
    // The fixed seed gives the same draws on each run, so a failing round can be reproduced from
    // its number.
    std::mt19937 random(20140815);
    for (int round = 0; round < 300; ++round) {
        Tree tree(random_tree(random, 4));
        const std::string text = text_of(tree.get());
        ASSERT_NE(text, "<null>") << round;
        EXPECT_EQ(measure(tree.get()), text.size()) << round << ": " << text;
        EXPECT_TRUE(is_json_safe_text(text)) << round << ": " << text;
    }
}

TEST(JsonWrite, NeedsRoomForTheTerminator) {
    Tree root = word_list();
    const size_t length = measure(root.get());
    // The fill character shows whether a refused write touched the buffer, including the extra
    // byte kept for the terminator.
    std::string buffer(length + 1, '#');
    // Room for the text alone is one byte short, and the call must refuse before storing anything
    // instead of truncating.
    EXPECT_EQ(jnode_write(root.get(), buffer.data(), length), -1);
    EXPECT_EQ(buffer, std::string(length + 1, '#'));  // nothing written
    EXPECT_EQ(jnode_write(root.get(), buffer.data(), length + 1), 0);
    // Comparing through c_str stops at the terminator; the buffer itself is one byte longer than
    // the text.
    EXPECT_EQ(buffer.c_str(), text_of(root.get()));
    EXPECT_EQ(buffer[length], '\0');
}

// A tree holding one node of an invalid kind, three levels down.
Tree tree_with_invalid_node() {
    Tree root(jnode_new_object());
    jnode *list = jnode_new_array();
    jarray_append(jnode_array(list), jnode_new_number(1));
    jnode *bad = jnode_new_null();
    // The kind is overwritten after creation, and a valid number stands before this node, so the
    // failure is met only after part of the tree has been visited.
    bad->kind = 99;
    jarray_append(jnode_array(list), bad);
    jobject_put(jnode_object(root.get()), "list", list);
    return root;
}

TEST(JsonInvalid, InvalidKindAnywhereFailsSerialisation) {
    Tree root = tree_with_invalid_node();
    // 0 can stand for failure because even the shortest JSON text has one byte.
    EXPECT_EQ(measure(root.get()), 0u);
    EXPECT_EQ(jnode_to_text(root.get()), nullptr);
    char buffer[256];
    EXPECT_EQ(jnode_write(root.get(), buffer, sizeof buffer), -1);
    EXPECT_EQ(measure(nullptr), 0u);
    EXPECT_EQ(jnode_to_text(nullptr), nullptr);
}

TEST(JsonSave, WritesTheTextReplacingEarlierContents) {
    TempDir dir;
    const std::string path = dir.file("words.json");
    // The old contents are longer than the new text, so any that survived the save would show up
    // in the comparison.
    write_file(path, std::string(500, 'x'));
    Tree root = word_list();
    ASSERT_EQ(jnode_save(root.get(), path.c_str()), 0);
    EXPECT_EQ(read_file(path), text_of(root.get()));
}

TEST(JsonSave, FailuresCreateNothing) {
    TempDir dir;
    Tree good = word_list();
    const std::string missing = dir.file("absent/words.json");
    EXPECT_EQ(jnode_save(good.get(), missing.c_str()), -1);
    // The save must not create the missing parent directory.
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent")));

    Tree bad = tree_with_invalid_node();
    const std::string path = dir.file("bad.json");
    EXPECT_EQ(jnode_save(bad.get(), path.c_str()), -1);
    // A tree that cannot be serialised must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(path));

    EXPECT_EQ(jnode_save(good.get(), nullptr), -1);
    EXPECT_EQ(jnode_save(good.get(), dir.path().c_str()), -1);  // a directory
}

}  // namespace
