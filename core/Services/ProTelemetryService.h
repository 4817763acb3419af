#pragma once
#include <stop_token>
#include <string>

#include <sys/types.h>

#include "Models/HelperStatus.h"
#include "Models/ProTelemetrySnapshot.h"
#include "Services/PrivilegedSMCHelperService.h"

namespace pylonix {

// The outcome of installing the helper.
struct HelperInstallResult {
    bool succeeded = false;  // installed and usable
    std::string message;     // what to show the user

    bool operator==(const HelperInstallResult&) const = default;
};

// Client of the privileged helper for its status and telemetry, and its
// installer. Every call runs child processes and blocks the caller.
struct ProTelemetryService {
    static constexpr const char* defaultHelperPath = PrivilegedSMCHelperService::defaultHelperPath;
    static constexpr const char* bundledHelperName = "PylonixHelper";
    // Installation runs the install program directly under the system's
    // elevation tool: an argument vector, never a shell command.
    static constexpr const char* defaultElevationToolPath = "/usr/bin/pkexec";
    static constexpr const char* defaultInstallProgramPath = "/usr/bin/install";
    static constexpr double defaultStatusTimeout = 2.0;      // seconds
    static constexpr double defaultTelemetryTimeout = 20.0;  // seconds
    static constexpr double defaultInstallTimeout = 120.0;   // seconds
    // The source of a failed read's placeholder: no sampler answered.
    static constexpr const char* placeholderSource = "none";
    static constexpr std::int64_t placeholderSampleIntervalMilliseconds = 1000;

    std::string helperPath = defaultHelperPath;
    uid_t trustedOwnerUserID = 0;  // root; tests use their own uid
    std::string elevationToolPath = defaultElevationToolPath;
    std::string installProgramPath = defaultInstallProgramPath;
    double statusTimeout = defaultStatusTimeout;
    double telemetryTimeout = defaultTelemetryTimeout;
    double installTimeout = defaultInstallTimeout;

    // The helper file's state; runs "status-json" only when the file is
    // trustworthy (see HelperFileCheck). Never fails: problems are in `error`.
    HelperStatus helperStatus() const;

    // One "read-pro-telemetry-json" sample, or a placeholder (`isAvailable`
    // false, with `error`) when the helper is untrusted, fails or prints
    // something unreadable. A stop request ends the helper run early (a
    // placeholder then too).
    ProTelemetrySnapshot readSnapshot(std::stop_token stop = {}) const;

    // Copies the helper at `sourcePath` to `helperPath` as root:root, mode
    // 4755, creating its directory, after the administrator authorises it.
    HelperInstallResult installBundledHelper(const std::string& sourcePath) const;
};

}  // namespace pylonix
