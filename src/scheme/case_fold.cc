#include "scheme/case_fold.h"

#include <cstring>

#include "base/utf8.h"
#include "sqlite/statement.h"

namespace tesro {

namespace {

// Whether a pattern of the scheme starts with `letter` (through the pattern
// index: a range, not a scan).
bool some_pattern_starts_with(tesro_handle *handle, char letter) {
    const char first[2] = {letter, '\0'};
    const char after[2] = {static_cast<char>(letter + 1), '\0'};
    Statement query;
    if (query.prepare(handle->internal->db, "select 1 from symbols where pattern >= ?1 and pattern < ?2 limit 1;") !=
        SQLITE_OK)
        return false;
    sqlite3_bind_text(query, 1, first, 1, SQLITE_STATIC);
    sqlite3_bind_text(query, 2, after, 1, SQLITE_STATIC);
    return sqlite3_step(query) == SQLITE_ROW;
}

}  // namespace

bool lower_leading_capital(tesro_handle *handle, const char *segment, std::string &lowered) {
    if (segment[0] < 'A' || segment[0] > 'Z') return false;
    const char letter = static_cast<char>(segment[0] - 'A' + 'a');
    if (!some_pattern_starts_with(handle, letter)) return false;
    // A token's pattern holds fewer than TESRO_SYMBOL_MAX bytes, so no match
    // reaches further; the window ends on a character boundary.
    size_t length = strnlen(segment, TESRO_SYMBOL_MAX);
    while (tesro::utf8::is_continuation(static_cast<unsigned char>(segment[length]))) ++length;
    lowered.assign(segment, length);
    lowered[0] = letter;
    return true;
}

}  // namespace tesro
