/*
 * Converts a HelperStatus to and from a JSON object, using one key per field, named as the field.
 */
#include "Models/HelperStatus.h"

#include "Utilities/JsonCoding.h"

namespace pylonix {

nlohmann::json HelperStatus::toJson() const {
    json::Json object = json::Json::object();
    // Keys are written in field order.
    json::put(object, "isInstalled", isInstalled);
    json::put(object, "isExecutable", isExecutable);
    json::put(object, "isSetuidRoot", isSetuidRoot);
    json::put(object, "ownerUserID", ownerUserID);
    json::put(object, "groupID", groupID);
    json::put(object, "installedVersion", installedVersion);
    json::put(object, "supportsProTelemetry", supportsProTelemetry);
    json::put(object, "path", path);
    json::put(object, "error", error);
    return object;
}

// installedVersion and error are read with json::optional; every other key is read with
// json::required.
HelperStatus HelperStatus::fromJson(const nlohmann::json& object) {
    return HelperStatus{
        .isInstalled = json::required<bool>(object, "isInstalled"),
        .isExecutable = json::required<bool>(object, "isExecutable"),
        .isSetuidRoot = json::required<bool>(object, "isSetuidRoot"),
        .ownerUserID = json::required<std::int64_t>(object, "ownerUserID"),
        .groupID = json::required<std::int64_t>(object, "groupID"),
        .installedVersion = json::optional<std::string>(object, "installedVersion"),
        .supportsProTelemetry = json::required<bool>(object, "supportsProTelemetry"),
        .path = json::required<std::string>(object, "path"),
        .error = json::optional<std::string>(object, "error"),
    };
}

}  // namespace pylonix
