#pragma once
// The operating system's thermal state, thermal-pressure level and low-power switch.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/SysfsFiles.h"
#include "Utilities/Clock.h"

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

    struct Reading {
        int state = 0;
        std::optional<std::uint64_t> pressureLevel;
        bool lowPowerMode = false;
    };
    // The three above in that order; a source that takes a lock and looks at its tree for each
    // does both once here.
    virtual Reading read() { return {thermalState(), thermalPressureLevel(), isLowPowerModeEnabled()}; }
};

// Linux: the state from thermal-zone temperatures against their trip points, the pressure from
// the CPU throttle counters, low-power mode from the ACPI platform profile. Pressure is heavy
// while the package throttle count has risen within the last `pressureWindow` (monotonic
// clock) of this source's readings, moderate for a core count. Reading never consumes a rise:
// every caller, and every source that reads at least once per window, sees the same level. A
// source's first reading has nothing to compare with. Safe to call from several threads.
// The zones (with their trip points), throttle counters and profile are found once and looked
// for again on the Rediscovery schedule; the files read every tick stay open. A zone without a
// passive, hot or critical trip is never above state 0, so it is not read.
class SysfsThermalStatus final : public ThermalStatusSource {
public:
    static constexpr std::chrono::seconds pressureWindow{10};

    // `clock` must outlive the source.
    explicit SysfsThermalStatus(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    int thermalState() override;
    std::optional<std::uint64_t> thermalPressureLevel() override;
    bool isLowPowerModeEnabled() override;
    Reading read() override;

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
    struct Zone {
        sysfs::AttributeFile temperature;
        ZoneTrips trips;
    };
    struct Throttle {
        sysfs::AttributeFile core, package;
    };
    void discoverIfDue();
    void noteFailure(const sysfs::AttributeFile& file);
    std::optional<ThrottleCounts> readThrottleCounts();
    // The readings, with the mutex held and the tree looked at.
    int stateLocked();
    std::optional<std::uint64_t> pressureLevelLocked();
    bool lowPowerModeLocked();

    sysfs::Root root_;
    const Clock& clock_;
    std::mutex mutex_;  // held over a whole reading, so a slow caller cannot store an older one
    sysfs::Rediscovery rediscovery_;
    std::vector<Zone> zones_;
    std::vector<Throttle> throttles_;
    sysfs::AttributeFile profile_;
    std::optional<ThrottleCounts> previous_;
    std::optional<std::chrono::nanoseconds> packageRoseAt_, coreRoseAt_;  // monotonic
};

}  // namespace pylonix
