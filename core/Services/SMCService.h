#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Models/FanInfo.h"
#include "Models/TemperatureSensor.h"
#include "Platform/SMCDevice.h"

namespace pylonix {

// Fan speeds and temperatures from the system management controller. Opens its connection on
// first use and keeps it; one caller at a time.
class SMCService final {
public:
    // `clock` (when the sources are looked for again) must outlive the reader.
    explicit SMCService(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    explicit SMCService(std::shared_ptr<const SMCDevice> device);

    std::vector<FanInfo> readFans();
    // Sorted by name.
    std::vector<TemperatureSensor> readTemperatures();

    struct TypedValue {
        SMCValueBytes bytes{};
        std::uint32_t size = 0;  // bytes used, 1...32
        std::uint32_t dataType = 0;
    };
    static std::string dataTypeString(std::uint32_t dataType);
    // A fan speed decoded from "flt " or "fpe2"; absent for other types and for a float that is
    // not finite or does not fit an int.
    static std::optional<int> decodeRPM(const TypedValue& value);
    // A temperature decoded from "flt " or an "sp" type; absent for other types.
    static std::optional<double> decodeTemperature(const TypedValue& value);

private:
    bool ensureConnection();
    void reconnect();
    std::optional<TypedValue> readKeyTyped(const std::string& key);
    std::optional<int> readRPM(const std::string& key);
    std::vector<FanInfo> buildFans(int fanCount);
    std::vector<TemperatureSensor> collectTemperatures();

    std::shared_ptr<const SMCDevice> device_;
    std::unique_ptr<SMCConnection> connection_;
};

}  // namespace pylonix
