#include "CLI/Commands/SessionCommand.h"

#include "CLI/CLIOutput.h"

namespace pylonix {

int SessionCommand::run() const {
    // The session store is not part of this build yet.
    CLIOutput::printError("The session command is not available yet.");
    return CLIRunner::exitFailure;
}

}  // namespace pylonix
