/*
 * Prints the battery as JSON or as a detail table, and turns a missing battery or a failed write
 * into exitFailure.
 */
#include "CLI/Commands/BatteryCommand.h"

#include "CLI/CLIOutput.h"
#include "CLI/Formatters/TableFormatter.h"
#include "Services/BatteryService.h"
#include "Shared/JSONFormatter.h"

namespace pylonix {

// Reads the real battery and passes it to the overload, which holds all the output logic.
int BatteryCommand::run() const { return run(BatteryService().read()); }

int BatteryCommand::run(const std::optional<BatteryInfo>& battery) const {
    if (!battery) {
        CLIOutput::printError("No battery found.");
        return CLIRunner::exitFailure;
    }
    // The detail box has no colours, so --no-color changes nothing here.
    const bool written = CLIOutput::printLine(options_.json ? JSONFormatter::formatBattery(*battery)
                                                            : TableFormatter(false).formatBatteryDetail(*battery));
    return written ? CLIRunner::exitSuccess : CLIRunner::exitFailure;
}

}  // namespace pylonix
