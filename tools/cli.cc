/*
 * Turns the command line into a checked Invocation and supplies the output, JSON and help helpers
 * that commands share. The table kCommands drives the rest: find_command looks names up in it,
 * check_arguments takes each command's limits from it, and the help text is printed from it.
 * parse_command_line sorts arguments into options and plain words, picks the command, applies
 * --help and --version, and checks the result last, once the whole line is known. A bad command
 * line is signalled by throwing UsageError, so an Invocation that is returned has passed these
 * checks.
 */
#include "cli.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesro_cli {

namespace {

// Printed by both print_overview and print_command_help. It is plain text with no tie to the
// parser: parse_option decides what is accepted, so an option added or renamed there has to be
// changed here by hand.
const char kCommonOptionsHelp[] =
    "Common options:\n"
    "  --scheme ID          use the installed scheme ID (default: ml-unicode)\n"
    "  --scheme-file PATH   use the scheme file PATH\n"
    "  --scheme-dir DIR     find schemes by ID in DIR (also for 'schemes')\n"
    "  --learnings PATH     use PATH as the suggestions file\n"
    "                       (default: $XDG_DATA_HOME/tesro/ID.learnings)\n"
    "  --no-learnings       use the scheme alone\n"
    "  --lexicon PATH       use the lexicon file PATH (default: the one beside the scheme)\n"
    "  --no-lexicon         use no lexicon\n"
    "  --json               machine-readable output\n"
    "  -v, --verbose        show the library's log messages on standard error\n";

// Entries are positional: name, synopsis, summary, details, least and most arguments (-1 for no
// upper limit), mask of command-specific options, use of the suggestions file, handler. Table
// order is the order in the help listing. Help adds a full stop after the summary but nothing
// after the details, so details carry their own final newline; an empty string leaves them out.
// kLexiconCommand is copied in as the vector is constructed, so it must have its value by then.
const std::vector<Command> kCommands = {
    {"translit", "WORD...", "print the ranked candidates for each Latin word",
     "With one word, prints one candidate per line, best first. With several\n"
     "words, every line is WORD<TAB>CANDIDATE.\n"
     "Example: tesro translit kadal\n",
     1, -1, 0, LearningsUse::IfPresent, run_translit},
    {"reverse", "TEXT...", "print the Latin text that types each script text",
     "Prints one line per argument.\n"
     "Example: tesro reverse കടൽ\n",
     1, -1, 0, LearningsUse::Unused, run_reverse},
    {"learn", "WORD...", "learn words written in the script",
     "Every word is learned with its patterns, prefixes and stems.\n"
     "Example: tesro learn കടൽ മല\n",
     1, -1, 0, LearningsUse::Required, run_learn},
    {"learn-file", "FILE", "learn a corpus: one word per line, optionally with a count",
     "A line is WORD or WORD COUNT; the count is the confidence of a new word.\n"
     "Shows progress on a terminal and prints a summary.\n"
     "Example: tesro learn-file words.txt\n",
     1, 1, 0, LearningsUse::Required, run_learn_file},
    {"train", "PATTERN WORD", "teach that the Latin PATTERN means WORD",
     "Example: tesro train kdl കടൽ\n",
     2, 2, 0, LearningsUse::Required, run_train},
    {"train-file", "FILE", "teach many pairs: lines PATTERN<TAB>WORD",
     "Every line is trained as by 'train'; empty lines and lines starting with #\n"
     "are skipped. A line that cannot be trained is counted as failed (listed\n"
     "with --verbose) and the others are still trained. Shows progress on a\n"
     "terminal and prints a summary.\n"
     "Example: tesro train-file pairs.tsv\n",
     1, 1, 0, LearningsUse::Required, run_train_file},
    {"forget", "WORD...", "delete learned words and their patterns",
     "A word that was never learned is an error.\n"
     "Example: tesro forget കടൽ\n",
     1, -1, 0, LearningsUse::Required, run_forget},
    {"known", "WORD", "tell whether WORD was learned (exit status 0 if so, 1 if not)",
     "Example: tesro known കടൽ && echo yes\n",
     1, 1, 0, LearningsUse::Required, run_known},
    {"compact", "", "rebuild the suggestions file to reclaim space",
     "Example: tesro compact\n",
     0, 0, 0, LearningsUse::Required, run_compact},
    {"export", "DIR [--full] [--per-file N]", "write what was learned into DIR",
     "Without --full: text files DIR/0.txt, DIR/1.txt, ... with lines WORD COUNT\n"
     "holding every learned word (tesro import reads them back).\n"
     "With --full: JSON files DIR/0.words.txt, ... with every stored word and all\n"
     "its patterns. --per-file N puts at most N words in a file (default 100000;\n"
     "at most 122880 with --full). DIR is created when missing.\n"
     "Example: tesro export backup\n",
     1, 1, kOptionFull | kOptionPerFile, LearningsUse::Required, run_export},
    {"import", "FILE...", "learn text exports (from tesro export) back",
     "Example: tesro import backup/*.txt\n",
     1, -1, 0, LearningsUse::Required, run_import},
    {"type", "", "type interactively, like an input method, in the terminal",
     "Latin letters build a word and show its candidates. 1-9 picks a candidate,\n"
     "Space picks the first one (and types a space); the picked word is learned\n"
     "for what you typed, so it ranks first next time. Enter keeps the Latin as\n"
     "typed (or ends the line), Backspace edits, Escape cancels the word,\n"
     "Ctrl-D or Ctrl-C quits. When standard output is not a terminal, the text\n"
     "typed is written to it at the end.\n",
     0, 0, 0, LearningsUse::Wanted, run_type},
    {"compile", "SCHEME.toml [-o OUT.tsf]", "compile a scheme definition into a scheme file",
     "Without -o the output is IDENTIFIER.tsf in the current directory. The\n"
     "output appears only when compilation succeeds. The format is described in\n"
     "docs/scheme-format.md.\n"
     "Example: tesro compile schemes/ml.toml -o ml-unicode.tsf\n",
     1, 1, kOptionOutput, LearningsUse::Unused, run_compile},
    {"schemes", "", "list the installed schemes with their details",
     "Prints one line per scheme: ID, name, language, stable or unstable,\n"
     "compile date, author and file, separated by tabs.\n",
     0, 0, 0, LearningsUse::Unused, run_schemes},
    {"eval", "FILE.tsv [--misses] [--limit N]",
     "measure how often the expected word is among the candidates",
     "Reads lines <TAB>LATIN<TAB>WORD (lines starting with # are comments),\n"
     "transliterates every LATIN and reports the number of pairs, top-1 (WORD is\n"
     "the first candidate), top-5 (WORD is among the first five) and the share of\n"
     "WORDs the suggestions file has not learned. Both sides are compared in\n"
     "Unicode NFC with atomic chillu letters and without a non-joiner at either\n"
     "end. --misses lists every pair whose WORD is not the first candidate:\n"
     "LATIN, WORD, its rank or -, learned or unlearned, and the first five\n"
     "candidates. --limit N reads only the first N pairs.\n"
     "Example: tesro eval pairs.tsv --misses\n",
     1, 1, kOptionMisses | kOptionLimit, LearningsUse::IfPresent, run_eval},
    {"roundtrip", "FILE [--misses] [--limit N]",
     "check that the reverse of every word types the word back",
     "FILE holds one word per line (a count after it is ignored). Each word is\n"
     "reversed into Latin, and that Latin is transliterated by the scheme alone;\n"
     "the word round-trips when it comes back as the default word (compared as\n"
     "'eval' compares). Reports the number of words and the share that\n"
     "round-trips; --misses lists the others: WORD, its Latin, what came back.\n"
     "--limit N reads only the first N words. No suggestions file is used.\n"
     "Example: tesro roundtrip words.txt --limit 2000\n",
     1, 1, kOptionMisses | kOptionLimit, LearningsUse::Unused, run_roundtrip},
    kLexiconCommand,
    {"help", "[COMMAND]", "show help for tesro or for one command", "",
     0, 1, 0, LearningsUse::Unused, run_help},
    {"version", "", "print the version (also: tesro --version)", "",
     0, 0, 0, LearningsUse::Unused, run_version},
};

// Matches one option that needs a value, written as two arguments or joined by '='. On a match it
// fills `value` and returns true; otherwise `value` and `index` stay untouched, which lets
// parse_option try one name after another. With name "--limit", both "--limit 20" and "--limit=20"
// give "20".
bool take_value(int argc, char **argv, int &index, std::string_view name,
                std::string_view argument, std::string &value) {
    if (argument == name) {
        if (index + 1 >= argc) throw UsageError("option '" + std::string(name) + "' needs a value");
        // Advancing the caller's index consumes the value, so the loop in parse_command_line
        // doesn't see it again as a word. The value is taken even when it starts with a dash.
        value = argv[++index];
        return true;
    }
    // The '=' must follow the name directly, so "--scheme-file=x" does not match "--scheme": the
    // next character there is '-'. The order in which parse_option tries names that share a
    // beginning therefore doesn't matter. "--limit=" matches with an empty value, which is left
    // for the caller to judge.
    if (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
        argument[name.size()] == '=') {
        value = std::string(argument.substr(name.size() + 1));
        return true;
    }
    return false;
}

int parse_count(const std::string &option, const std::string &text) {
    // strtol sets errno on overflow but doesn't clear it on success, so a value left from an
    // earlier call would reject a good number.
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // `end` stops at the first character that is not part of the number, so "12x" is refused, and
    // so is "x", where nothing was converted. The INT_MAX test keeps the cast below from changing
    // the value where long is wider than int.
    if (text.empty() || *end != '\0' || errno != 0 || value <= 0 || value > INT_MAX)
        throw UsageError("option '" + option + "' needs a positive whole number, not '" + text + "'");
    return static_cast<int>(value);
}

// Records where the scheme comes from. Default means that neither option has been seen yet;
// repeating the same option is allowed and the last value wins, while mixing the two throws in
// either order. `name` serves only the error message.
void set_scheme(Options &options, SchemeSource source, const std::string &value, const char *name) {
    if (options.scheme_source != SchemeSource::Default && options.scheme_source != source)
        throw UsageError("--scheme and --scheme-file exclude each other");
    if (value.empty()) throw UsageError(std::string(name) + " needs a value");
    options.scheme_source = source;
    options.scheme = value;
}

// --lexicon PATH, or --no-lexicon when `path` is empty.
void set_lexicon(Options &options, const std::string &path) {
    // The path alone carries the choice: an empty one selects None and also clears any stored
    // path. As with the scheme, the same choice may be repeated, and the last path replaces the
    // earlier one.
    LexiconSource source = path.empty() ? LexiconSource::None : LexiconSource::Path;
    if (options.lexicon_source != LexiconSource::Default && options.lexicon_source != source)
        throw UsageError("--lexicon and --no-lexicon exclude each other");
    options.lexicon_source = source;
    options.lexicon_path = path;
}

// Handles one option; returns false when the argument is not an option.
bool parse_option(int argc, char **argv, int &index, Options &options, bool &help, bool &version) {
    std::string_view argument = argv[index];
    std::string value;
    // A lone "-" counts as a word, not an option. Anything longer that starts with a dash must
    // match a branch below or it throws, so a word such as "-x" has to come after "--".
    if (argument.size() < 2 || argument[0] != '-') return false;
    if (argument == "--help" || argument == "-h") {
        help = true;
    } else if (argument == "--version") {
        version = true;
    } else if (argument == "--json") {
        options.json = true;
    } else if (argument == "--verbose" || argument == "-v") {
        options.verbose = true;
    } else if (argument == "--no-learnings") {
        // Each of the two learnings branches checks for the source set by the other, so the
        // conflict is found whichever option comes first.
        if (options.learnings_source == LearningsSource::Path)
            throw UsageError("--learnings and --no-learnings exclude each other");
        options.learnings_source = LearningsSource::None;
    } else if (take_value(argc, argv, index, "--learnings", argument, value)) {
        if (options.learnings_source == LearningsSource::None)
            throw UsageError("--learnings and --no-learnings exclude each other");
        if (value.empty()) throw UsageError("--learnings needs a path");
        options.learnings_source = LearningsSource::Path;
        options.learnings_path = value;
    } else if (argument == "--no-lexicon" || take_value(argc, argv, index, "--lexicon", argument, value)) {
        // For --no-lexicon the || skips take_value, and the earlier calls that failed to match
        // left `value` empty. That empty string is what tells set_lexicon to use no lexicon.
        set_lexicon(options, value);
    } else if (take_value(argc, argv, index, "--scheme-file", argument, value)) {
        set_scheme(options, SchemeSource::File, value, "--scheme-file");
    } else if (take_value(argc, argv, index, "--scheme-dir", argument, value)) {
        if (value.empty()) throw UsageError("--scheme-dir needs a directory");
        options.scheme_dir = value;
    } else if (take_value(argc, argv, index, "--scheme", argument, value)) {
        set_scheme(options, SchemeSource::Identifier, value, "--scheme");
    } else if (take_value(argc, argv, index, "--output", argument, value) ||
               take_value(argc, argv, index, "-o", argument, value)) {
        if (value.empty()) throw UsageError("-o needs a path");
        options.output = value;
        // Bits in `given` are set just for options that belong to particular commands, so
        // check_arguments can refuse them elsewhere. Common options such as --json set no bit and
        // pass for every command.
        options.given |= kOptionOutput;
    } else if (argument == "--full") {
        options.full = true;
        options.given |= kOptionFull;
    } else if (take_value(argc, argv, index, "--per-file", argument, value)) {
        // parse_count returns at least 1, which lets run_export read a per_file that is not
        // positive as "not given" and use its default.
        options.per_file = parse_count("--per-file", value);
        options.given |= kOptionPerFile;
    } else if (argument == "--misses") {
        options.misses = true;
        options.given |= kOptionMisses;
    } else if (take_value(argc, argv, index, "--limit", argument, value)) {
        options.limit = parse_count("--limit", value);
        options.given |= kOptionLimit;
    } else {
        throw UsageError("unknown option '" + std::string(argument) + "'");
    }
    return true;
}

// Gives the spelling shown when check_arguments refuses an option. A new kOption bit needs a case
// here, or the message names it "?".
const char *option_name(unsigned bit) {
    switch (bit) {
    case kOptionOutput: return "-o";
    case kOptionFull: return "--full";
    case kOptionPerFile: return "--per-file";
    case kOptionMisses: return "--misses";
    case kOptionLimit: return "--limit";
    }
    return "?";
}

// Applies the limits in the command's table entry to the finished invocation. The command name
// must already be known, because the pointer from find_command is used without a null test;
// parse_command_line makes sure of that.
void check_arguments(const Invocation &invocation) {
    const Command *command = find_command(invocation.command);
    // Leaves the bits that were given but are not in the command's mask. For "export d --limit 5"
    // the mask holds --full and --per-file, so the --limit bit remains and is reported. With
    // several refused options, the one with the lowest bit is named.
    unsigned refused = invocation.options.given & ~command->options;
    for (unsigned bit = 1; refused != 0; bit <<= 1) {
        if (refused & bit)
            throw UsageError(std::string("option '") + option_name(bit) + "' does not apply to '" +
                             command->name + "'");
        refused &= ~bit;
    }
    int count = static_cast<int>(invocation.arguments.size());
    if (count < command->min_arguments)
        throw UsageError(std::string("'") + command->name + "' needs " +
                         (command->synopsis[0] ? command->synopsis : "no arguments"));
    if (command->max_arguments >= 0 && count > command->max_arguments)
        throw UsageError(std::string("too many arguments for '") + command->name + "'");
    // Tested here rather than in parse_option because the two options fill different fields and
    // may come in either order.
    if (!invocation.options.scheme_dir.empty() && invocation.options.scheme_source == SchemeSource::File)
        throw UsageError("--scheme-dir and --scheme-file exclude each other");
    // Only Required commands refuse --no-learnings; those marked IfPresent, Wanted or Unused
    // accept it.
    if (command->learnings == LearningsUse::Required &&
        invocation.options.learnings_source == LearningsSource::None)
        throw UsageError(std::string("'") + command->name + "' needs a suggestions file; drop --no-learnings");
}

}  // namespace

const std::vector<Command> &all_commands() { return kCommands; }

// Compares the whole name exactly; an unknown name gives null. The pointer refers into the
// constant table, so it stays valid after the call and must not be freed.
const Command *find_command(std::string_view name) {
    for (const Command &command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

// Expects argv without the program name, since index 0 is already read as an option or a word.
// Options may stand before or after the command.
Invocation parse_command_line(int argc, char **argv) {
    Invocation invocation;
    bool help = false;
    bool version = false;
    bool options_ended = false;
    std::vector<std::string> words;
    for (int index = 0; index < argc; ++index) {
        std::string_view argument = argv[index];
        // The first "--" is dropped and everything after it is a word, even a second "--". Testing
        // options_ended before calling parse_option keeps later words with a dash from being read
        // as options.
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (options_ended ||
                   !parse_option(argc, argv, index, invocation.options, help, version)) {
            words.emplace_back(argument);
        }
    }
    if (!words.empty()) {
        // The first word is the command and the rest are its arguments. An unknown command throws
        // here, before --help is looked at, so "tesro nosuch --help" is a usage error.
        invocation.command = words.front();
        invocation.arguments.assign(words.begin() + 1, words.end());
        if (!find_command(invocation.command))
            throw UsageError("unknown command '" + invocation.command + "'");
    }
    if (help) {
        // "tesro CMD --help" is "tesro help CMD".
        if (!invocation.command.empty() && invocation.command != "help")
            invocation.arguments = {invocation.command};
        invocation.command = "help";
        // The help entry accepts no command-specific options, so without this reset "tesro export
        // --full --help" would be refused by check_arguments instead of showing the help for
        // export.
        invocation.options.given = 0;
    } else if (version && invocation.command.empty()) {
        invocation.command = "version";
    } else if (invocation.command.empty()) {
        throw UsageError("no command given");
    }
    // Runs after the rewriting above, so the limits tested are those of the command that will run:
    // for "learn --help" that is help with one argument, and learn's own need for a word no longer
    // counts.
    check_arguments(invocation);
    return invocation;
}

// Writes by length, since a string_view need not end in a zero byte.
void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_line(std::string_view text) {
    write_out(text);
    std::fputc('\n', stdout);
}

void write_error_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

void report_error(std::string_view message) {
    std::fputs("tesro: ", stderr);
    write_error_line(message);
}

// Treats null as an empty message and strips line ends and spaces from the end only, so the text
// can be placed inside a one-line report.
std::string trim_message(const char *message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Returns the text with its surrounding quotes, ready to be joined into a JSON line. Bytes from
// 0x80 up are copied unchanged, so the output is valid UTF-8 only if the input is.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    // The unsigned type matters: where char is signed, the bytes of a non-ASCII letter would be
    // negative, fall below 0x20 and be escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void print_overview(bool to_stderr) {
    std::FILE *stream = to_stderr ? stderr : stdout;
    std::fputs("Usage: tesro [OPTIONS] COMMAND [ARGUMENTS]\n\n"
               "Phonetic typing for Indic scripts: Latin input to candidate words.\n\n"
               "Commands:\n",
               stream);
    // Names are padded to 11 columns; a longer one would push its summary out of line.
    for (const Command &command : kCommands)
        std::fprintf(stream, "  %-11s %s\n", command.name, command.summary);
    std::fputs("\n", stream);
    std::fputs(kCommonOptionsHelp, stream);
    std::fputs("\nRun 'tesro help COMMAND' for more about a command.\n"
               "Exit status: 0 success, 1 failure, 2 usage error.\n",
               stream);
}

void print_command_help(const Command &command) {
    std::printf("Usage: tesro %s%s%s\n\n%s.\n", command.name, command.synopsis[0] ? " " : "",
                command.synopsis, command.summary);
    if (command.details[0]) std::printf("\n%s", command.details);
    // Commands that don't use the suggestions file skip the common options, as compile and schemes
    // do. reverse is marked Unused too but is let through by name, so renaming it in the table
    // means changing this test.
    if (command.learnings != LearningsUse::Unused || std::strcmp(command.name, "reverse") == 0) {
        std::printf("\n%s", kCommonOptionsHelp);
    }
}

// Serves both "tesro help CMD" and "tesro CMD --help", which parse_command_line turns into the
// same invocation. The lookup can still fail here, because in the first form CMD is an ordinary
// argument that nothing has checked yet.
int run_help(const Invocation &invocation) {
    if (invocation.arguments.empty()) {
        print_overview(false);
        return kExitSuccess;
    }
    const Command *command = find_command(invocation.arguments.front());
    if (!command) throw UsageError("unknown command '" + invocation.arguments.front() + "'");
    print_command_help(*command);
    return kExitSuccess;
}

}  // namespace tesro_cli
