// The program's entry. With any argument it is the command-line tool and
// creates nothing of the app (no UI object, no settings, no store).
#include <string>
#include <vector>

#include "CLI/CLIOutput.h"
#include "CLI/CLIRunner.h"

int main(int argc, char** argv) {
    pylonix::CLIOutput::reserveStandardDescriptors();  // before anything opens a file
    std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() >= 2) return pylonix::CLIRunner(std::move(arguments)).run();
    // Without arguments the tray app would start; until it exists, show how
    // to use the command line.
    pylonix::CLIOutput::writeAll(1, pylonix::CLIRunner::usageText());
    return pylonix::CLIRunner::exitSuccess;
}
