#pragma once
// Temperature-sensor services of the HID event system: each has a product name and reports a
// temperature event.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SysfsFiles.h"
#include "Utilities/Clock.h"

namespace pylonix {

struct HIDServiceRef {
    std::string id;
};

class HIDTemperatureClient {
public:
    virtual ~HIDTemperatureClient() = default;
    // The temperature-sensor services, in the system's own order.
    virtual std::vector<HIDServiceRef> copyServices() = 0;
    virtual std::optional<std::string> product(const HIDServiceRef& service) = 0;
    // The service's current temperature in degrees C; absent when it has no event.
    virtual std::optional<double> temperature(const HIDServiceRef& service) = 0;
};

class HIDTemperatureSystem {
public:
    virtual ~HIDTemperatureSystem() = default;
    // A client matching the temperature sensors, or null when none can be created.
    virtual std::unique_ptr<HIDTemperatureClient> createClient() const = 0;
};

// Linux: the thermal zones, sys/class/thermal/thermal_zone*/{type,temp}. A client finds the
// zones once and looks for them again on the Rediscovery schedule; one caller at a time.
class ThermalZoneHIDSystem final : public HIDTemperatureSystem {
public:
    // `clock` must outlive the system and its clients.
    explicit ThermalZoneHIDSystem(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    std::unique_ptr<HIDTemperatureClient> createClient() const override;

private:
    sysfs::Root root_;
    const Clock& clock_;
};

}  // namespace pylonix
