#pragma once
// The operating system's thermal state, thermal-pressure level and low-power switch.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "Platform/SysfsFiles.h"

namespace pylonix {

class ThermalStatusSource {
public:
    virtual ~ThermalStatusSource() = default;
    // 0 nominal, 1 fair, 2 serious, 3 critical.
    virtual int thermalState() = 0;
    // 0 nominal, 1 moderate, 2 heavy (3 and 4 are never reported here); absent when
    // nothing on the machine reports pressure.
    virtual std::optional<std::uint64_t> thermalPressureLevel() = 0;
    virtual bool isLowPowerModeEnabled() = 0;
};

// Linux: the state from thermal-zone temperatures against their trip points, the pressure from
// the CPU throttle counters (rising since the previous call), low-power mode from the ACPI
// platform profile. Safe to call from several threads.
class SysfsThermalStatus final : public ThermalStatusSource {
public:
    explicit SysfsThermalStatus(const std::filesystem::path& root = "/");
    int thermalState() override;
    std::optional<std::uint64_t> thermalPressureLevel() override;
    bool isLowPowerModeEnabled() override;

    // The state of one zone from its temperature and lowest trip of each kind, all in m°C.
    struct ZoneTrips {
        std::optional<std::int64_t> passive;
        std::optional<std::int64_t> hot;
        std::optional<std::int64_t> critical;
    };
    static int zoneState(std::int64_t milliCelsius, const ZoneTrips& trips);

private:
    struct ThrottleCounts {
        std::uint64_t core = 0;
        std::uint64_t package = 0;
    };
    std::optional<ThrottleCounts> readThrottleCounts() const;

    sysfs::Root root_;
    std::mutex mutex_;
    std::optional<ThrottleCounts> previous_;
};

}  // namespace pylonix
