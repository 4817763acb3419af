/*
 * Runs the privileged helper with the verb "read-temperatures-json" and turns its JSON output into
 * temperature sensors. Every run is gated by the trust and executable checks and bounded by the
 * timeout and the stop token. A failed launch, run, parse or decode gives an empty list.
 */
#include "Services/PrivilegedSMCHelperService.h"

#include <unistd.h>

#include "Platform/SysfsFiles.h"
#include "Services/HelperFileCheck.h"
#include "Utilities/ChildProcess.h"
#include "Utilities/JsonCoding.h"

namespace pylonix {

std::string PrivilegedSMCHelperService::helperPathUnder(const std::filesystem::path& root) {
    // Drops the leading slash of the default path, so the path is taken relative to the root.
    return sysfs::Root(root).path(std::string_view(defaultHelperPath).substr(1));
}

bool PrivilegedSMCHelperService::isAvailable() const {
    return !HelperFileCheck::untrustedReason(helperPath, trustedOwnerUserID) &&
           ::access(helperPath.c_str(), X_OK) == 0;
}

std::vector<TemperatureSensor> PrivilegedSMCHelperService::readTemperatures(std::stop_token stop) const {
    // The checks run again on every call, so a helper that was replaced or lost its permissions
    // since the last poll is not run.
    if (!isAvailable()) return {};
    ChildProcessOptions options;
    options.timeout = std::chrono::duration<double>(timeout);
    options.stop = std::move(stop);
    const ChildProcessResult run = runChildProcess(helperPath, {"read-temperatures-json"}, options);
    if (!run.succeeded()) return {};
    std::vector<TemperatureSensor> sensors;
    try {
        sensors = json::decodeValue<std::vector<TemperatureSensor>>(json::parse(run.standardOutput), "temperatures");
    } catch (const std::exception&) {
        return {};
    }
    // The helper's order and names stand; readings no sensor can give do not.
    std::erase_if(sensors, [](const TemperatureSensor& s) { return !TemperatureSensor::isPlausible(s.temperature); });
    return sensors;
}

}  // namespace pylonix
