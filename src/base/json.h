// A small in-memory JSON tree and its compact serialiser (no parser). Built
// for the word export: build a tree, write it out in one go, free the root.
//
// Ownership: a node owns its payload; a container owns the nodes put into it
// (and its key copies), so freeing the root frees the whole tree. A put or
// append that fails leaves the node with the caller. Every failure is reported
// by the result alone: -1 (or null, or 0 from jnode_measure).
//
// The output is always valid JSON: strings escape control bytes ("\n" and
// the like, else "\u00XX") and write each byte that is not part of
// well-formed UTF-8 as "\ufffd".
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t JNODE_NULL = 1;
constexpr int32_t JNODE_STRING = 2;
constexpr int32_t JNODE_NUMBER = 3;
constexpr int32_t JNODE_OBJECT = 4;
constexpr int32_t JNODE_ARRAY = 5;
constexpr int32_t JNODE_BOOLEAN = 6;

// Arrays start with 15 slots and double up to 122880 elements; objects the
// same up to 960 members.
constexpr uint64_t JARRAY_MAX_ELEMENTS = 122880;
constexpr uint64_t JOBJECT_MAX_MEMBERS = 960;
constexpr uint64_t JCONTAINER_INITIAL_SLOTS = 15;

// jnode_measure needs a scratch area of at least this many bytes, enough for
// any double printed with "%f".
constexpr size_t JNODE_SCRATCH_SIZE = 1104;

struct jobject;
struct jarray;

struct jnode {
    int32_t kind;  // JNODE_*; any other value makes serialisation fail
    union {
        char *string;     // owned, NUL-terminated
        double number;
        jobject *object;  // owned
        jarray *array;    // owned
        int32_t boolean;  // 0 false, anything else true
    } payload;
};

struct jobject {
    char **keys;      // owned copies, in insertion order, unique byte-wise
    jnode **nodes;    // owned, parallel to keys
    uint64_t used;
    uint64_t allocated;
};

struct jarray {
    jnode **nodes;  // owned, in order
    uint64_t used;
    uint64_t allocated;
};

// New nodes, or null when allocation fails. Containers start without slots.
jnode *jnode_new_object(void);
jnode *jnode_new_array(void);
// Copies the text; a null text gives null.
jnode *jnode_new_string(const char *text);
jnode *jnode_new_number(double value);
jnode *jnode_new_boolean(int value);
jnode *jnode_new_null(void);

// The node's table when it has that kind, else null.
jobject *jnode_object(jnode *node);
jarray *jnode_array(jnode *node);

// Sets the member `key`: an existing member keeps its position, its old node
// is freed and replaced. 0 on success, -1 on failure (node stays the caller's).
int jobject_put(jobject *object, const char *key, jnode *node);
int jobject_put_text(jobject *object, const char *key, const char *text);
int jobject_put_number(jobject *object, const char *key, double value);
// Appends the node: 0, or -1 with the array unchanged.
int jarray_append(jarray *array, jnode *node);

// Frees the node and everything it owns; null does nothing.
void jnode_free(jnode *node);

// Exact length of the serialised text, terminator excluded; 0 when the tree
// holds a null or invalid node. `scratch` holds JNODE_SCRATCH_SIZE bytes.
size_t jnode_measure(const jnode *node, char *scratch);
// Writes the text and a NUL into `buffer` when it holds measure + 1 bytes;
// otherwise writes nothing. 0 or -1.
int jnode_write(const jnode *node, char *buffer, size_t size);
// New serialised text (free with free()), or null.
char *jnode_to_text(const jnode *node);
// Replaces the file's contents with the serialised text: 0 or -1. Nothing is
// created when the tree cannot be serialised.
int jnode_save(const jnode *node, const char *path);
