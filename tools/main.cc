// tesro: the command-line tool over the tesro library. Compiles scheme
// definitions and runs the library's everyday operations from a shell.
#include <clocale>
#include <cstdio>
#include <exception>

#include "cli.h"
#include "tesro.h"

namespace tesro_cli {

int run_version(const Invocation &) {
    write_out("tesro ");
    write_line(tesro_version());
    return kExitSuccess;
}

}  // namespace tesro_cli

int main(int argc, char **argv) {
    using namespace tesro_cli;
    // Takes the character type from the environment but leaves the other categories in the "C"
    // locale, so printf keeps writing a point in decimal numbers.
    std::setlocale(LC_CTYPE, "");
    int status = kExitFailure;
    try {
        Invocation invocation = parse_command_line(argc - 1, argv + 1);
        status = find_command(invocation.command)->run(invocation);
    } catch (const UsageError &error) {
        report_error(error.what());
        std::fputs("Run 'tesro help' for usage.\n", stderr);
        status = kExitUsage;
    } catch (const CommandError &error) {
        report_error(error.what());
        status = kExitFailure;
    } catch (const std::exception &error) {
        report_error(error.what());
        status = kExitFailure;
    }
    // Standard output may be buffered, so a full disk can show up as late as this flush. A command
    // that already failed keeps its own status and message; a successful one turns into a failure
    // here.
    if (std::fflush(stdout) != 0 && status == kExitSuccess) {
        report_error("cannot write the output");
        status = kExitFailure;
    }
    return status;
}
