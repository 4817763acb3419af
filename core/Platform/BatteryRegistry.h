#pragma once
// The battery controller's registry properties and the power-source description, as the
// battery reader reads them: text keys with values of any type.
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "Platform/SysfsFiles.h"

namespace pylonix {

// Text keys with values of any type (integers, booleans, texts, nested dictionaries).
using PropertyDictionary = nlohmann::json;

struct BatteryProperties {
    std::optional<PropertyDictionary> registry;     // absent without a battery controller
    std::optional<PropertyDictionary> powerSource;  // absent without a power source
};

class BatteryRegistry {
public:
    virtual ~BatteryRegistry() = default;
    virtual BatteryProperties read() const = 0;
};

// Built from sys/class/power_supply: the system battery (type "Battery", scope not "Device")
// and the external supplies (Mains, USB, Wireless). Units as the reader expects them: capacities in mAh, voltage in
// mV, amperage in mA (negative while discharging), temperature in hundredths of a degree,
// times in minutes.
class SysfsBatteryRegistry final : public BatteryRegistry {
public:
    explicit SysfsBatteryRegistry(const std::filesystem::path& root = "/");
    BatteryProperties read() const override;

private:
    sysfs::Root root_;
};

}  // namespace pylonix
