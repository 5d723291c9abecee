// JSON tree and compact serialiser. The records are plain C blocks grown with
// realloc so that a failed growth leaves a container exactly as it was.
// Serialisation measures first and then writes into one block of exactly the
// right size.

#include "base/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/utf8.h"

namespace {

// Lets a unique_ptr free a whole subtree, so an early return before a container has accepted the
// node leaks nothing.
struct NodeDeleter {
    void operator()(jnode *node) const { jnode_free(node); }
};
// Holds a node that is not yet owned by a container.
using OwnedNode = std::unique_ptr<jnode, NodeDeleter>;

// The block is zero-filled, so the payload starts out cleared until the caller sets it. Returns
// null when the allocation fails.
jnode *new_node(int32_t kind) {
    jnode *node = static_cast<jnode *>(calloc(1, sizeof(jnode)));
    if (node != nullptr) node->kind = kind;
    return node;
}

// Next slot count for a full table, or 0 when the limit forbids growing.
uint64_t grown_slots(uint64_t allocated, uint64_t limit) {
    // Doubles the table with JCONTAINER_INITIAL_SLOTS as the floor, so the 0 slots of a new
    // container become that initial count. A doubling that passes the limit is refused, not
    // trimmed down to it.
    uint64_t slots = allocated * 2;
    if (slots <= JCONTAINER_INITIAL_SLOTS) slots = JCONTAINER_INITIAL_SLOTS;
    return slots > limit ? 0 : slots;
}

// Grows `*block` to `slots` pointers; on failure the block is untouched.
template <typename T>
bool resize_slots(T **&block, uint64_t slots) {
    // The result goes into its own variable because a failed realloc leaves the old block
    // allocated; assigning null straight to the block would lose it.
    void *grown = realloc(block, slots * sizeof(T *));
    if (grown == nullptr) return false;
    block = static_cast<T **>(grown);
    return true;
}

// Returns 0 for a byte without a short escape, which cannot be confused with any of the letters.
char escape_letter(unsigned char byte) {
    switch (byte) {
        case '"': return '"';
        case '\\': return '\\';
        case '\b': return 'b';
        case '\f': return 'f';
        case '\n': return 'n';
        case '\r': return 'r';
        case '\t': return 't';
        default: return 0;
    }
}

// The escaped form of the character at `text`, so that every string comes
// out as valid JSON: the short escapes, "\u00XX" for the other control
// bytes, well-formed UTF-8 unchanged, and "\ufffd" (the replacement
// character) for each byte that is not part of well-formed UTF-8.
struct EscapedPiece {
    const char *bytes;  // what to write
    size_t length;      // its length
    size_t consumed;    // bytes of the text it stands for
};

// The returned bytes point into the scratch array, the input text or a literal, so a piece must be
// used before the same scratch array is filled again.
EscapedPiece escape_piece(const char *text, char (&scratch)[8]) {
    const auto byte = static_cast<unsigned char>(*text);
    if (const char letter = escape_letter(byte)) {
        scratch[0] = '\\';
        scratch[1] = letter;
        return {scratch, 2, 1};
    }
    if (byte < 0x20) {
        const char *hex = "0123456789abcdef";
        memcpy(scratch, "\\u00", 4);
        scratch[4] = hex[byte >> 4];
        scratch[5] = hex[byte & 0x0F];
        return {scratch, 6, 1};
    }
    if (byte < 0x80) return {text, 1, 1};
    const size_t length = tesro::utf8::valid_sequence_length(reinterpret_cast<const unsigned char *>(text));
    // Only one byte is consumed, so scanning resumes right after it and a well-formed character
    // that follows is kept. Two 0xFF bytes in a row become two replacements, 12 bytes of output.
    if (length == 0) return {"\\ufffd", 6, 1};
    return {text, length, length};
}

size_t jtext_escaped_length(const char *text) {
    size_t length = 0;
    char scratch[8];
    // Reading and counting advance by different amounts: a newline consumes 1 byte and counts 2.
    // emit_quoted splits the text with the same escape_piece, which is what keeps the measured and
    // the written lengths equal; change the two together.
    for (const char *p = text; *p != '\0';) {
        const EscapedPiece piece = escape_piece(p, scratch);
        length += piece.length;
        p += piece.consumed;
    }
    return length;
}

// Whole numbers in the 32-bit range print as integers (so -0.0 gives 0);
// everything else with six decimals. The range test comes first because the
// conversion of an out-of-range double is undefined.
int print_number(double value, char *scratch) {
    // For example, 3.0 prints as "3", 2.5 as "2.500000", and 2147483648.0, one above the range, as
    // "2147483648.000000".
    if (!std::isnan(value) && value >= INT32_MIN && value <= INT32_MAX &&
        value == static_cast<double>(static_cast<int32_t>(value))) {
        return snprintf(scratch, JNODE_SCRATCH_SIZE, "%d", static_cast<int>(value));
    }
    return snprintf(scratch, JNODE_SCRATCH_SIZE, "%f", value);
}

// A linear scan in insertion order. Null can only mean that the key is absent, because jobject_put
// refuses null nodes.
jnode *jobject_find(const jobject *object, const char *key) {
    for (uint64_t i = 0; i < object->used; ++i) {
        if (strcmp(object->keys[i], key) == 0) return object->nodes[i];
    }
    return nullptr;
}

// The object takes the node only when this returns 0; after -1 the caller still owns it. The key
// is copied, so the caller's string need not outlive the call.
int jobject_add(jobject *object, const char *key, jnode *node) {
    if (object->used == object->allocated) {
        const uint64_t slots = grown_slots(object->allocated, JOBJECT_MAX_MEMBERS);
        if (slots == 0) return -1;
        if (!resize_slots(object->keys, slots)) return -1;
        // If this second growth fails, the key table is already larger but the allocated count
        // still holds the old value. The object stays usable, and the next add simply grows both
        // tables again.
        if (!resize_slots(object->nodes, slots)) return -1;
        object->allocated = slots;
    }
    if (jobject_find(object, key) != nullptr) return -1;
    const size_t key_size = strlen(key) + 1;
    char *key_copy = static_cast<char *>(malloc(key_size));
    if (key_copy == nullptr) return -1;
    memcpy(key_copy, key, key_size);
    object->keys[object->used] = key_copy;
    object->nodes[object->used] = node;
    // The count rises last, after every step that can fail, so loops bounded by it never meet a
    // half-made member.
    ++object->used;
    return 0;
}

// Measures the tree; false when it holds a null or invalid node.
bool measure(const jnode *node, char *scratch, size_t &length) {
    if (node == nullptr) return false;
    switch (node->kind) {
        case JNODE_NULL: length += 4; return true;
        case JNODE_BOOLEAN: length += node->payload.boolean != 0 ? 4 : 5; return true;
        case JNODE_STRING: length += jtext_escaped_length(node->payload.string) + 2; return true;
        case JNODE_NUMBER: {
            const int printed = print_number(node->payload.number, scratch);
            if (printed < 0) return false;
            length += static_cast<size_t>(printed);
            return true;
        }
        case JNODE_OBJECT: {
            const jobject *object = node->payload.object;
            // Counts two braces, one colon per member and a comma between members: 2 + n + (n - 1)
            // = 2n + 1. For {"a":1,"b":2} that is 5, plus 3 for each quoted key and 1 for each
            // number, 13 in total.
            length += object->used == 0 ? 2 : 2 * object->used + 1;
            for (uint64_t i = 0; i < object->used; ++i) {
                length += jtext_escaped_length(object->keys[i]) + 2;
                if (!measure(object->nodes[i], scratch, length)) return false;
            }
            return true;
        }
        case JNODE_ARRAY: {
            const jarray *array = node->payload.array;
            // Two brackets and n - 1 commas make n + 1, so [1,2] takes 3 + 2 = 5 bytes. The empty
            // array needs its own case, since the formula would give 1.
            length += array->used == 0 ? 2 : array->used + 1;
            for (uint64_t i = 0; i < array->used; ++i) {
                if (!measure(array->nodes[i], scratch, length)) return false;
            }
            return true;
        }
        default: return false;
    }
}

// The writer's state: the end of the output block and a scratch area for
// numbers (printed there first, since the C library adds a terminator).
struct Emitter {
    char *end;
    char scratch[JNODE_SCRATCH_SIZE];
};

// A null position passes straight through, so callers can chain writes and look only at the final
// result. The block's end leaves out the byte kept for the terminator.
char *emit_bytes(Emitter &emitter, char *position, const char *bytes, size_t count) {
    if (position == nullptr || static_cast<size_t>(emitter.end - position) < count) return nullptr;
    memcpy(position, bytes, count);
    return position + count;
}

char *emit_quoted(Emitter &emitter, char *position, const char *text) {
    position = emit_bytes(emitter, position, "\"", 1);
    char scratch[8];
    for (const char *p = text; position != nullptr && *p != '\0';) {
        const EscapedPiece piece = escape_piece(p, scratch);
        position = emit_bytes(emitter, position, piece.bytes, piece.length);
        p += piece.consumed;
    }
    return emit_bytes(emitter, position, "\"", 1);
}

// Writes the node's text at `position`; the position after it, or null.
char *jnode_emit(const jnode *node, char *position, Emitter &emitter) {
    if (node == nullptr || position == nullptr) return nullptr;
    switch (node->kind) {
        case JNODE_NULL: return emit_bytes(emitter, position, "null", 4);
        case JNODE_BOOLEAN:
            return node->payload.boolean != 0 ? emit_bytes(emitter, position, "true", 4)
                                              : emit_bytes(emitter, position, "false", 5);
        case JNODE_STRING: return emit_quoted(emitter, position, node->payload.string);
        case JNODE_NUMBER: {
            const int printed = print_number(node->payload.number, emitter.scratch);
            if (printed < 0) return nullptr;
            return emit_bytes(emitter, position, emitter.scratch, static_cast<size_t>(printed));
        }
        case JNODE_OBJECT: {
            const jobject *object = node->payload.object;
            position = emit_bytes(emitter, position, "{", 1);
            for (uint64_t i = 0; i < object->used; ++i) {
                if (i > 0) position = emit_bytes(emitter, position, ",", 1);
                position = emit_quoted(emitter, position, object->keys[i]);
                position = emit_bytes(emitter, position, ":", 1);
                // When a child fails, the position becomes null and the remaining writes in this
                // loop do nothing, so the failure reaches the top without a check after each step.
                position = jnode_emit(object->nodes[i], position, emitter);
            }
            return emit_bytes(emitter, position, "}", 1);
        }
        case JNODE_ARRAY: {
            const jarray *array = node->payload.array;
            position = emit_bytes(emitter, position, "[", 1);
            for (uint64_t i = 0; i < array->used; ++i) {
                if (i > 0) position = emit_bytes(emitter, position, ",", 1);
                position = jnode_emit(array->nodes[i], position, emitter);
            }
            return emit_bytes(emitter, position, "]", 1);
        }
        default: return nullptr;
    }
}

}  // namespace

jnode *jnode_new_object(void) {
    jnode *node = new_node(JNODE_OBJECT);
    if (node == nullptr) return nullptr;
    node->payload.object = static_cast<jobject *>(calloc(1, sizeof(jobject)));
    if (node->payload.object == nullptr) {
        // Plain free is needed here: jnode_free would read the member count through the null
        // object pointer.
        free(node);
        return nullptr;
    }
    return node;
}

jnode *jnode_new_array(void) {
    jnode *node = new_node(JNODE_ARRAY);
    if (node == nullptr) return nullptr;
    node->payload.array = static_cast<jarray *>(calloc(1, sizeof(jarray)));
    if (node->payload.array == nullptr) {
        free(node);
        return nullptr;
    }
    return node;
}

jnode *jnode_new_string(const char *text) {
    if (text == nullptr) return nullptr;
    jnode *node = new_node(JNODE_STRING);
    if (node == nullptr) return nullptr;
    // The node gets its own copy, terminator included, which jnode_free later releases.
    const size_t size = strlen(text) + 1;
    node->payload.string = static_cast<char *>(malloc(size));
    if (node->payload.string == nullptr) {
        free(node);
        return nullptr;
    }
    memcpy(node->payload.string, text, size);
    return node;
}

jnode *jnode_new_number(double value) {
    jnode *node = new_node(JNODE_NUMBER);
    if (node != nullptr) node->payload.number = value;
    return node;
}

jnode *jnode_new_boolean(int value) {
    jnode *node = new_node(JNODE_BOOLEAN);
    // Any non-zero value is stored as 1.
    if (node != nullptr) node->payload.boolean = value != 0;
    return node;
}

jnode *jnode_new_null(void) { return new_node(JNODE_NULL); }

// Gives null for a node of another kind. As jobject_put and its variants reject a null object, the
// result can be passed to them directly and a wrong kind ends as -1.
jobject *jnode_object(jnode *node) {
    return node != nullptr && node->kind == JNODE_OBJECT ? node->payload.object : nullptr;
}

jarray *jnode_array(jnode *node) {
    return node != nullptr && node->kind == JNODE_ARRAY ? node->payload.array : nullptr;
}

// On 0 the object owns the node; on -1 ownership stays with the caller, which the put helpers
// below rely on.
int jobject_put(jobject *object, const char *key, jnode *node) {
    if (object == nullptr || key == nullptr || node == nullptr) return -1;
    for (uint64_t i = 0; i < object->used; ++i) {
        if (strcmp(object->keys[i], key) != 0) continue;
        // Putting the member's own node again must not free it.
        if (object->nodes[i] != node) {
            // Replacing frees the old subtree, so pointers into it become invalid. The member
            // keeps its key and its place in the output, and nothing is allocated, so this path
            // cannot fail.
            jnode_free(object->nodes[i]);
            object->nodes[i] = node;
        }
        return 0;
    }
    return jobject_add(object, key, node);
}

int jobject_put_text(jobject *object, const char *key, const char *text) {
    if (object == nullptr || key == nullptr || text == nullptr) return -1;
    OwnedNode node(jnode_new_string(text));
    if (node == nullptr || jobject_put(object, key, node.get()) != 0) return -1;
    // Ownership is given up only after the put succeeded. Without this the holder would free a
    // node that the object now points to; on failure the holder is what frees it.
    node.release();
    return 0;
}

int jobject_put_number(jobject *object, const char *key, double value) {
    if (object == nullptr || key == nullptr) return -1;
    OwnedNode node(jnode_new_number(value));
    if (node == nullptr || jobject_put(object, key, node.get()) != 0) return -1;
    node.release();
    return 0;
}

// Ownership passes on 0 only. A node must sit in just one container and only once, as jnode_free
// would otherwise release it twice.
int jarray_append(jarray *array, jnode *node) {
    if (array == nullptr || node == nullptr) return -1;
    if (array->used == array->allocated) {
        const uint64_t slots = grown_slots(array->allocated, JARRAY_MAX_ELEMENTS);
        if (slots == 0 || !resize_slots(array->nodes, slots)) return -1;
        array->allocated = slots;
    }
    array->nodes[array->used++] = node;
    return 0;
}

// Frees the node with everything below it, recursing once per nesting level. A node still held by
// a container must not be passed, since the container would keep a dangling pointer.
void jnode_free(jnode *node) {
    if (node == nullptr) return;
    switch (node->kind) {
        case JNODE_STRING: free(node->payload.string); break;
        case JNODE_OBJECT: {
            jobject *object = node->payload.object;
            // The index is unsigned, so the loop counts from used down to 1 and reads slot i - 1;
            // a test for i >= 0 would never end.
            for (uint64_t i = object->used; i > 0; --i) {
                free(object->keys[i - 1]);
                jnode_free(object->nodes[i - 1]);
            }
            free(object->keys);
            free(object->nodes);
            free(object);
            break;
        }
        case JNODE_ARRAY: {
            jarray *array = node->payload.array;
            for (uint64_t i = array->used; i > 0; --i) jnode_free(array->nodes[i - 1]);
            free(array->nodes);
            free(array);
            break;
        }
        default: break;
    }
    free(node);
}

// The scratch area must hold JNODE_SCRATCH_SIZE bytes, as numbers are printed into it. The value 0
// is free to signal failure because even the shortest tree, a single digit, measures 1.
size_t jnode_measure(const jnode *node, char *scratch) {
    if (scratch == nullptr) return 0;
    size_t length = 0;
    return measure(node, scratch, length) ? length : 0;
}

// Writes the `length` measured bytes of the tree and a NUL into `buffer`.
static bool emit_measured(const jnode *node, char *buffer, size_t length, Emitter &emitter) {
    emitter.end = buffer + length;
    char *after = jnode_emit(node, buffer, emitter);
    // The writer must stop exactly at the measured end; a null or any other position means the two
    // passes disagreed.
    if (after != buffer + length) return false;
    *after = '\0';
    return true;
}

int jnode_write(const jnode *node, char *buffer, size_t size) {
    if (buffer == nullptr) return -1;
    Emitter emitter;
    const size_t length = jnode_measure(node, emitter.scratch);
    // The terminator needs one byte more than the text: [1,2] measures 5, so a buffer of 5 is
    // refused and 6 is enough. A buffer that is too small is left untouched.
    if (length == 0 || size < length + 1) return -1;
    return emit_measured(node, buffer, length, emitter) ? 0 : -1;
}

// The caller owns the returned block and releases it with free.
char *jnode_to_text(const jnode *node) {
    Emitter emitter;
    const size_t length = jnode_measure(node, emitter.scratch);
    if (length == 0) return nullptr;
    char *text = static_cast<char *>(malloc(length + 1));
    if (text == nullptr) return nullptr;
    if (!emit_measured(node, text, length, emitter)) {
        free(text);
        return nullptr;
    }
    return text;
}

int jnode_save(const jnode *node, const char *path) {
    if (path == nullptr) return -1;
    // The text is built before the file is opened, because mode "w" empties an existing file; a
    // tree that cannot be serialised leaves that file as it was.
    std::unique_ptr<char, decltype(&free)> text(jnode_to_text(node), &free);
    if (text == nullptr) return -1;
    FILE *file = fopen(path, "w");
    if (file == nullptr) return -1;
    const size_t length = strlen(text.get());
    const bool written = fwrite(text.get(), 1, length, file) == length;
    // Closing flushes buffered data and can fail even when fwrite reported success, so both
    // results count. It runs in its own statement so that the file is closed after a short write
    // too.
    const bool closed = fclose(file) == 0;
    return written && closed ? 0 : -1;
}
