// A scheme definition (the TOML files under schemes/), read and checked
// before anything is written. Every item keeps the line it came from, so
// errors found later by the library can still name the place.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tesro_cli {

struct TokenDefinition {
    int line = 0;
    std::string pattern;
    std::string value1;
    std::optional<std::string> value2;
    std::optional<std::string> value3;
    std::optional<std::string> tag;
    int type = 0;
    int match_type = 0;
    int priority = 0;
    int accept_condition = 0;
};

struct StemRuleDefinition {
    int line = 0;
    std::string old_ending;
    std::string new_ending;
};

struct StemExceptionDefinition {
    int line = 0;
    std::string stem;
    std::string exception;
};

struct SchemeDefinition {
    std::string identifier;
    std::string lang_code;
    std::string display_name;
    std::string author;
    std::string compiled_date;  // empty: the compiler fills in today's date
    bool stable = false;
    bool auto_dead_consonants = false;
    bool skip_duplicate_tokens = true;
    std::vector<TokenDefinition> tokens;  // in file order: ids follow it
    std::vector<StemRuleDefinition> stem_rules;
    std::vector<StemExceptionDefinition> stem_exceptions;
};

struct DefinitionError {
    int line;  // 0 when the error is about the file as a whole
    std::string message;
};

// Reads and checks a definition. On any error the result is empty and
// `errors` lists every problem found, in file order.
std::optional<SchemeDefinition> read_scheme_definition(const std::string &path,
                                                       std::vector<DefinitionError> &errors);

// The token type names of the format, or 0 for an unknown name.
int token_type_from_name(const std::string &name);

}  // namespace tesro_cli
