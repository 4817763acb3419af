#pragma once
// The battery controller's registry values and the power-source description, as the battery
// reader reads them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SysfsFiles.h"
#include "Utilities/Clock.h"

namespace pylonix {

// The controller's properties, each absent where the controller lacks it; the name of the
// property each holds is beside it.
struct BatteryRegistryValues {
    std::optional<std::int64_t> voltage{};             // "Voltage", mV
    std::optional<std::int64_t> rawCurrentCapacity{};  // "AppleRawCurrentCapacity", mAh
    std::optional<std::int64_t> rawMaxCapacity{};      // "AppleRawMaxCapacity", mAh
    std::optional<std::int64_t> designCapacity{};      // "DesignCapacity", mAh
    std::optional<std::int64_t> currentCapacity{};     // "CurrentCapacity", percent
    std::optional<std::int64_t> amperage{};            // "Amperage" and "InstantAmperage", mA
    std::optional<double> instantTimeToEmpty{};        // "InstantTimeToEmpty", minutes
    std::optional<double> instantTimeToFull{};         // "InstantTimeToFull", minutes
    std::optional<std::int64_t> temperature{};         // "Temperature", hundredths of a degree
    std::optional<std::int64_t> cycleCount{};          // "CycleCount"
    bool isCharging = false;                           // "IsCharging"
    bool fullyCharged = false;                         // "FullyCharged"
    bool externalConnected = false;                    // "ExternalConnected"
    std::optional<std::int64_t> adapterWatts{};        // "AdapterDetails": {"Watts"}
    std::optional<std::string> serialNumber{};         // "BatterySerialNumber"

    bool operator==(const BatteryRegistryValues&) const = default;
};

struct BatteryPowerSourceValues {
    std::optional<std::int64_t> currentCapacity{};   // "Current Capacity", percent
    bool isCharging = false;                         // "Is Charging"
    bool isCharged = false;                          // "Is Charged"
    std::optional<std::int64_t> timeToEmpty{};       // "Time to Empty", minutes
    std::optional<std::int64_t> timeToFullCharge{};  // "Time to Full Charge", minutes
    std::optional<std::string> batteryHealth{};      // "BatteryHealth"
    std::optional<std::string> serialNumber{};       // "Hardware Serial Number"

    bool operator==(const BatteryPowerSourceValues&) const = default;
};

struct BatteryValues {
    std::optional<BatteryRegistryValues> registry{};        // absent without a battery controller
    std::optional<BatteryPowerSourceValues> powerSource{};  // absent without a power source
    // Full-charge over design capacity in whole percent, where the capacities had to be
    // converted to mAh: worked out before that rounding, which could cost a percent.
    std::optional<std::int64_t> healthPercent{};
};

class BatteryRegistry {
public:
    virtual ~BatteryRegistry() = default;
    // Writes a new reading over `values`, the previous one, whose texts keep their storage.
    virtual void read(BatteryValues& values) const = 0;
    BatteryValues read() const {
        BatteryValues values;
        read(values);
        return values;
    }
};

// Built from sys/class/power_supply: the system batteries (type "Battery", scope not "Device",
// several read as one) and the external supplies (Mains, USB, Wireless). Units as the reader
// expects them: capacities in mAh, voltage in mV, amperage in mA (negative while discharging),
// temperature in hundredths of a degree, times in minutes. The battery's own time estimate
// ("InstantTimeToEmpty"/"InstantTimeToFull") comes from capacity over drain in one unit
// system, energy over power for batteries that report energy.
// The supplies and the attribute files each has are found once and looked for again on the
// Rediscovery schedule, or at once when a battery's presence changes; the files stay open. A
// supply with a uevent file (every supply of a real tree) is read through it alone: the driver
// reports every value there, so a reading costs one file instead of one per attribute.
// What a battery never changes (design capacity and voltage, serial number) is read when it is
// found: a battery swapped for another re-creates its supply, which the next walk finds.
// Safe to call from several threads.
class SysfsBatteryRegistry final : public BatteryRegistry {
public:
    // `clock` must outlive the registry.
    explicit SysfsBatteryRegistry(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    ~SysfsBatteryRegistry() override;
    using BatteryRegistry::read;
    void read(BatteryValues& values) const override;

    // Held in the registry's state; public for the source file's helpers.
    struct Supply;

private:
    struct State;
    void discover() const;
    // Each supply's report, for the reading that follows.
    void readReports() const;
    // The values from the supplies as last found.
    void readFound(BatteryValues& values) const;

    sysfs::Root root_;
    std::unique_ptr<State> state_;  // kept for the next reading; all the const reads change
};

}  // namespace pylonix
