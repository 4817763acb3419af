#include "Platform/BatteryRegistry.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "Utilities/Utf8.h"

namespace pylonix {
namespace {

constexpr double kIntMax = std::numeric_limits<int>::max();

// A converted value is kept only when it is finite and fits the reader's integer fields.
std::optional<std::int64_t> checked(double value, double lowest = 0) {
    if (!std::isfinite(value) || value < lowest || value > kIntMax) return std::nullopt;
    return std::llround(value);
}

void put(PropertyDictionary& dict, const char* key, std::optional<std::int64_t> value) {
    if (value) dict[key] = *value;
}

struct Supply {
    std::string dir;  // ends with '/'
    std::string type;
    std::string scope;

    std::optional<std::int64_t> integer(const char* attribute) const { return sysfs::readInteger(dir + attribute); }
    std::optional<std::string> text(const char* attribute) const { return sysfs::readText(dir + attribute); }
};

// What both dictionaries carry, read once per call.
struct SharedValues {
    std::string status;
    std::optional<std::int64_t> percent;
    std::optional<std::string> serial;  // valid UTF-8, not empty
};

// An adapter's rating from its negotiated maximum voltage and current, when it has both.
std::optional<std::int64_t> adapterWatts(const Supply& supply) {
    const auto microvolts = supply.integer("voltage_max");
    const auto microamps = supply.integer("current_max");
    if (!microvolts || !microamps || *microvolts <= 0 || *microamps <= 0) return std::nullopt;
    return checked(static_cast<double>(*microvolts) * static_cast<double>(*microamps) / 1e12, 1);
}

PropertyDictionary registryProperties(const Supply& battery, const SharedValues& shared, bool externalConnected,
                                      std::optional<std::int64_t> watts) {
    const std::string& status = shared.status;
    PropertyDictionary r = PropertyDictionary::object();
    const auto voltageNow = battery.integer("voltage_now");  // µV
    if (voltageNow && *voltageNow >= 0) r["Voltage"] = *voltageNow / 1000;

    // Capacities: charge_* in µAh, or energy_* in µWh converted with the design voltage (read
    // at most once, and only for a battery that reports energy).
    std::optional<std::optional<std::int64_t>> designVoltage;
    const auto capacity = [&](const char* charge, const char* energy) -> std::optional<std::int64_t> {
        if (const auto microampHours = battery.integer(charge)) return checked(*microampHours / 1000.0);
        const auto microwattHours = battery.integer(energy);
        if (!microwattHours) return std::nullopt;
        if (!designVoltage) designVoltage = battery.integer("voltage_min_design");
        auto microvolts = *designVoltage;
        if (!microvolts || *microvolts <= 0) microvolts = voltageNow;
        if (!microvolts || *microvolts <= 0) return std::nullopt;
        return checked(static_cast<double>(*microwattHours) / static_cast<double>(*microvolts) * 1000.0);
    };
    put(r, "AppleRawCurrentCapacity", capacity("charge_now", "energy_now"));
    put(r, "AppleRawMaxCapacity", capacity("charge_full", "energy_full"));
    put(r, "DesignCapacity", capacity("charge_full_design", "energy_full_design"));
    if (shared.percent) r["CurrentCapacity"] = *shared.percent;

    // Current in mA; drivers differ in sign, so the sign comes from the status.
    std::optional<double> milliamps;
    if (const auto microamps = battery.integer("current_now")) {
        milliamps = *microamps / 1000.0;
    } else if (const auto microwatts = battery.integer("power_now"); microwatts && voltageNow && *voltageNow > 0) {
        milliamps = static_cast<double>(*microwatts) / static_cast<double>(*voltageNow) * 1000.0;
    }
    if (milliamps) {
        if (status == "Discharging") milliamps = -std::abs(*milliamps);
        if (status == "Charging") milliamps = std::abs(*milliamps);
        if (const auto value = checked(*milliamps, -kIntMax)) {
            r["Amperage"] = *value;
            r["InstantAmperage"] = *value;
        }
    }

    if (const auto tenths = battery.integer("temp")) put(r, "Temperature", checked(*tenths * 10.0, -kIntMax));
    if (const auto cycles = battery.integer("cycle_count"); cycles && *cycles >= 0) put(r, "CycleCount", checked(*cycles));
    r["IsCharging"] = status == "Charging";
    r["FullyCharged"] = status == "Full";
    r["ExternalConnected"] = externalConnected;
    if (watts) r["AdapterDetails"] = PropertyDictionary{{"Watts", *watts}};
    if (shared.serial) r["BatterySerialNumber"] = *shared.serial;
    return r;
}

PropertyDictionary powerSourceDescription(const Supply& battery, const SharedValues& shared) {
    const std::string& status = shared.status;
    PropertyDictionary p = PropertyDictionary::object();
    if (shared.percent) p["Current Capacity"] = *shared.percent;
    p["Is Charging"] = status == "Charging";
    p["Is Charged"] = status == "Full";
    const auto minutes = [&](const char* attribute) -> std::optional<std::int64_t> {
        const auto seconds = battery.integer(attribute);
        if (!seconds || *seconds < 0) return std::nullopt;
        return *seconds / 60;
    };
    put(p, "Time to Empty", minutes("time_to_empty_now"));
    put(p, "Time to Full Charge", minutes("time_to_full_now"));
    if (const auto health = battery.text("health"); health && !health->empty()) p["BatteryHealth"] = repairUtf8(*health);
    if (shared.serial) p["Hardware Serial Number"] = *shared.serial;
    return p;
}

}  // namespace

SysfsBatteryRegistry::SysfsBatteryRegistry(const std::filesystem::path& root) : root_(root) {}

BatteryProperties SysfsBatteryRegistry::read() const {
    const std::string classDir = root_.path("sys/class/power_supply/");
    std::optional<Supply> battery;
    bool externalConnected = false;
    std::optional<std::int64_t> watts;
    for (const auto& name : sysfs::listDirectory(classDir)) {
        Supply supply{classDir + name + "/", {}, {}};
        supply.type = supply.text("type").value_or("");
        supply.scope = supply.text("scope").value_or("");
        // Peripherals (mice, headsets) report scope "Device"; they never power the machine.
        if (supply.scope == "Device") continue;
        if (supply.type == "Battery") {
            if (!battery && supply.integer("present").value_or(1) != 0) battery = std::move(supply);
        } else if (supply.type == "Mains" || supply.type.starts_with("USB") || supply.type == "Wireless") {
            // Older charger drivers name the kind of USB port in the type ("USB_PD", "USB_DCP").
            // 1 is a fixed-voltage source, 2 a programmable one (USB PD).
            if (supply.integer("online").value_or(0) > 0) {
                // The ACPI adapter has no rating; a USB-C port online beside it may.
                if (!watts) watts = adapterWatts(supply);
                externalConnected = true;
            }
        }
    }
    // Like a machine without an internal battery: no controller and no power source.
    if (!battery) return {};
    SharedValues shared;
    shared.status = battery->text("status").value_or("");
    if (const auto percent = battery->integer("capacity"); percent && *percent >= 0) shared.percent = percent;
    // Serial numbers come from the battery's firmware and need not be valid text.
    if (auto serial = battery->text("serial_number"); serial && !serial->empty()) shared.serial = repairUtf8(*serial);
    return {registryProperties(*battery, shared, externalConnected, watts), powerSourceDescription(*battery, shared)};
}

}  // namespace pylonix
