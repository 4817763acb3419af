#include "Platform/BatteryRegistry.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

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

// An adapter's rating from its negotiated maximum voltage and current, when it has both.
std::optional<std::int64_t> adapterWatts(const Supply& supply) {
    const auto microvolts = supply.integer("voltage_max");
    const auto microamps = supply.integer("current_max");
    if (!microvolts || !microamps || *microvolts <= 0 || *microamps <= 0) return std::nullopt;
    const auto watts = checked(static_cast<double>(*microvolts) * static_cast<double>(*microamps) / 1e12, 1);
    return watts;
}

PropertyDictionary registryProperties(const Supply& battery, const std::string& status, bool externalConnected,
                                      std::optional<std::int64_t> watts) {
    PropertyDictionary r = PropertyDictionary::object();
    const auto voltageNow = battery.integer("voltage_now");  // µV
    if (voltageNow && *voltageNow >= 0) r["Voltage"] = *voltageNow / 1000;

    // Capacities: charge_* in µAh, or energy_* in µWh converted with the design voltage.
    const auto capacity = [&](const char* charge, const char* energy) -> std::optional<std::int64_t> {
        if (const auto microampHours = battery.integer(charge)) return checked(*microampHours / 1000.0);
        const auto microwattHours = battery.integer(energy);
        if (!microwattHours) return std::nullopt;
        auto microvolts = battery.integer("voltage_min_design");
        if (!microvolts || *microvolts <= 0) microvolts = voltageNow;
        if (!microvolts || *microvolts <= 0) return std::nullopt;
        return checked(static_cast<double>(*microwattHours) / static_cast<double>(*microvolts) * 1000.0);
    };
    put(r, "AppleRawCurrentCapacity", capacity("charge_now", "energy_now"));
    put(r, "AppleRawMaxCapacity", capacity("charge_full", "energy_full"));
    put(r, "DesignCapacity", capacity("charge_full_design", "energy_full_design"));
    if (const auto percent = battery.integer("capacity"); percent && *percent >= 0) r["CurrentCapacity"] = *percent;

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
    if (const auto serial = battery.text("serial_number"); serial && !serial->empty()) r["BatterySerialNumber"] = *serial;
    return r;
}

PropertyDictionary powerSourceDescription(const Supply& battery, const std::string& status) {
    PropertyDictionary p = PropertyDictionary::object();
    if (const auto percent = battery.integer("capacity"); percent && *percent >= 0) p["Current Capacity"] = *percent;
    p["Is Charging"] = status == "Charging";
    p["Is Charged"] = status == "Full";
    const auto minutes = [&](const char* attribute) -> std::optional<std::int64_t> {
        const auto seconds = battery.integer(attribute);
        if (!seconds || *seconds < 0) return std::nullopt;
        return *seconds / 60;
    };
    put(p, "Time to Empty", minutes("time_to_empty_now"));
    put(p, "Time to Full Charge", minutes("time_to_full_now"));
    if (const auto health = battery.text("health"); health && !health->empty()) p["BatteryHealth"] = *health;
    if (const auto serial = battery.text("serial_number"); serial && !serial->empty()) p["Hardware Serial Number"] = *serial;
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
        } else if (supply.type == "Mains" || supply.type == "USB") {
            if (supply.integer("online").value_or(0) == 1) {
                if (!externalConnected) watts = adapterWatts(supply);
                externalConnected = true;
            }
        }
    }
    // Like a machine without an internal battery: no controller and no power source.
    if (!battery) return {};
    const std::string status = battery->text("status").value_or("");
    return {registryProperties(*battery, status, externalConnected, watts), powerSourceDescription(*battery, status)};
}

}  // namespace pylonix
