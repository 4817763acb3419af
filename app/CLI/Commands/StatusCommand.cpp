#include "CLI/Commands/StatusCommand.h"

#include "CLI/CLIOutput.h"
#include "CLI/Formatters/TableFormatter.h"
#include "Engine/LiveTelemetrySources.h"
#include "Shared/JSONFormatter.h"

namespace pylonix {

int StatusCommand::run() const {
    LiveTelemetrySources sources;
    return run(sources);
}

int StatusCommand::run(TelemetrySources& sources) const {
    // One read with the temperature fallbacks; a single interface read, so
    // every rate is 0.
    const SystemPowerState state = readSystemPowerState(sources);
    const bool written = CLIOutput::printLine(options_.json ? JSONFormatter::formatState(state)
                                                            : TableFormatter(!options_.noColor).formatStatus(state));
    return written ? CLIRunner::exitSuccess : CLIRunner::exitFailure;
}

}  // namespace pylonix
