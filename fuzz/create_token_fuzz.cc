// Scheme compilation from arbitrary token definitions: texts of any length
// and bytes (or null), any type, match type, priority and accept condition,
// buffered or not, with stem rules and exceptions mixed in, then a flush.
// The tokens read back must have terminated text fields, and the scheme must
// still transliterate what was defined.
#include "fuzz_support.h"

namespace fuzz_create_token {

using namespace tesro_fuzz;

// A text, or null when the length byte says so (about one in eight).
struct OptionalText {
    bool present;
    std::string text;
    const char *get() const { return present ? text.c_str() : nullptr; }
};

OptionalText read_text(ByteReader &in) {
    uint8_t length = in.byte();
    // The 32 values from 0xE0 up mean null. Others give a length of 0 to 47, so 100 asks for 100 %
    // 48 = 4 bytes, fewer if the input ends.
    if (length >= 0xE0) return {false, {}};
    return {true, in.bytes(length % 48)};
}

int read_small_or_any(ByteReader &in, int bound) {
    uint8_t mode = in.byte();
    // Modes below 0xF0 stay in [0, bound); the other 16 take four more bytes as any int, negative
    // ones included, so out-of-range arguments are tried too.
    return mode < 0xF0 ? mode % bound : in.integer();
}

// The search is bounded, where strlen would run on past a field that lacks its terminator.
bool terminated(const char *field) { return std::memchr(field, '\0', TESRO_SYMBOL_MAX) != nullptr; }

void check_tokens(tesro_handle *handle, int type) {
    varray *tokens = nullptr;
    int rc = tesro_get_all_tokens(handle, type, &tokens);
    FUZZ_CHECK(is_status(rc));
    if (rc != TESRO_SUCCESS || tokens == nullptr) return;
    for (int i = 0; i < varray_length(tokens); ++i) {
        auto *token = static_cast<vtoken *>(varray_get(tokens, i));
        // In the replay build a failed check returns instead of aborting, so leave before the null
        // token is dereferenced.
        if (!FUZZ_CHECK(token != nullptr)) return;
        FUZZ_CHECK(terminated(token->pattern) && terminated(token->value1) &&
                   terminated(token->value2) && terminated(token->value3) &&
                   terminated(token->tag));
    }
}

}  // namespace fuzz_create_token

TESRO_FUZZ_ENTRY(create_token) {
    using namespace tesro_fuzz;
    using namespace fuzz_create_token;
    ByteReader in(data, size);
    tesro_handle *handle = open_handle(":memory:");
    if (!FUZZ_CHECK(handle != nullptr)) return 0;

    uint8_t settings = in.byte();
    tesro_config(handle, TESRO_CONFIG_AUTO_DEAD_CONSONANTS, settings & 1);
    tesro_config(handle, TESRO_CONFIG_SKIP_DUPLICATE_TOKENS, (settings >> 1) & 1);

    std::vector<std::string> patterns;
    for (int step = 0; step < 32 && !in.empty(); ++step) {
        uint8_t what = in.byte();
        // The low three bits choose the step and bit 3 the buffered flag: 14 is a stem rule (14 %
        // 8 = 6), 9 a buffered token (9 % 8 = 1, bit 3 set).
        if (what % 8 == 6) {
            OptionalText old_ending = read_text(in), new_ending = read_text(in);
            FUZZ_CHECK(is_status(tesro_create_stemrule(handle, old_ending.get(), new_ending.get())));
            continue;
        }
        if (what % 8 == 7) {
            OptionalText stem = read_text(in), exception = read_text(in);
            FUZZ_CHECK(is_status(tesro_create_stem_exception(handle, stem.get(), exception.get())));
            continue;
        }
        // Separate declarators are read in the order written; as call arguments the reads would
        // have no fixed order, and one input could mean different things.
        OptionalText pattern = read_text(in), value1 = read_text(in), value2 = read_text(in),
                     value3 = read_text(in), tag = read_text(in);
        int type = read_small_or_any(in, 14);
        int match_type = read_small_or_any(in, 4);
        int priority = read_small_or_any(in, 8);
        int accept = read_small_or_any(in, 5);
        int buffered = (what >> 3) & 1;
        int rc = tesro_create_token(handle, pattern.get(), value1.get(), value2.get(), value3.get(),
                                    tag.get(), type, match_type, priority, accept, buffered);
        FUZZ_CHECK(is_status(rc));
        if (rc != TESRO_SUCCESS && rc != TESRO_ARGS_ERROR) FUZZ_CHECK(last_error_set(handle));
        // Refused patterns are kept as well, so the lookups below also meet text that has no
        // token.
        if (pattern.present) patterns.push_back(pattern.text);
    }
    int rc = tesro_flush_buffer(handle);
    FUZZ_CHECK(is_status(rc));
    // Autocommit is off inside a transaction, so non-zero shows that the flush left none open.
    if (rc == TESRO_SUCCESS) FUZZ_CHECK(sqlite3_get_autocommit(handle->internal->db) != 0);

    for (int type = 0; type <= TESRO_TOKEN_JOINER; ++type) check_tokens(handle, type);
    std::string all;
    for (const std::string &pattern : patterns) {
        // c_str() stops at a zero byte; appending the whole string would end the joined text there
        // for the final lookup.
        all += pattern.c_str();
        varray *words = nullptr;
        FUZZ_CHECK(is_status(tesro_transliterate(handle, pattern.c_str(), &words)));
    }
    varray *words = nullptr;
    FUZZ_CHECK(is_status(tesro_transliterate(handle, all.c_str(), &words)));
    tesro_destroy(handle);
    return 0;
}
