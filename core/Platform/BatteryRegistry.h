#pragma once
// The battery controller's registry properties and the power-source description, as the
// battery reader reads them: text keys with values of any type.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/SysfsFiles.h"
#include "Utilities/Clock.h"

namespace pylonix {

// Text keys with values of any type (integers, booleans, texts, nested dictionaries). A dozen
// or two members, looked up by name: a flat list is cheaper to search than a tree.
using PropertyDictionary = nlohmann::ordered_json;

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
    // Replaces `properties` with a new reading. Given the previous reading back, a registry may
    // write over its dictionaries' members instead of building new ones.
    virtual void read(BatteryProperties& properties) const = 0;
    BatteryProperties read() const {
        BatteryProperties properties;
        read(properties);
        return properties;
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
    void read(BatteryProperties& properties) const override;

    struct Supply;

private:
    struct State;
    void discover() const;
    // Each supply's report, for the reading that follows.
    void readReports() const;
    // The properties from the supplies as last found.
    void readFound(BatteryProperties& properties) const;

    sysfs::Root root_;
    std::unique_ptr<State> state_;  // a reading changes only what is kept between readings
};

}  // namespace pylonix
