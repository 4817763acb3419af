#pragma once
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Models/TemperatureSensor.h"

namespace pylonix {

// Reads the privileged helper's temperatures ("read-temperatures-json"): the
// fallback source when the SMC reader found none.
struct PrivilegedSMCHelperService {
    // Where the installer puts the helper: a local program outside the search path.
    static constexpr const char* defaultHelperPath = "/usr/local/libexec/pylonix/pylonix-helper";
    // The helper normally answers at once; a hung one must not stall a poll.
    static constexpr double defaultTimeout = 3.0;  // seconds

    std::string helperPath = defaultHelperPath;
    double timeout = defaultTimeout;
    uid_t trustedOwnerUserID = 0;  // root; tests use their own uid

    // The installed helper's path on the machine whose file system starts at
    // `root`, so readers built over a fixture tree never find the real one.
    static std::string helperPathUnder(const std::filesystem::path& root);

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
