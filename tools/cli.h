// The command line of the tesro tool: options, commands, errors and output
// helpers shared by every command.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tesro_cli {

// Exit statuses of the tool.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The bundled scheme that commands use when none is chosen.
constexpr const char *kDefaultSchemeId = "ml-unicode";

// Thrown for a malformed command line; main prints it and exits with 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string &message) : std::runtime_error(message) {}
};

// Thrown when a command cannot do its work; main prints it and exits with 1.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string &message) : std::runtime_error(message) {}
};

// Options a command may accept besides the common ones, as bits.
enum OptionBit : unsigned {
    kOptionOutput = 1u << 0,   // -o / --output PATH
    kOptionFull = 1u << 1,     // --full
    kOptionPerFile = 1u << 2,  // --per-file N
    kOptionMisses = 1u << 3,   // --misses
    kOptionLimit = 1u << 4,    // --limit N
};

enum class SchemeSource { Default, Identifier, File };
enum class LearningsSource { Default, Path, None };
enum class LexiconSource { Default, Path, None };

struct Options {
    SchemeSource scheme_source = SchemeSource::Default;
    std::string scheme;  // identifier or path, by scheme_source
    std::string scheme_dir;  // --scheme-dir: where schemes are found by identifier
    LearningsSource learnings_source = LearningsSource::Default;
    std::string learnings_path;
    LexiconSource lexicon_source = LexiconSource::Default;  // --lexicon, --no-lexicon
    std::string lexicon_path;
    bool json = false;
    bool verbose = false;
    std::string output;  // compile -o
    bool full = false;   // export --full
    int per_file = 0;    // export --per-file; 0 = the command's default
    bool misses = false; // eval, roundtrip --misses
    int limit = 0;       // eval, roundtrip --limit; 0 = no limit
    unsigned given = 0;  // OptionBit of every command option that was given
};

struct Invocation {
    std::string command;
    std::vector<std::string> arguments;
    Options options;
};

// How a command uses the suggestions file.
enum class LearningsUse {
    Unused,     // never opened
    IfPresent,  // opened when it exists; never created
    Wanted,     // opened and created on first use; --no-learnings allowed
    Required,   // opened and created on first use; --no-learnings is refused
};

using CommandFunction = int (*)(const Invocation &);

struct Command {
    const char *name;
    const char *synopsis;  // arguments after the command name
    const char *summary;   // one line for the overview
    const char *details;   // further help text, may be empty
    int min_arguments;
    int max_arguments;  // -1: no limit
    unsigned options;   // OptionBit set
    LearningsUse learnings;
    CommandFunction run;
};

const std::vector<Command> &all_commands();
const Command *find_command(std::string_view name);

// Parses argv (without the program name). --help, --version and `help` are
// turned into the `help` and `version` commands.
Invocation parse_command_line(int argc, char **argv);

// Output helpers. Text is always written as data, never as a format.
void write_out(std::string_view text);
void write_line(std::string_view text);
void write_error_line(std::string_view text);
// "tesro: " + message on standard error.
void report_error(std::string_view message);
// A library message without the line ends some of them carry.
std::string trim_message(const char *message);

// JSON text of a string value, quotes included.
std::string json_string(std::string_view text);

// Help output.
void print_overview(bool to_stderr);
void print_command_help(const Command &command);

// Command entry points (one file per family).
int run_help(const Invocation &invocation);
int run_version(const Invocation &invocation);
int run_compile(const Invocation &invocation);
int run_translit(const Invocation &invocation);
int run_reverse(const Invocation &invocation);
int run_learn(const Invocation &invocation);
int run_train(const Invocation &invocation);
int run_forget(const Invocation &invocation);
int run_known(const Invocation &invocation);
int run_compact(const Invocation &invocation);
int run_schemes(const Invocation &invocation);
int run_learn_file(const Invocation &invocation);
int run_train_file(const Invocation &invocation);
int run_import(const Invocation &invocation);
int run_export(const Invocation &invocation);
int run_type(const Invocation &invocation);
int run_eval(const Invocation &invocation);
int run_roundtrip(const Invocation &invocation);
int run_lexicon(const Invocation &invocation);
extern const Command kLexiconCommand;

}  // namespace tesro_cli
