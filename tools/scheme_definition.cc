/*
 * Turns a TOML scheme file into a SchemeDefinition, or into a list of errors with line numbers.
 * read_scheme_definition parses the file and hands the tree to DefinitionReader, whose read()
 * visits the details, settings, groups and stem tables in turn. Problems in the tree do not stop
 * the walk: each helper appends to the shared error list and returns an empty value, and the
 * callers carry on. Whether the caller gets a definition is decided once, at the end, by whether
 * that list is empty. Group settings travel down to tokens by copy in TokenDefaults.
 */
#include "scheme_definition.h"

#include <toml++/toml.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>

#include "tesro.h"

namespace tesro_cli {
namespace {

// The keys are the spellings accepted for a group's 'type'. The map is sorted, so error messages
// list the names alphabetically, whatever the order here.
const std::map<std::string, int> kTokenTypes = {
    {"vowel", TESRO_TOKEN_VOWEL},
    {"consonant", TESRO_TOKEN_CONSONANT},
    {"dead_consonant", TESRO_TOKEN_DEAD_CONSONANT},
    {"symbol", TESRO_TOKEN_KIND_4},
    {"as_typed", TESRO_TOKEN_AS_TYPED},
    {"number", TESRO_TOKEN_KIND_6},
    {"punctuation", TESRO_TOKEN_KIND_7},
    {"other", TESRO_TOKEN_KIND_8},
    {"virama", TESRO_TOKEN_VIRAMA},
    {"non_joiner", TESRO_TOKEN_NON_JOINER},
    {"joiner", TESRO_TOKEN_JOINER},
};

const std::map<std::string, int> kMatchTypes = {
    {"exact", TESRO_MATCH_EXACT},
    {"possibility", TESRO_MATCH_POSSIBILITY},
};

const std::map<std::string, int> kAcceptConditions = {
    {"anywhere", TESRO_TOKEN_ACCEPT_ANYWHERE},
    {"start", TESRO_TOKEN_ACCEPT_AT_START},
    {"middle", TESRO_TOKEN_ACCEPT_IN_MIDDLE},
    {"end", TESRO_TOKEN_ACCEPT_AT_END},
};

// Builds the list of choices for error messages, such as "'exact', 'possibility'" for kMatchTypes.
std::string quoted_names(const std::map<std::string, int> &names) {
    std::string text;
    for (const auto &entry : names) {
        if (!text.empty()) text += ", ";
        text += "'" + entry.first + "'";
    }
    return text;
}

// The overload for keys matters for unknown keys: the error then points at the key itself and not
// at its value, which may start elsewhere.
int line_of(const toml::node &node) { return static_cast<int>(node.source().begin.line); }
int line_of(const toml::key &key) { return static_cast<int>(key.source().begin.line); }

// Settings a group passes down to its tokens.
struct TokenDefaults {
    // Stays 0 when the group's type is missing or wrong. An error has been recorded by then, so
    // tokens of type 0 made from such a group are dropped with the whole definition.
    int type = 0;
    int match_type = TESRO_MATCH_EXACT;
    int priority = 0;
    int accept_condition = TESRO_TOKEN_ACCEPT_ANYWHERE;
    // Optional, so that having no tag remains distinct from a tag that is an empty string.
    std::optional<std::string> tag;
};

// Walks the parsed document and collects every error with its line.
class DefinitionReader {
public:
    // Holds a reference to the caller's list, which must outlive the reader. The list must also be
    // empty at the start, since read() takes any entry in it as a failure.
    explicit DefinitionReader(std::vector<DefinitionError> &errors) : errors_(errors) {}

    // Fills one definition in passes. A broken part does not keep the later ones from being read,
    // so a single run reports as many mistakes as it can.
    std::optional<SchemeDefinition> read(const toml::table &document) {
        SchemeDefinition definition;
        check_keys(document, {"scheme", "settings", "group", "stemrule", "stem_exception"}, "");
        if (const toml::node *scheme = document.get("scheme")) {
            if (const toml::table *table = expect_table(*scheme, "scheme")) read_details(*table, definition);
        } else {
            add(1, "missing the [scheme] table");
        }
        if (const toml::node *settings = document.get("settings")) {
            if (const toml::table *table = expect_table(*settings, "settings")) read_settings(*table, definition);
        }
        for_each_table(document, "group", [&](const toml::table &group) { read_group(group, definition); });
        for_each_table(document, "stemrule", [&](const toml::table &rule) { read_stem_rule(rule, definition); });
        for_each_table(document, "stem_exception",
                       [&](const toml::table &exception) { read_stem_exception(exception, definition); });
        // The definition may be only partly filled, or hold rejected values, once an error exists.
        // The helpers rely on this test and store values without undoing them.
        if (!errors_.empty()) return std::nullopt;
        return definition;
    }

private:
    void add(int line, std::string message) { errors_.push_back({line, std::move(message)}); }

    // Reports keys outside the allowed list, which catches misspelled optional keys that would
    // otherwise silently take their defaults. An empty `where` stands for the top level and leaves
    // out the " in ..." part.
    void check_keys(const toml::table &table, std::initializer_list<const char *> allowed,
                    const std::string &where) {
        for (auto &&[key, node] : table) {
            bool known = false;
            for (const char *name : allowed) known = known || key.str() == name;
            if (!known)
                add(line_of(key), "unknown key '" + std::string(key.str()) + "'" +
                                      (where.empty() ? std::string() : " in " + where));
        }
    }

    // A null result means that the error is already recorded, so callers just skip the table.
    const toml::table *expect_table(const toml::node &node, const std::string &name) {
        if (const toml::table *table = node.as_table()) return table;
        add(line_of(node), "'" + name + "' must be a table");
        return nullptr;
    }

    // Calls `read` for every table of the array of tables named `name`.
    void for_each_table(const toml::table &document, const char *name,
                        const std::function<void(const toml::table &)> &read) {
        const toml::node *node = document.get(name);
        // A missing array is no error: groups and both kinds of stem tables are optional at this
        // level.
        if (!node) return;
        const toml::array *array = node->as_array();
        if (!array) {
            add(line_of(*node), std::string("'") + name + "' must be an array of tables ([[" + name + "]])");
            return;
        }
        // Entries are read in array order, which gives the tokens and rules their order in the
        // definition. An entry that is not a table is reported and the loop goes on with the next.
        for (const toml::node &element : *array) {
            if (const toml::table *table = element.as_table()) {
                read(*table);
            } else {
                add(line_of(element), std::string("each '") + name + "' entry must be a table");
            }
        }
    }

    // An empty result has two meanings: the key is absent, which is not reported here, or it has
    // the wrong type, which is. Callers that require the key call table.get() again to tell these
    // apart and so avoid reporting one mistake twice.
    std::optional<std::string> get_string(const toml::table &table, const char *key) {
        const toml::node *node = table.get(key);
        if (!node) return std::nullopt;
        if (const auto *value = node->as_string()) return value->get();
        add(line_of(*node), std::string("'") + key + "' must be a string");
        return std::nullopt;
    }

    std::optional<bool> get_bool(const toml::table &table, const char *key) {
        const toml::node *node = table.get(key);
        if (!node) return std::nullopt;
        if (const auto *value = node->as_boolean()) return value->get();
        add(line_of(*node), std::string("'") + key + "' must be true or false");
        return std::nullopt;
    }

    // Reads a string and maps it to its library constant. An absent key or a value that is not a
    // string ends at the first test, with any error already recorded by get_string.
    std::optional<int> get_name(const toml::table &table, const char *key,
                                const std::map<std::string, int> &names) {
        std::optional<std::string> text = get_string(table, key);
        if (!text) return std::nullopt;
        auto found = names.find(*text);
        if (found != names.end()) return found->second;
        // The node can be dereferenced without a test, because get_string has just returned text
        // from the same key.
        add(line_of(*table.get(key)),
            std::string("'") + key + "' must be one of " + quoted_names(names) + ", not '" + *text + "'");
        return std::nullopt;
    }

    std::optional<int> get_int(const toml::table &table, const char *key) {
        const toml::node *node = table.get(key);
        if (!node) return std::nullopt;
        const auto *value = node->as_integer();
        // TOML integers have 64 bits, so the range is tested before the narrowing cast: 3000000000
        // is reported instead of wrapping round. A float such as 2.0 is not an integer node and is
        // reported too.
        if (!value || value->get() < INT_MIN || value->get() > INT_MAX) {
            add(line_of(*node), std::string("'") + key + "' must be a whole number");
            return std::nullopt;
        }
        return static_cast<int>(value->get());
    }

    // Token texts must fit the fixed-width fields of a token record.
    void check_length(int line, const char *field, const std::string &text) {
        // The size is in bytes, not characters, and a Malayalam letter takes three bytes in UTF-8.
        // A text of exactly TESRO_SYMBOL_MAX bytes is already too long.
        if (text.size() >= TESRO_SYMBOL_MAX)
            add(line, std::string(field) + " '" + text + "' is too long: " + std::to_string(text.size()) +
                          " bytes, at most " + std::to_string(TESRO_SYMBOL_MAX - 1));
    }

    void read_details(const toml::table &table, SchemeDefinition &definition) {
        check_keys(table, {"identifier", "lang_code", "display_name", "author", "compiled_date", "stable"},
                   "[scheme]");
        // There are three outcomes: a string is stored and checked, a value of another type has
        // been reported by get_string, and only a key that is really absent reaches the "needs an
        // identifier" message.
        if (auto identifier = get_string(table, "identifier")) {
            definition.identifier = *identifier;
            if (!valid_identifier(*identifier))
                add(line_of(*table.get("identifier")),
                    "identifier '" + *identifier + "' must be letters, digits, '-', '_' or '.', "
                    "not starting with '.'");
        } else if (!table.get("identifier")) {
            add(line_of(table), "[scheme] needs an identifier");
        }
        // The key may be left out, but when given it must be exactly two bytes long: "ml" passes,
        // while "mal" and an empty string are reported. Only the length is tested, not whether the
        // code exists.
        if (auto lang_code = get_string(table, "lang_code")) {
            definition.lang_code = *lang_code;
            if (lang_code->size() != 2)
                add(line_of(*table.get("lang_code")),
                    "lang_code '" + *lang_code + "' must be a two-letter ISO 639-1 code");
        }
        // A value of the wrong type also ends up as the default here, but its error has been
        // recorded and keeps the definition from being returned.
        definition.display_name = get_string(table, "display_name").value_or("");
        definition.author = get_string(table, "author").value_or("");
        definition.compiled_date = get_string(table, "compiled_date").value_or("");
        definition.stable = get_bool(table, "stable").value_or(false);
    }

    // Accepts names like "ml-unicode" or "ml.v2" and refuses an empty name, a leading dot, spaces
    // and slashes. Session code builds file names as the identifier plus ".tsf", so a slash would
    // point into another directory.
    static bool valid_identifier(const std::string &identifier) {
        if (identifier.empty() || identifier[0] == '.') return false;
        // The loop variable is unsigned because std::isalnum is undefined for the negative values
        // that bytes above 127 have where char is signed.
        for (unsigned char c : identifier)
            if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.')) return false;
        return true;
    }

    void read_settings(const toml::table &table, SchemeDefinition &definition) {
        check_keys(table, {"auto_dead_consonants", "skip_duplicate_tokens"}, "[settings]");
        definition.auto_dead_consonants = get_bool(table, "auto_dead_consonants").value_or(false);
        // Unlike the other switches this one is on by default, so a file without a [settings]
        // table must agree with the initial value in SchemeDefinition, which is true as well.
        definition.skip_duplicate_tokens = get_bool(table, "skip_duplicate_tokens").value_or(true);
    }

    // Reads match, priority, accept and tag, starting from `inherited`.
    TokenDefaults read_token_settings(const toml::table &table, const TokenDefaults &inherited) {
        // Used twice: first for a group over the built-in defaults, then for each token over its
        // group. Only keys that are present replace a value, so in a group with priority 2 a token
        // that sets just accept = "end" keeps priority 2. The type is copied along untouched.
        TokenDefaults settings = inherited;
        if (auto match = get_name(table, "match", kMatchTypes)) settings.match_type = *match;
        if (auto priority = get_int(table, "priority")) settings.priority = *priority;
        if (auto accept = get_name(table, "accept", kAcceptConditions)) settings.accept_condition = *accept;
        // An empty string counts as given, so a token can replace its group's tag with an empty
        // one.
        if (auto tag = get_string(table, "tag")) settings.tag = *tag;
        return settings;
    }

    // Settles the group's defaults first and then reads its tokens with them, whatever the order
    // of the keys in the file.
    void read_group(const toml::table &group, SchemeDefinition &definition) {
        check_keys(group, {"type", "tokens", "match", "priority", "accept", "tag"}, "a group");
        TokenDefaults defaults;
        // A missing type is reported here and a wrong one by get_name. Neither returns, so errors
        // in the group's tokens still come out in the same run.
        if (!group.get("type")) {
            add(line_of(group), "group needs a type (one of " + quoted_names(kTokenTypes) + ")");
        } else if (auto type = get_name(group, "type", kTokenTypes)) {
            defaults.type = *type;
        }
        defaults = read_token_settings(group, defaults);
        const toml::node *tokens = group.get("tokens");
        if (!tokens) {
            add(line_of(group), "group needs tokens");
            return;
        }
        const toml::array *array = tokens->as_array();
        if (!array) {
            add(line_of(*tokens), "'tokens' must be an array of tables");
            return;
        }
        for (const toml::node &element : *array) {
            if (const toml::table *token = element.as_table()) {
                read_token(*token, defaults, definition);
            } else {
                add(line_of(element), "each token must be a table like { pattern = \"a\", value1 = \"...\" }");
            }
        }
    }

    // Builds one token without a pattern, checks the fields its patterns share, and then stores a
    // copy for each pattern. A 'type' key is refused here, since the type comes from the group
    // alone.
    void read_token(const toml::table &table, const TokenDefaults &defaults, SchemeDefinition &definition) {
        check_keys(table, {"pattern", "value1", "value2", "value3", "tag", "match", "priority", "accept"},
                   "a token");
        int line = line_of(table);
        TokenDefaults settings = read_token_settings(table, defaults);
        TokenDefinition token;
        token.type = settings.type;
        token.match_type = settings.match_type;
        token.priority = settings.priority;
        token.accept_condition = settings.accept_condition;
        token.tag = settings.tag;
        token.value2 = get_string(table, "value2");
        token.value3 = get_string(table, "value3");

        // Joiner tokens get their value from the library, so it may be left out.
        bool value_forced = settings.type == TESRO_TOKEN_NON_JOINER || settings.type == TESRO_TOKEN_JOINER;
        if (auto value1 = get_string(table, "value1")) {
            token.value1 = *value1;
        } else if (!table.get("value1") && !value_forced) {
            add(line, "token needs value1");
        }
        check_length(line, "value1", token.value1);
        if (token.value2) check_length(line, "value2", *token.value2);
        if (token.value3) check_length(line, "value3", *token.value3);
        if (token.tag) check_length(line, "tag", *token.tag);

        // A token with pattern = ["a", "A"] becomes two definitions that differ only in pattern
        // and line. The shared fields were checked before the loop, so a value that is too long is
        // reported once and not once for each pattern.
        for (const auto &[pattern, pattern_line] : read_patterns(table, line)) {
            TokenDefinition copy = token;
            copy.pattern = pattern;
            copy.line = pattern_line;
            check_length(pattern_line, "pattern", pattern);
            if (pattern.empty()) add(pattern_line, "pattern must not be empty");
            // Stored even when a check above failed; the error keeps the definition from reaching
            // the caller.
            definition.tokens.push_back(std::move(copy));
        }
    }

    // The patterns of a token with the line of each: one string, or an array
    // of strings (one token per pattern).
    std::vector<std::pair<std::string, int>> read_patterns(const toml::table &table, int line) {
        std::vector<std::pair<std::string, int>> patterns;
        const toml::node *node = table.get("pattern");
        if (!node) {
            add(line, "token needs a pattern");
        } else if (const auto *text = node->as_string()) {
            // A single string takes the line of its token.
            patterns.emplace_back(text->get(), line);
        } else if (const toml::array *array = node->as_array()) {
            if (array->empty()) add(line_of(*node), "pattern list must not be empty");
            for (const toml::node &element : *array) {
                if (const auto *item = element.as_string()) {
                    // Patterns in an array keep their own lines, so in a list spread over several
                    // lines an error names the exact one.
                    patterns.emplace_back(item->get(), line_of(element));
                } else {
                    add(line_of(element), "each pattern must be a string");
                }
            }
        } else {
            add(line_of(*node), "'pattern' must be a string or an array of strings");
        }
        return patterns;
    }

    // Both endings must be present as strings, but an empty one is allowed, so old = "x" with new
    // = "" is a valid rule that leaves nothing in place of the ending.
    void read_stem_rule(const toml::table &table, SchemeDefinition &definition) {
        check_keys(table, {"old", "new"}, "a stem rule");
        StemRuleDefinition rule;
        rule.line = line_of(table);
        auto old_ending = get_string(table, "old");
        auto new_ending = get_string(table, "new");
        if (!table.get("old")) add(rule.line, "stem rule needs 'old'");
        if (!table.get("new")) add(rule.line, "stem rule needs 'new'");
        // Also reached when a key has the wrong type, which get_string has reported; a rule with
        // one half missing is not stored.
        if (!old_ending || !new_ending) return;
        rule.old_ending = *old_ending;
        rule.new_ending = *new_ending;
        definition.stem_rules.push_back(std::move(rule));
    }

    void read_stem_exception(const toml::table &table, SchemeDefinition &definition) {
        check_keys(table, {"stem", "exception"}, "a stem exception");
        StemExceptionDefinition exception;
        exception.line = line_of(table);
        auto stem = get_string(table, "stem");
        auto text = get_string(table, "exception");
        // Unlike the endings of a stem rule, both texts must be non-empty. A value of the wrong
        // type fails neither part of this test, since get_string has already reported it.
        if (!table.get("stem") || (stem && stem->empty())) add(exception.line, "stem exception needs a non-empty 'stem'");
        if (!table.get("exception") || (text && text->empty()))
            add(exception.line, "stem exception needs a non-empty 'exception'");
        // The presence tests come first because || stops at the first true operand, which keeps
        // the dereferences from touching an empty optional.
        if (!stem || !text || stem->empty() || text->empty()) return;
        exception.stem = *stem;
        exception.exception = *text;
        definition.stem_exceptions.push_back(std::move(exception));
    }

    std::vector<DefinitionError> &errors_;
};

}  // namespace

// Returns 0 for an unknown name and records no error, unlike get_name, so the caller must test for
// it.
int token_type_from_name(const std::string &name) {
    auto found = kTokenTypes.find(name);
    return found == kTokenTypes.end() ? 0 : found->second;
}

std::optional<SchemeDefinition> read_scheme_definition(const std::string &path,
                                                       std::vector<DefinitionError> &errors) {
    std::ifstream probe(path);
    if (!probe) {
        errors.push_back({0, std::string("cannot read the file: ") + std::strerror(errno)});
        return std::nullopt;
    }
    probe.close();
    toml::table document;
    try {
        document = toml::parse_file(path);
    } catch (const toml::parse_error &error) {
        // A syntax error leaves no tree to walk, so it is the one entry added in that case,
        // whereas mistakes in a well-formed file are collected together.
        errors.push_back({static_cast<int>(error.source().begin.line), std::string(error.description())});
        return std::nullopt;
    }
    return DefinitionReader(errors).read(document);
}

}  // namespace tesro_cli
