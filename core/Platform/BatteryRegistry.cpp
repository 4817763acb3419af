#include "Platform/BatteryRegistry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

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

// What each kind of supply is read for; only those that exist are opened.
constexpr std::array<std::string_view, 19> kBatteryAttributes{
    "present",           "status",           "voltage_now", "voltage_min_design", "charge_now",
    "energy_now",        "charge_full",      "energy_full", "charge_full_design", "energy_full_design",
    "current_now",       "power_now",        "temp",        "cycle_count",        "time_to_empty_now",
    "time_to_full_now",  "health",           "capacity",    "serial_number"};
constexpr std::array<std::string_view, 3> kAdapterAttributes{"online", "voltage_max", "current_max"};

}  // namespace

// One supply as found: its kind and the attribute files it has, kept open.
struct SysfsBatteryRegistry::Supply {
    std::string dir;  // ends with '/'
    std::string type;
    std::string scope;
    bool present = true;  // as found: a battery slot that fills or empties gains or loses files
    std::vector<std::pair<std::string_view, sysfs::AttributeFile>> files;

    template <std::size_t N>
    void open(const std::array<std::string_view, N>& attributes) {
        for (const auto attribute : attributes) {
            sysfs::AttributeFile file(dir + std::string(attribute));
            if (file.isOpen()) files.emplace_back(attribute, std::move(file));
        }
    }
    const sysfs::AttributeFile* file(std::string_view attribute) const {
        for (const auto& [name, file] : files)
            if (name == attribute) return &file;
        return nullptr;
    }
    std::optional<std::int64_t> integer(std::string_view attribute) const {
        const auto* found = file(attribute);
        return found ? found->integer() : std::nullopt;
    }
    std::optional<std::string> text(std::string_view attribute) const {
        const auto* found = file(attribute);
        return found ? found->text() : std::nullopt;
    }
    bool anyFailed() const {
        return std::any_of(files.begin(), files.end(), [](const auto& entry) { return entry.second.failed(); });
    }
};

namespace {

using Supply = SysfsBatteryRegistry::Supply;

// What both dictionaries carry, read once per call.
struct SharedValues {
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

// The driver's sign for currents and powers varies, so the status decides it where it can.
double signedFlow(double raw, const std::string& status) {
    if (status == "Discharging") return -std::abs(raw);
    if (status == "Charging") return std::abs(raw);
    return raw;
}

double positiveOr0(std::optional<std::int64_t> value) { return value && *value > 0 ? static_cast<double>(*value) : 0; }

// Whole percent of part in whole. Capacities converted from energy carry rounding noise, which
// must not take a whole percentage (50.16 Wh of 57 Wh is 88 %) down to the one below.
std::optional<std::int64_t> wholePercent(double part, double whole) {
    if (!(whole > 0)) return std::nullopt;
    return checked(std::floor(part * 100.0 / whole + 1e-9));
}

// One system battery, read once per call. Capacities are in mAh without rounding: charge_*
// as they are, energy_* converted at the design voltage (else the present one). The drain is
// the battery's flow in the same unit system (mA, or for energy the power over the conversion
// voltage), so capacity over drain is energy over power.
struct Pack {
    const Supply* supply = nullptr;
    std::string status;
    std::optional<double> millivolts;
    std::optional<double> nowMah, fullMah, designMah;
    std::optional<double> milliamps;  // signed by the status: negative while discharging
    std::optional<double> drain;      // signed like milliamps
};

Pack readPack(const Supply& battery) {
    Pack pack;
    pack.supply = &battery;
    pack.status = battery.text("status").value_or("");
    const auto voltageNow = battery.integer("voltage_now");  // µV
    if (voltageNow && *voltageNow >= 0) pack.millivolts = std::trunc(*voltageNow / 1000.0);

    // The design voltage is read at most once, and only for a battery that reports energy.
    std::optional<std::optional<double>> conversionMicrovolts;
    const auto conversion = [&] {
        if (!conversionMicrovolts) {
            double microvolts = positiveOr0(battery.integer("voltage_min_design"));
            if (microvolts <= 0) microvolts = positiveOr0(voltageNow);
            conversionMicrovolts = microvolts > 0 ? std::optional(microvolts) : std::nullopt;
        }
        return *conversionMicrovolts;
    };
    bool nowFromEnergy = false;
    const auto capacity = [&](const char* charge, const char* energy, bool* fromEnergy) -> std::optional<double> {
        if (const auto microampHours = battery.integer(charge)) return *microampHours / 1000.0;
        const auto microwattHours = battery.integer(energy);
        if (!microwattHours) return std::nullopt;
        const auto microvolts = conversion();
        if (!microvolts) return std::nullopt;
        if (fromEnergy != nullptr) *fromEnergy = true;
        return static_cast<double>(*microwattHours) / *microvolts * 1000.0;
    };
    pack.nowMah = capacity("charge_now", "energy_now", &nowFromEnergy);
    pack.fullMah = capacity("charge_full", "energy_full", nullptr);
    pack.designMah = capacity("charge_full_design", "energy_full_design", nullptr);

    const auto microamps = battery.integer("current_now");
    const auto microwatts = battery.integer("power_now");
    const double volts = positiveOr0(voltageNow) / 1e6;
    if (microamps) {
        pack.milliamps = signedFlow(*microamps / 1000.0, pack.status);
    } else if (microwatts && volts > 0) {
        pack.milliamps = signedFlow(*microwatts / 1000.0 / volts, pack.status);
    }
    if (!nowFromEnergy) {
        pack.drain = pack.milliamps;
    } else if (const auto microvolts = conversion()) {
        std::optional<double> power;  // µW
        if (microwatts) {
            power = static_cast<double>(*microwatts);
        } else if (microamps && volts > 0) {
            power = *microamps * volts;
        }
        if (power) pack.drain = signedFlow(*power / *microvolts * 1000.0, pack.status);
    }
    return pack;
}

// The sum of the values the packs have; absent when none has one.
std::optional<double> sum(const std::vector<Pack>& packs, std::optional<double> Pack::*field) {
    std::optional<double> total;
    for (const auto& pack : packs) {
        if (pack.*field) total = total.value_or(0) + *(pack.*field);
    }
    return total;
}

// Several system batteries read as one, as the desktop's own indicators show them: capacities
// and currents summed, the voltage weighted by each battery's share of the current (so power
// stays voltage x current when one battery does the work).
Pack combined(const std::vector<Pack>& packs) {
    if (packs.size() == 1) return packs.front();
    Pack all;
    all.supply = packs.front().supply;
    const auto any = [&](const char* status) {
        return std::any_of(packs.begin(), packs.end(), [&](const Pack& p) { return p.status == status; });
    };
    const bool allFull = std::all_of(packs.begin(), packs.end(), [](const Pack& p) { return p.status == "Full"; });
    all.status = any("Charging") ? "Charging" : any("Discharging") ? "Discharging" : allFull ? "Full" : "";
    all.nowMah = sum(packs, &Pack::nowMah);
    all.fullMah = sum(packs, &Pack::fullMah);
    all.designMah = sum(packs, &Pack::designMah);
    all.milliamps = sum(packs, &Pack::milliamps);
    all.drain = sum(packs, &Pack::drain);
    double weighted = 0, weights = 0, plain = 0;
    int voltages = 0;
    for (const auto& pack : packs) {
        if (!pack.millivolts) continue;
        const double weight = std::abs(pack.milliamps.value_or(0));
        weighted += *pack.millivolts * weight;
        weights += weight;
        plain += *pack.millivolts;
        ++voltages;
    }
    if (weights > 0) {
        all.millivolts = weighted / weights;
    } else if (voltages > 0) {
        all.millivolts = plain / voltages;
    }
    return all;
}

std::optional<std::int64_t> rounded(std::optional<double> value, double lowest = 0) {
    if (!value) return std::nullopt;
    return checked(*value, lowest);
}

// The battery's own estimate from its capacity and drain, in minutes.
void putMinutes(PropertyDictionary& dict, const char* key, double capacity, double drain) {
    const double minutes = capacity / drain * 60.0;
    if (std::isfinite(minutes) && minutes >= 0) dict[key] = minutes;
}

PropertyDictionary registryProperties(const Pack& battery, const SharedValues& shared, bool externalConnected,
                                      std::optional<std::int64_t> watts) {
    const std::string& status = battery.status;
    const Supply& supply = *battery.supply;
    PropertyDictionary r = PropertyDictionary::object();
    put(r, "Voltage", rounded(battery.millivolts));
    put(r, "AppleRawCurrentCapacity", rounded(battery.nowMah));
    put(r, "AppleRawMaxCapacity", rounded(battery.fullMah));
    put(r, "DesignCapacity", rounded(battery.designMah));
    if (shared.percent) r["CurrentCapacity"] = *shared.percent;

    if (const auto value = rounded(battery.milliamps, -kIntMax)) {
        r["Amperage"] = *value;
        r["InstantAmperage"] = *value;
    }
    if (battery.drain && battery.nowMah) {
        if (*battery.drain < 0) putMinutes(r, "InstantTimeToEmpty", *battery.nowMah, -*battery.drain);
        if (*battery.drain > 0 && battery.fullMah && *battery.fullMah > *battery.nowMah) {
            putMinutes(r, "InstantTimeToFull", *battery.fullMah - *battery.nowMah, *battery.drain);
        }
    }

    if (const auto tenths = supply.integer("temp")) put(r, "Temperature", checked(*tenths * 10.0, -kIntMax));
    if (const auto cycles = supply.integer("cycle_count"); cycles && *cycles >= 0) put(r, "CycleCount", checked(*cycles));
    r["IsCharging"] = status == "Charging";
    r["FullyCharged"] = status == "Full";
    r["ExternalConnected"] = externalConnected;
    if (watts) r["AdapterDetails"] = PropertyDictionary{{"Watts", *watts}};
    if (shared.serial) r["BatterySerialNumber"] = *shared.serial;
    return r;
}

PropertyDictionary powerSourceDescription(const Pack& battery, const SharedValues& shared, bool driverTimes) {
    const std::string& status = battery.status;
    const Supply& supply = *battery.supply;
    PropertyDictionary p = PropertyDictionary::object();
    if (shared.percent) p["Current Capacity"] = *shared.percent;
    p["Is Charging"] = status == "Charging";
    p["Is Charged"] = status == "Full";
    const auto minutes = [&](const char* attribute) -> std::optional<std::int64_t> {
        const auto seconds = supply.integer(attribute);
        if (!seconds || *seconds < 0) return std::nullopt;
        return *seconds / 60;
    };
    if (driverTimes) {
        put(p, "Time to Empty", minutes("time_to_empty_now"));
        put(p, "Time to Full Charge", minutes("time_to_full_now"));
    }
    if (const auto health = supply.text("health"); health && !health->empty()) p["BatteryHealth"] = repairUtf8(*health);
    if (shared.serial) p["Hardware Serial Number"] = *shared.serial;
    return p;
}

}  // namespace

struct SysfsBatteryRegistry::State {
    explicit State(const Clock& clock) : rediscovery(clock) {}
    std::mutex mutex;
    sysfs::Rediscovery rediscovery;
    std::vector<Supply> batteries;  // system batteries, present or not
    std::vector<Supply> adapters;   // external supplies
};

SysfsBatteryRegistry::SysfsBatteryRegistry(const std::filesystem::path& root, const Clock& clock)
    : root_(root), state_(std::make_unique<State>(clock)) {}

SysfsBatteryRegistry::~SysfsBatteryRegistry() = default;

void SysfsBatteryRegistry::discover() const {
    State& state = *state_;
    state.rediscovery.walkStarts();
    state.batteries.clear();
    state.adapters.clear();
    const std::string classDir = root_.path("sys/class/power_supply/");
    for (const auto& name : state.rediscovery.list(classDir)) {
        Supply supply;
        supply.dir = classDir + name + "/";
        supply.type = sysfs::readText(supply.dir + "type").value_or("");
        supply.scope = sysfs::readText(supply.dir + "scope").value_or("");
        // Peripherals (mice, headsets) report scope "Device"; they never power the machine.
        if (supply.scope == "Device") continue;
        if (supply.type == "Battery") {
            supply.open(kBatteryAttributes);
            supply.present = supply.integer("present").value_or(1) != 0;
            state.batteries.push_back(std::move(supply));
        } else if (supply.type == "Mains" || supply.type.starts_with("USB") || supply.type == "Wireless") {
            // Older charger drivers name the kind of USB port in the type ("USB_PD", "USB_DCP").
            supply.open(kAdapterAttributes);
            state.adapters.push_back(std::move(supply));
        }
    }
}

BatteryProperties SysfsBatteryRegistry::read() const {
    std::lock_guard lock(state_->mutex);
    State& state = *state_;
    if (state.rediscovery.due()) discover();
    const auto presenceChanged = [](const Supply& battery) {
        return (battery.integer("present").value_or(1) != 0) != battery.present;
    };
    if (std::any_of(state.batteries.begin(), state.batteries.end(), presenceChanged)) {
        // A battery put in or taken out: its files are found again now, not in a while.
        discover();
        state.rediscovery.restart();
    }
    auto properties = readFound();
    // A file that was there at the last look and fails now belongs to a supply that went.
    const auto failed = [](const Supply& supply) { return supply.anyFailed(); };
    if (std::any_of(state.batteries.begin(), state.batteries.end(), failed) ||
        std::any_of(state.adapters.begin(), state.adapters.end(), failed))
        state.rediscovery.readFailed();
    return properties;
}

BatteryProperties SysfsBatteryRegistry::readFound() const {
    const State& state = *state_;
    std::vector<const Supply*> batteries;
    for (const auto& supply : state.batteries)
        if (supply.present) batteries.push_back(&supply);

    bool externalConnected = false;
    std::optional<std::int64_t> watts;
    for (const auto& supply : state.adapters) {
        // 1 is a fixed-voltage source, 2 a programmable one (USB PD).
        if (supply.integer("online").value_or(0) > 0) {
            // The ACPI adapter has no rating; a USB-C port online beside it may.
            if (!watts) watts = adapterWatts(supply);
            externalConnected = true;
        }
    }
    // Like a machine without an internal battery: no controller and no power source.
    if (batteries.empty()) return {};
    std::vector<Pack> packs;
    packs.reserve(batteries.size());
    for (const Supply* battery : batteries) packs.push_back(readPack(*battery));
    const Pack battery = combined(packs);
    const bool single = packs.size() == 1;

    // What identifies a battery (serial, health, cycles, temperature) is the first one's.
    const Supply& first = *batteries.front();
    SharedValues shared;
    if (single) {
        if (const auto percent = first.integer("capacity"); percent && *percent >= 0) shared.percent = percent;
    } else if (battery.nowMah && battery.fullMah) {
        shared.percent = wholePercent(*battery.nowMah, *battery.fullMah);
    }
    // Serial numbers come from the battery's firmware and need not be valid text.
    if (auto serial = first.text("serial_number"); serial && !serial->empty()) shared.serial = repairUtf8(*serial);

    std::optional<std::int64_t> health;
    if (battery.fullMah && battery.designMah && *battery.designMah >= 1) {
        health = wholePercent(*battery.fullMah, *battery.designMah);
    }
    return {registryProperties(battery, shared, externalConnected, watts), powerSourceDescription(battery, shared, single),
            health};
}

}  // namespace pylonix
