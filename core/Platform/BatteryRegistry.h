#pragma once
// The battery controller's registry properties and the power-source description, as the
// battery reader reads them: text keys with values of any type.
#include <cstdint>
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
    // Full-charge over design capacity in whole percent, where the capacities had to be
    // converted to mAh: worked out before that rounding, which could cost a percent.
    std::optional<std::int64_t> healthPercent;
};

class BatteryRegistry {
public:
    virtual ~BatteryRegistry() = default;
    virtual BatteryProperties read() const = 0;
};

// Built from sys/class/power_supply: the system batteries (type "Battery", scope not "Device",
// several read as one) and the external supplies (Mains, USB, Wireless). Units as the reader
// expects them: capacities in mAh, voltage in mV, amperage in mA (negative while discharging),
// temperature in hundredths of a degree, times in minutes. The battery's own time estimate
// ("InstantTimeToEmpty"/"InstantTimeToFull") comes from capacity over drain in one unit
// system, energy over power for batteries that report energy.
class SysfsBatteryRegistry final : public BatteryRegistry {
public:
    explicit SysfsBatteryRegistry(const std::filesystem::path& root = "/");
    BatteryProperties read() const override;

private:
    sysfs::Root root_;
};

}  // namespace pylonix
