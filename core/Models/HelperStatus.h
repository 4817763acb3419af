#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace pylonix {

// The state of the installed privileged helper, and the reply of its
// "status-json" verb.
struct HelperStatus {
    bool isInstalled = false;   // the helper file exists
    bool isExecutable = false;  // the current user may execute it
    bool isSetuidRoot = false;  // setuid bit set and owned by root
    std::int64_t ownerUserID = -1;
    std::int64_t groupID = -1;
    std::optional<std::string> installedVersion{};
    bool supportsProTelemetry = false;  // answers "read-pro-telemetry-json"
    std::string path{};
    std::optional<std::string> error{};  // why the helper is not ready

    bool operator==(const HelperStatus&) const = default;

    bool isUsable() const {
        return isInstalled && isExecutable && isSetuidRoot && ownerUserID == 0 && supportsProTelemetry;
    }

    // Every non-optional field is required; absent optionals are left out.
    nlohmann::json toJson() const;
    static HelperStatus fromJson(const nlohmann::json& object);
};

}  // namespace pylonix
