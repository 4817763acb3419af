#pragma once
#include <stop_token>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Models/TemperatureSensor.h"

namespace pylonix {

// Reads the privileged helper's temperatures ("read-temperatures-json"): the
// fallback source when the SMC reader found none.
struct PrivilegedSMCHelperService {
    static constexpr const char* defaultHelperPath = "/Library/PrivilegedHelperTools/com.pylonix.helper";
    // The helper normally answers at once; a hung one must not stall a poll.
    static constexpr double defaultTimeout = 3.0;  // seconds

    std::string helperPath = defaultHelperPath;
    double timeout = defaultTimeout;
    uid_t trustedOwnerUserID = 0;  // root; tests use their own uid

    // The helper file is trustworthy (see HelperFileCheck) and executable by
    // the current user.
    bool isAvailable() const;

    // The helper's temperatures as it listed them, or an empty list when it is
    // unavailable, fails, times out or prints anything but a JSON array of
    // temperature objects. Blocks for the helper's run; `stop` ends the run
    // early (an empty list).
    std::vector<TemperatureSensor> readTemperatures(std::stop_token stop = {}) const;
};

}  // namespace pylonix
