// The JSON writer: a tree built from fuzz bytes (nested objects and arrays,
// strings with every byte, numbers from raw bits, booleans, nulls, repeated
// keys, bulk inserts up to the container limits, now and then a node of an
// invalid kind) is built twice, once through the writer and once as a plain
// model. The writer's measure must equal the length of its text, the text
// must be the model's serialisation, and writing into a buffer one byte short
// must fail without writing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/json.h"

#include "fuzz_support.h"

namespace fuzz_json {

using namespace tesro_fuzz;

// One node of the mirror tree, where `kind` says which other field counts. Members sit in a vector
// because serialise() writes them in insertion order, and children are held by pointer so that the
// addresses kept in Level survive when a vector grows.
struct Model {
    int32_t kind = JNODE_NULL;
    std::string text;
    double number = 0;
    bool boolean = false;
    std::vector<std::pair<std::string, std::unique_ptr<Model>>> members;
    std::vector<std::unique_ptr<Model>> elements;
};

// Bytes of the well-formed UTF-8 character at `at`, or 0: decoded, then
// refused when overlong, a surrogate or beyond U+10FFFF.
size_t well_formed_length(const std::string &text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // ASCII and continuation bytes match none of the three lead patterns and give 0.
    size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
    // E2 82 AC starts with 2, grows to 0x82 and ends as 0x20AC.
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length: the lowest code that needs that many bytes. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string escaped(const std::string &text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char byte = text[i];
        // Plain char may be signed, which would make bytes from 0x80 up negative and send them
        // into the control-character branch.
        const auto value = static_cast<unsigned char>(byte);
        size_t step = 1;
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (value < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04x", value);
                    out += code;
                } else if (value < 0x80) {
                    out += byte;
                } else if (size_t length = well_formed_length(text, i)) {
                    out.append(text, i, length);
                    step = length;
                } else {
                    // The step stays 1, so each bad byte gets its own replacement: a cut-off E2 82
                    // gives two.
                    out += "\\ufffd";
                }
        }
        i += step;
    }
    return out + "\"";
}

std::string number_text(double value) {
    char scratch[JNODE_SCRATCH_SIZE];
    // The range tests must come before the cast, as converting an out-of-range double to int32_t
    // is undefined. 3.0 becomes "3", 0.5 becomes "0.500000", and negative zero compares equal to 0
    // and becomes "0".
    bool whole = !std::isnan(value) && value >= INT32_MIN && value <= INT32_MAX &&
                 value == static_cast<double>(static_cast<int32_t>(value));
    if (whole) std::snprintf(scratch, sizeof scratch, "%d", static_cast<int32_t>(value));
    else std::snprintf(scratch, sizeof scratch, "%f", value);
    return scratch;
}

// The serialisation, or nothing when the tree holds an invalid node.
bool serialise(const Model &node, std::string &out) {
    switch (node.kind) {
        case JNODE_NULL: out += "null"; return true;
        case JNODE_BOOLEAN: out += node.boolean ? "true" : "false"; return true;
        case JNODE_NUMBER: out += number_text(node.number); return true;
        case JNODE_STRING: out += escaped(node.text); return true;
        case JNODE_OBJECT:
            out += '{';
            for (size_t i = 0; i < node.members.size(); ++i) {
                if (i > 0) out += ',';
                out += escaped(node.members[i].first) + ":";
                if (!serialise(*node.members[i].second, out)) return false;
            }
            out += '}';
            return true;
        case JNODE_ARRAY:
            out += '[';
            for (size_t i = 0; i < node.elements.size(); ++i) {
                if (i > 0) out += ',';
                if (!serialise(*node.elements[i], out)) return false;
            }
            out += ']';
            return true;
        // One unknown kind fails the whole tree through the recursion. The text gathered so far
        // stays in `out`, so it is usable only after a true result.
        default: return false;
    }
}

// A container still open for additions, as seen in both trees; the two pointers must refer to the
// same position, or the comparison at the end means nothing.
struct Level {
    jnode *node;  // owned by its parent (the root by the test)
    Model *model;
};

double read_number(ByteReader &in) {
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits = (bits << 8) | in.byte();
    // An odd value becomes a whole number of up to 44 bits, on either side of the int32 limits:
    // 0x300001 gives 3. An even one is reinterpreted as a double, which brings in NaN, infinities
    // and tiny fractions.
    if (bits & 1) return static_cast<double>(static_cast<int64_t>(bits) >> 20);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Sets a member of the model the way jobject_put does: a known key keeps
// its place.
void put_model(Model &object, const std::string &key, std::unique_ptr<Model> node) {
    for (auto &member : object.members) {
        if (member.first == key) {
            // This destroys the old subtree. No Level points into it, because build() adds only to
            // the innermost open container, whose children are not on the stack.
            member.second = std::move(node);
            return;
        }
    }
    object.members.emplace_back(key, std::move(node));
}

// Places `node` (described by `model`) into the container `into`; gives the
// model's new home, or null when the writer refused it (the node is then
// freed here, as it stays the caller's).
Model *place(Level &into, ByteReader &in, jnode *node, std::unique_ptr<Model> model) {
    if (node == nullptr) return nullptr;
    if (into.model->kind == JNODE_OBJECT) {
        // c_str() cuts the key at a zero byte, so the model stores the same key that the writer
        // receives.
        std::string key = in.text(12).c_str();
        // The writer goes first and the model follows only on success, so a refused node is absent
        // from both trees.
        if (jobject_put(jnode_object(into.node), key.c_str(), node) != 0) {
            jnode_free(node);
            return nullptr;
        }
        // Taken before the move below leaves `model` empty.
        Model *placed = model.get();
        put_model(*into.model, key, std::move(model));
        return placed;
    }
    if (jarray_append(jnode_array(into.node), node) != 0) {
        jnode_free(node);
        return nullptr;
    }
    into.model->elements.push_back(std::move(model));
    return into.model->elements.back().get();
}

// Grows both trees in step, with the back of `stack` as the current container. Cases that finish
// their own work use `continue`; those that only prepare a node use `break` and reach the shared
// place() call.
void build(ByteReader &in, std::vector<Level> &stack) {
    bool huge_done = false;
    // Runs on across bulk steps, so later ones add new keys instead of replacing k0, k1 and so on.
    int next_key = 0;
    for (int step = 0; step < 400 && !in.empty(); ++step) {
        Level &top = stack.back();
        auto model = std::make_unique<Model>();
        jnode *node = nullptr;
        uint8_t op = in.byte();
        switch (op % 10) {
            case 0:
            case 1: {
                bool object = op % 10 == 0;
                // Counts the root, and so bounds how deep serialise() recurses.
                if (stack.size() >= 24) continue;
                node = object ? jnode_new_object() : jnode_new_array();
                model->kind = object ? JNODE_OBJECT : JNODE_ARRAY;
                Model *placed = place(top, in, node, std::move(model));
                // A refused node has already been freed by place(), so it must not be opened. The
                // push may also move the vector's storage and invalidate `top`, which is not used
                // again in this step.
                if (placed != nullptr) stack.push_back({node, placed});
                continue;
            }
            case 2:
                model->kind = JNODE_STRING;
                model->text = in.text(64).c_str();
                node = jnode_new_string(model->text.c_str());
                break;
            case 3:
                model->kind = JNODE_NUMBER;
                model->number = read_number(in);
                node = jnode_new_number(model->number);
                break;
            case 4:
                model->kind = JNODE_BOOLEAN;
                model->boolean = in.byte() & 1;
                // True is passed as any value from 1 to 256, so the writer has to accept every
                // non-zero value, not just 1.
                node = jnode_new_boolean(model->boolean ? 1 + in.byte() : 0);
                break;
            case 5:
                node = jnode_new_null();
                break;
            case 6:
                // The root stays, so stack.back() is always valid.
                if (stack.size() > 1) stack.pop_back();
                continue;
            case 7: {  // many small members or elements at once
                int count = in.byte();
                // Now and then enough elements to run into the array limit.
                if (count == 255 && top.model->kind == JNODE_ARRAY && !huge_done) {
                    // One more than the limit, to reach the refusal path; `huge_done` allows this
                    // once per input.
                    count = static_cast<int>(JARRAY_MAX_ELEMENTS) + 1;
                    huge_done = true;
                }
                for (int i = 0; i < count; ++i) {
                    auto number = std::make_unique<Model>();
                    number->kind = JNODE_NUMBER;
                    number->number = i;
                    if (top.model->kind == JNODE_OBJECT) {
                        std::string key = "k" + std::to_string(next_key++);
                        if (jobject_put_number(jnode_object(top.node), key.c_str(), i) == 0) {
                            put_model(*top.model, key, std::move(number));
                        }
                    } else {
                        place(top, in, jnode_new_number(i), std::move(number));
                    }
                }
                continue;
            }
            case 8: {  // a node whose kind the writer does not know
                // Lets through one byte value in 16, since a single such node makes the whole tree
                // invalid and skips the text comparison.
                if (in.byte() % 16 != 0) continue;
                node = jnode_new_null();
                if (node != nullptr) node->kind = 7 + in.byte();
                model->kind = node != nullptr ? node->kind : JNODE_NULL;
                break;
            }
            case 9:
                if (top.model->kind == JNODE_OBJECT) {
                    std::string key = in.text(12).c_str(), value = in.text(32).c_str();
                    if (jobject_put_text(jnode_object(top.node), key.c_str(), value.c_str()) == 0) {
                        auto text = std::make_unique<Model>();
                        text->kind = JNODE_STRING;
                        text->text = value;
                        put_model(*top.model, key, std::move(text));
                    }
                }
                // In an array this step adds nothing and reads no further bytes.
                continue;
        }
        place(top, in, node, std::move(model));
    }
}

}  // namespace fuzz_json

// Builds both trees, then compares the writer's results with the model's text. A tree with an
// unknown kind takes the other branch, where measuring and writing must both refuse it.
TESRO_FUZZ_ENTRY(json) {
    using namespace tesro_fuzz;
    using namespace fuzz_json;
    ByteReader in(data, size);
    bool object_root = in.byte() & 1;
    bool save = in.byte() % 8 == 0;
    jnode *root = object_root ? jnode_new_object() : jnode_new_array();
    if (!FUZZ_CHECK(root != nullptr)) return 0;
    Model root_model;
    root_model.kind = object_root ? JNODE_OBJECT : JNODE_ARRAY;
    std::vector<Level> stack{{root, &root_model}};
    build(in, stack);

    std::string expected;
    bool valid = serialise(root_model, expected);
    char measure_area[JNODE_SCRATCH_SIZE];
    size_t measured = jnode_measure(root, measure_area);
    char *text = jnode_to_text(root);
    if (valid) {
        FUZZ_CHECK(measured == expected.size());
        if (FUZZ_CHECK(text != nullptr)) FUZZ_CHECK(std::string(text) == expected);
        // One byte more than the text, for the terminator. For "{}" the measure is 2 and the
        // buffer 3, so a stated size of 2 must fail. JSON never starts with '#', so that first
        // byte shows whether anything was written.
        std::vector<char> buffer(measured + 1, '#');
        FUZZ_CHECK(jnode_write(root, buffer.data(), measured) == -1);
        FUZZ_CHECK(buffer[0] == '#');
        FUZZ_CHECK(jnode_write(root, buffer.data(), buffer.size()) == 0);
        FUZZ_CHECK(std::string(buffer.data()) == expected);
        if (save) {
            std::string path = scratch().file("tree.json");
            if (FUZZ_CHECK(jnode_save(root, path.c_str()) == 0)) {
                FILE *file = std::fopen(path.c_str(), "rb");
                std::string saved;
                char chunk[4096];
                // If the file did not open, the loop is skipped and `saved` stays empty, which the
                // comparison reports, as the expected text has at least its two brackets.
                for (size_t n; file && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
                    saved.append(chunk, n);
                if (file) std::fclose(file);
                FUZZ_CHECK(saved == expected);
            }
        }
    } else {
        FUZZ_CHECK(measured == 0);
        FUZZ_CHECK(text == nullptr);
    }
    std::free(text);
    // Frees the nodes placed under the root too; the Level entries own nothing.
    jnode_free(root);
    return 0;
}
