// tesro compile: builds a scheme file from a definition through the library,
// the way a host tool builds one: a handle on a new file, the details, the
// tokens in one buffered transaction, the stem rules and exceptions, and one
// flush. The file is built under a temporary name next to the output and
// renamed only when everything succeeded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cli.h"
#include "scheme_definition.h"
#include "session.h"

namespace tesro_cli {
namespace {

// The temporary file being built, for the signal handler: a fixed buffer,
// because the handler may only make async-signal-safe calls.
char g_temporary_path[PATH_MAX + 16];
volatile sig_atomic_t g_temporary_active = 0;

void remove_temporary_files(const char *path) {
    // SQLite may leave a rollback journal beside the database.
    static const char *const kSuffixes[] = {"", "-journal", "-wal", "-shm"};
    char name[sizeof g_temporary_path + 16];
    for (const char *suffix : kSuffixes) {
        size_t length = std::strlen(path);
        std::memcpy(name, path, length);
        std::strcpy(name + length, suffix);
        unlink(name);
    }
}

extern "C" void remove_temporary_and_die(int signal_number) {
    if (g_temporary_active) remove_temporary_files(g_temporary_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Owns the temporary output: removes it unless it was committed.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const std::string &output) : output_(output) {
        std::string pattern = output + ".XXXXXX";
        if (pattern.size() >= sizeof g_temporary_path)
            throw CommandError("the output path '" + output + "' is too long");
        std::strcpy(g_temporary_path, pattern.c_str());
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, remove_temporary_and_die);
        int descriptor = mkstemp(g_temporary_path);
        if (descriptor < 0)
            throw CommandError("cannot create '" + output + "': " + std::strerror(errno));
        g_temporary_active = 1;
        path_ = g_temporary_path;
        // mkstemp makes the file private; a scheme file is for everyone to read.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
        close(descriptor);
    }
    ~TemporaryOutput() {
        if (g_temporary_active) remove_temporary_files(path_.c_str());
        g_temporary_active = 0;
    }
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;

    const std::string &path() const { return path_; }

    void commit() {
        if (std::rename(path_.c_str(), output_.c_str()) != 0)
            throw CommandError("cannot write '" + output_ + "': " + std::strerror(errno));
        g_temporary_active = 0;
    }

private:
    std::string output_;
    std::string path_;
};

// What the log callback needs to place the library's messages: it has no
// user-data pointer, so this lives for the duration of one compile.
struct CompileLog {
    std::string definition_path;
    int token_line = 0;  // non-zero while a token is being created
    bool verbose = false;
    int warnings = 0;
};
CompileLog *g_compile_log = nullptr;

void compile_log_callback(const char *message) {
    if (!g_compile_log) return;
    std::string text = trim_message(message);
    if (g_compile_log->token_line > 0) {
        // While a token is made, the library only speaks up about duplicates.
        ++g_compile_log->warnings;
        write_error_line(g_compile_log->definition_path + ":" + std::to_string(g_compile_log->token_line) +
                         ": warning: " + text);
    } else if (g_compile_log->verbose) {
        report_error(text);
    }
}

std::string located(const std::string &path, int line, const std::string &message) {
    return line > 0 ? path + ":" + std::to_string(line) + ": " + message : path + ": " + message;
}

// A failure at a place in the definition, printed as "FILE:LINE: message".
class LocatedError : public CommandError {
public:
    LocatedError(const std::string &path, int line, const std::string &message)
        : CommandError(located(path, line, message)) {}
};

// The date stamped into a scheme compiled without one; SOURCE_DATE_EPOCH
// keeps builds reproducible.
std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
        gmtime_r(&now, &parts);
    } else {
        localtime_r(&now, &parts);
    }
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

const char *optional_text(const std::optional<std::string> &text) { return text ? text->c_str() : nullptr; }

class SchemeCompiler {
public:
    SchemeCompiler(const std::string &definition_path, const SchemeDefinition &definition, tesro_handle *handle)
        : path_(definition_path), definition_(definition), handle_(handle) {}

    void run() {
        configure();
        set_details();
        for (const TokenDefinition &token : definition_.tokens) create_token(token);
        for (const StemRuleDefinition &rule : definition_.stem_rules) {
            if (tesro_create_stemrule(handle_, rule.old_ending.c_str(), rule.new_ending.c_str()) != TESRO_SUCCESS)
                fail(rule.line, "cannot add the stem rule: ");
        }
        for (const StemExceptionDefinition &exception : definition_.stem_exceptions) {
            if (tesro_create_stem_exception(handle_, exception.stem.c_str(), exception.exception.c_str()) !=
                TESRO_SUCCESS)
                fail(exception.line, "cannot add the stem exception: ");
        }
        if (tesro_flush_buffer(handle_) != TESRO_SUCCESS) fail(0, "cannot write the scheme file: ");
    }

private:
    [[noreturn]] void fail(int line, const std::string &what) {
        throw LocatedError(path_, line, what + trim_message(tesro_get_last_error(handle_)));
    }

    void configure() {
        if (tesro_config(handle_, TESRO_CONFIG_AUTO_DEAD_CONSONANTS, definition_.auto_dead_consonants ? 1 : 0) !=
                TESRO_SUCCESS ||
            tesro_config(handle_, TESRO_CONFIG_SKIP_DUPLICATE_TOKENS, definition_.skip_duplicate_tokens ? 1 : 0) !=
                TESRO_SUCCESS)
            fail(0, "cannot apply the settings: ");
    }

    void set_details() {
        std::string date = definition_.compiled_date.empty() ? today() : definition_.compiled_date;
        scheme_details details{};
        details.lang_code = definition_.lang_code.c_str();
        details.identifier = definition_.identifier.c_str();
        details.display_name = definition_.display_name.c_str();
        details.author = definition_.author.c_str();
        details.compiled_date = date.c_str();
        details.is_stable = definition_.stable ? 1 : 0;
        if (tesro_set_scheme_details(handle_, &details) != TESRO_SUCCESS)
            fail(0, "cannot set the scheme details: ");
    }

    void create_token(const TokenDefinition &token) {
        g_compile_log->token_line = token.line;
        int status = tesro_create_token(handle_, token.pattern.c_str(), token.value1.c_str(),
                                        optional_text(token.value2), optional_text(token.value3),
                                        optional_text(token.tag), token.type, token.match_type, token.priority,
                                        token.accept_condition, 1);
        g_compile_log->token_line = 0;
        if (status != TESRO_SUCCESS) fail(token.line, "cannot create the token '" + token.pattern + "': ");
    }

    const std::string &path_;
    const SchemeDefinition &definition_;
    tesro_handle *handle_;
};

int compile_definition(const Invocation &invocation) {
    const std::string &definition_path = invocation.arguments.front();
    std::vector<DefinitionError> errors;
    std::optional<SchemeDefinition> definition = read_scheme_definition(definition_path, errors);
    if (!definition) {
        for (const DefinitionError &error : errors) write_error_line(located(definition_path, error.line, error.message));
        return kExitFailure;
    }
    std::string output = invocation.options.output.empty() ? definition->identifier + ".tsf"
                                                           : invocation.options.output;
    if (is_directory(output)) throw CommandError("cannot write '" + output + "': it is a directory");
    struct stat definition_file, output_file;
    if (stat(definition_path.c_str(), &definition_file) == 0 && stat(output.c_str(), &output_file) == 0 &&
        definition_file.st_dev == output_file.st_dev && definition_file.st_ino == output_file.st_ino)
        throw CommandError("the output '" + output + "' is the definition itself");

    CompileLog log;
    log.definition_path = definition_path;
    log.verbose = invocation.options.verbose;
    g_compile_log = &log;
    struct ResetLog {
        ~ResetLog() { g_compile_log = nullptr; }
    } reset_log;

    TemporaryOutput temporary(output);
    {
        tesro_handle *raw = nullptr;
        char *message = nullptr;
        int status = tesro_init(temporary.path().c_str(), &raw, &message);
        std::string text = trim_message(message);
        std::free(message);
        if (status != TESRO_SUCCESS) throw CommandError("cannot create '" + output + "': " + text);
        Handle handle(raw);
        tesro_enable_logging(raw, invocation.options.verbose ? TESRO_LOG_DEBUG : TESRO_LOG_DEFAULT,
                             compile_log_callback);
        SchemeCompiler(definition_path, *definition, raw).run();
    }  // the handle closes the file before it is renamed
    temporary.commit();

    if (invocation.options.json) {
        write_line("{\"identifier\":" + json_string(definition->identifier) + ",\"output\":" + json_string(output) +
                   ",\"tokens\":" + std::to_string(definition->tokens.size()) +
                   ",\"stem_rules\":" + std::to_string(definition->stem_rules.size()) +
                   ",\"stem_exceptions\":" + std::to_string(definition->stem_exceptions.size()) +
                   ",\"warnings\":" + std::to_string(log.warnings) + "}");
    } else {
        write_line(definition->identifier + ": " + std::to_string(definition->tokens.size()) + " tokens, " +
                   std::to_string(definition->stem_rules.size()) + " stem rules, " +
                   std::to_string(definition->stem_exceptions.size()) + " stem exceptions -> " + output);
    }
    return kExitSuccess;
}

}  // namespace

int run_compile(const Invocation &invocation) {
    try {
        return compile_definition(invocation);
    } catch (const LocatedError &error) {
        // The destructors have removed the temporary file by now.
        write_error_line(error.what());
        return kExitFailure;
    }
}

}  // namespace tesro_cli
