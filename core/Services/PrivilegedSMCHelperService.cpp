#include "Services/PrivilegedSMCHelperService.h"

#include <unistd.h>

#include "Services/HelperFileCheck.h"
#include "Utilities/ChildProcess.h"
#include "Utilities/JsonCoding.h"

namespace pylonix {

bool PrivilegedSMCHelperService::isAvailable() const {
    return !HelperFileCheck::untrustedReason(helperPath, trustedOwnerUserID) &&
           ::access(helperPath.c_str(), X_OK) == 0;
}

std::vector<TemperatureSensor> PrivilegedSMCHelperService::readTemperatures(std::stop_token stop) const {
    if (!isAvailable()) return {};
    ChildProcessOptions options;
    options.timeout = std::chrono::duration<double>(timeout);
    options.stop = std::move(stop);
    const ChildProcessResult run = runChildProcess(helperPath, {"read-temperatures-json"}, options);
    if (!run.succeeded()) return {};
    try {
        return json::decodeValue<std::vector<TemperatureSensor>>(json::parse(run.standardOutput), "temperatures");
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace pylonix
