#include "Platform/BatteryRegistry.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "Utilities/SameText.h"
#include "Utilities/Utf8.h"

namespace pylonix {
namespace {

constexpr double kIntMax = std::numeric_limits<int>::max();

// A converted value is kept only when it is finite and fits the reader's integer fields.
std::optional<std::int64_t> checked(double value, double lowest = 0) {
    if (!std::isfinite(value) || value < lowest || value > kIntMax) return std::nullopt;
    return std::llround(value);
}

// The attributes a supply is read for. Files that exist are opened when the supply is found
// and read every time; a battery's constants (what a battery device never changes) are read
// then and kept: a battery swapped for another re-creates its supply, which the next walk finds.
constexpr std::array<std::string_view, 22> kAttributes{
    // a battery's, read every time
    "present", "status", "voltage_now", "charge_now", "energy_now", "charge_full", "energy_full", "current_now",
    "power_now", "temp", "cycle_count", "time_to_empty_now", "time_to_full_now", "health", "capacity",
    // an external supply's, read every time
    "online", "voltage_max", "current_max",
    // a battery's constants
    "voltage_min_design", "charge_full_design", "energy_full_design", "serial_number"};
constexpr std::size_t kAdapterFrom = 15;
constexpr std::size_t kConstantsFrom = 18;
static_assert(kAttributes[kAdapterFrom] == "online" && kAttributes[kConstantsFrom] == "voltage_min_design");

// An attribute named by a literal in the code (an implicit conversion): its place in the list
// is found when compiling, and a name not in the list does not compile.
struct Attribute {
    consteval Attribute(const char* name) {
        while (index < kAttributes.size() && kAttributes[index] != name) ++index;
        if (index == kAttributes.size()) throw "not a supply attribute";
    }
    std::size_t index = 0;
};

constexpr std::string_view kReportPrefix = "POWER_SUPPLY_";

// Whether a report key names an attribute: the same letters in upper case ("ENERGY_NOW" names
// "energy_now").
bool namesAttribute(std::string_view key, std::string_view attribute) {
    return key.size() == attribute.size() &&
           std::equal(key.begin(), key.end(), attribute.begin(), [](char k, char a) {
               return k == (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a);
           });
}

}  // namespace

// One supply as found: its kind, how its values are read (its uevent file, else the attribute
// files it has, kept open) and its constants.
struct SysfsBatteryRegistry::Supply {
    struct Constant {
        std::string text;
        std::optional<std::int64_t> number;
    };

    std::string dir;  // ends with '/'
    std::string type;
    std::string scope;
    bool present = true;  // as found: a battery slot that fills or empties gains or loses files
    // The driver's whole report in one file: one read instead of one per attribute. Closed
    // where a tree has none; then the attribute files are read.
    sysfs::AttributeFile uevent;
    std::string reportText;  // the last report, which `reported` points into
    std::array<std::optional<std::string_view>, kConstantsFrom> reported;
    std::array<sysfs::AttributeFile, kConstantsFrom> files;  // closed where the supply has none
    std::array<std::optional<Constant>, kAttributes.size() - kConstantsFrom> constants;
    std::optional<std::string> serial;  // the serial number made valid UTF-8; absent when empty

    void open(std::size_t from, std::size_t to) {
        uevent = sysfs::AttributeFile(dir + "uevent");
        if (const auto report = uevent.readInto(reportText); report && report->find(kReportPrefix) != std::string_view::npos)
            return;
        uevent = {};
        for (std::size_t i = from; i < to; ++i) files[i] = sysfs::AttributeFile(dir + std::string(kAttributes[i]));
    }
    // Takes this reading's values from the report; what the driver could not tell now (and so
    // left out) reads as absent.
    void readReport() {
        if (!uevent.isOpen()) return;
        reported.fill(std::nullopt);
        const auto report = uevent.readInto(reportText).value_or(std::string_view());
        // Lines of "POWER_SUPPLY_", the key, '=' and the value.
        for (std::size_t at = 0; at < report.size();) {
            const std::size_t lineEnd = std::min(report.find('\n', at), report.size());
            const std::string_view line = report.substr(at, lineEnd - at);
            at = lineEnd + 1;
            const std::size_t equals = line.find('=');
            if (!line.starts_with(kReportPrefix) || equals == std::string_view::npos) continue;
            const std::string_view key = line.substr(kReportPrefix.size(), equals - kReportPrefix.size());
            for (std::size_t i = 0; i < kConstantsFrom; ++i) {
                if (namesAttribute(key, kAttributes[i])) {
                    reported[i] = line.substr(equals + 1);
                    break;
                }
            }
        }
    }
    void readConstants() {
        for (std::size_t i = kConstantsFrom; i < kAttributes.size(); ++i) {
            if (auto text = sysfs::readText(dir + std::string(kAttributes[i]))) {
                const auto number = sysfs::parseInteger(*text);
                constants[i - kConstantsFrom] = Constant{std::move(*text), number};
            }
        }
        // Serial numbers come from the battery's firmware and need not be valid text.
        if (const auto& found = constant("serial_number"); found && !found->text.empty()) serial = repairUtf8(found->text);
    }
    const std::optional<Constant>& constant(Attribute attribute) const {
        return constants[attribute.index - kConstantsFrom];
    }
    std::optional<std::int64_t> integer(Attribute attribute) const {
        if (attribute.index < kConstantsFrom && uevent.isOpen()) {
            const auto& value = reported[attribute.index];
            return value ? sysfs::parseInteger(*value) : std::nullopt;
        }
        if (attribute.index < kConstantsFrom) return files[attribute.index].integer();
        const auto& found = constant(attribute);
        return found ? found->number : std::nullopt;
    }
    // The trimmed text of an attribute read every time; `buffer` holds it where it comes from
    // its own file. Viewed in place: the texts are compared, not kept.
    std::optional<std::string_view> text(Attribute attribute, std::string& buffer) const {
        assert(attribute.index < kConstantsFrom);
        if (uevent.isOpen()) {
            const auto& value = reported[attribute.index];
            return value ? std::optional(sysfs::trimmed(*value)) : std::nullopt;
        }
        auto read = files[attribute.index].text();
        if (!read) return std::nullopt;
        buffer = std::move(*read);
        return buffer;
    }
    // The statuses the readings tell apart; any other text the driver reports is `other`.
    enum class Status { other, charging, discharging, full };
    Status status() const {
        std::string buffer;
        const auto text = this->text("status", buffer);
        if (!text) return Status::other;
        if (*text == "Charging") return Status::charging;
        if (*text == "Discharging") return Status::discharging;
        if (*text == "Full") return Status::full;
        return Status::other;
    }
    bool anyFailed() const {
        return uevent.failed() || std::any_of(files.begin(), files.end(), [](const auto& file) { return file.failed(); });
    }
};

namespace {

using Supply = SysfsBatteryRegistry::Supply;
using Status = Supply::Status;

// What both the registry and the power source carry, read once per call.
struct SharedValues {
    std::optional<std::int64_t> percent;
    const std::optional<std::string>* serial = nullptr;  // valid UTF-8, not empty
};


// An adapter's rating from its negotiated maximum voltage and current, when it has both.
std::optional<std::int64_t> adapterWatts(const Supply& supply) {
    const auto microvolts = supply.integer("voltage_max");
    const auto microamps = supply.integer("current_max");
    if (!microvolts || !microamps || *microvolts <= 0 || *microamps <= 0) return std::nullopt;
    return checked(static_cast<double>(*microvolts) * static_cast<double>(*microamps) / 1e12, 1);
}

// The driver's sign for currents and powers varies, so the status decides it where it can.
double signedFlow(double raw, Status status) {
    if (status == Status::discharging) return -std::abs(raw);
    if (status == Status::charging) return std::abs(raw);
    return raw;
}

double positiveOr0(std::optional<std::int64_t> value) { return value && *value > 0 ? static_cast<double>(*value) : 0; }

// Whole percent of part in whole. Capacities converted from energy carry rounding noise, which
// must not take a whole percentage (50.16 Wh of 57 Wh is 88 %) down to the one below.
std::optional<std::int64_t> wholePercent(double part, double whole) {
    if (!(whole > 0)) return std::nullopt;
    return checked(std::floor(part * 100.0 / whole + 1e-9));
}

}  // namespace

// One system battery, read once per call. Capacities are in mAh without rounding: charge_*
// as they are, energy_* converted at the design voltage (else the present one). The drain is
// the battery's flow in the same unit system (mA, or for energy the power over the conversion
// voltage), so capacity over drain is energy over power.
struct SysfsBatteryRegistry::Pack {
    const Supply* supply = nullptr;
    Status status = Status::other;
    std::optional<double> millivolts;
    std::optional<double> nowMah, fullMah, designMah;
    std::optional<double> milliamps;  // signed by the status: negative while discharging
    std::optional<double> drain;      // signed like milliamps
};

namespace {

using Pack = SysfsBatteryRegistry::Pack;

Pack readPack(const Supply& battery) {
    Pack pack;
    pack.supply = &battery;
    pack.status = battery.status();
    const auto voltageNow = battery.integer("voltage_now");  // µV
    if (voltageNow && *voltageNow >= 0) pack.millivolts = std::trunc(*voltageNow / 1000.0);

    // Energy converts at the design voltage, else the present one; 0 when there is neither.
    double conversionMicrovolts = positiveOr0(battery.integer("voltage_min_design"));
    if (conversionMicrovolts <= 0) conversionMicrovolts = positiveOr0(voltageNow);
    bool nowFromEnergy = false;
    const auto capacity = [&](Attribute charge, Attribute energy, bool* fromEnergy) -> std::optional<double> {
        if (const auto microampHours = battery.integer(charge)) return *microampHours / 1000.0;
        const auto microwattHours = battery.integer(energy);
        if (!microwattHours || conversionMicrovolts <= 0) return std::nullopt;
        if (fromEnergy != nullptr) *fromEnergy = true;
        return static_cast<double>(*microwattHours) / conversionMicrovolts * 1000.0;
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
    } else if (conversionMicrovolts > 0) {
        std::optional<double> power;  // µW
        if (microwatts) {
            power = static_cast<double>(*microwatts);
        } else if (microamps && volts > 0) {
            power = *microamps * volts;
        }
        if (power) pack.drain = signedFlow(*power / conversionMicrovolts * 1000.0, pack.status);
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
    Pack all;
    all.supply = packs.front().supply;
    const auto any = [&](Status status) {
        return std::any_of(packs.begin(), packs.end(), [&](const Pack& p) { return p.status == status; });
    };
    const bool allFull = std::all_of(packs.begin(), packs.end(), [](const Pack& p) { return p.status == Status::full; });
    all.status = any(Status::charging)      ? Status::charging
                 : any(Status::discharging) ? Status::discharging
                 : allFull                  ? Status::full
                                            : Status::other;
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
std::optional<double> minutes(double capacity, double drain) {
    const double minutes = capacity / drain * 60.0;
    return std::isfinite(minutes) && minutes >= 0 ? std::optional(minutes) : std::nullopt;
}

// Typed values to write a reading over: the previous one's, or new ones.
template <class Values>
Values& reused(std::optional<Values>& values) {
    if (!values) values.emplace();
    return *values;
}

void fillRegistryValues(BatteryRegistryValues& r, const Pack& battery, const SharedValues& shared,
                        bool externalConnected, std::optional<std::int64_t> watts) {
    const Status status = battery.status;
    const Supply& supply = *battery.supply;
    r.voltage = rounded(battery.millivolts);
    r.rawCurrentCapacity = rounded(battery.nowMah);
    r.rawMaxCapacity = rounded(battery.fullMah);
    r.designCapacity = rounded(battery.designMah);
    r.currentCapacity = shared.percent;

    r.amperage = rounded(battery.milliamps, -kIntMax);
    std::optional<double> toEmpty, toFull;
    if (battery.drain && battery.nowMah) {
        if (*battery.drain < 0) toEmpty = minutes(*battery.nowMah, -*battery.drain);
        if (*battery.drain > 0 && battery.fullMah && *battery.fullMah > *battery.nowMah) {
            toFull = minutes(*battery.fullMah - *battery.nowMah, *battery.drain);
        }
    }
    r.instantTimeToEmpty = toEmpty;
    r.instantTimeToFull = toFull;

    const auto tenths = supply.integer("temp");
    r.temperature = tenths ? checked(*tenths * 10.0, -kIntMax) : std::nullopt;
    const auto cycles = supply.integer("cycle_count");
    r.cycleCount = cycles && *cycles >= 0 ? checked(*cycles) : std::nullopt;
    r.isCharging = status == Status::charging;
    r.fullyCharged = status == Status::full;
    r.externalConnected = externalConnected;
    r.adapterWatts = watts;
    r.serialNumber = *shared.serial;
}

void fillPowerSourceValues(BatteryPowerSourceValues& p, const Pack& battery, const SharedValues& shared,
                           bool driverTimes) {
    const Status status = battery.status;
    const Supply& supply = *battery.supply;
    p.currentCapacity = shared.percent;
    p.isCharging = status == Status::charging;
    p.isCharged = status == Status::full;
    const auto driverMinutes = [&](Attribute attribute) -> std::optional<std::int64_t> {
        const auto seconds = driverTimes ? supply.integer(attribute) : std::nullopt;
        if (!seconds || *seconds < 0) return std::nullopt;
        return *seconds / 60;
    };
    p.timeToEmpty = driverMinutes("time_to_empty_now");
    p.timeToFullCharge = driverMinutes("time_to_full_now");
    // A steady reading keeps the text: the driver's health word rarely changes, and the last
    // one, already valid UTF-8, is the same text when its bytes are the same.
    std::string buffer;
    if (const auto health = supply.text("health", buffer); !health || health->empty()) {
        p.batteryHealth.reset();
    } else if (!p.batteryHealth || !sameText(*p.batteryHealth, *health)) {
        p.batteryHealth = repairUtf8(*health);
    }
    p.serialNumber = *shared.serial;
}

}  // namespace

struct SysfsBatteryRegistry::State {
    explicit State(const Clock& clock) : rediscovery(clock) {}
    std::mutex mutex;
    sysfs::Rediscovery rediscovery;
    std::vector<Supply> batteries;  // system batteries, present or not
    std::vector<Supply> adapters;   // external supplies
    std::vector<Pack> packs;        // the present batteries' readings, kept for their room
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
            supply.open(0, kAdapterFrom);
            supply.readConstants();
            supply.readReport();
            supply.present = supply.integer("present").value_or(1) != 0;
            state.batteries.push_back(std::move(supply));
        } else if (supply.type == "Mains" || supply.type.starts_with("USB") || supply.type == "Wireless") {
            // Older charger drivers name the kind of USB port in the type ("USB_PD", "USB_DCP").
            supply.open(kAdapterFrom, kConstantsFrom);
            state.adapters.push_back(std::move(supply));
        }
    }
}

void SysfsBatteryRegistry::read(BatteryValues& values) const {
    std::lock_guard lock(state_->mutex);
    State& state = *state_;
    if (state.rediscovery.due()) discover();
    readReports();
    const auto presenceChanged = [](const Supply& battery) {
        return (battery.integer("present").value_or(1) != 0) != battery.present;
    };
    if (std::any_of(state.batteries.begin(), state.batteries.end(), presenceChanged)) {
        // A battery put in or taken out: its files are found again now, not in a while.
        discover();
        readReports();
    }
    readFound(values);
    // A file that was there at the last look and fails now belongs to a supply that went.
    const auto failed = [](const Supply& supply) { return supply.anyFailed(); };
    if (std::any_of(state.batteries.begin(), state.batteries.end(), failed) ||
        std::any_of(state.adapters.begin(), state.adapters.end(), failed))
        state.rediscovery.readFailed();
}

void SysfsBatteryRegistry::readReports() const {
    for (auto* supplies : {&state_->batteries, &state_->adapters}) {
        for (auto& supply : *supplies) supply.readReport();
    }
}

void SysfsBatteryRegistry::readFound(BatteryValues& values) const {
    State& state = *state_;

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
    auto& packs = state.packs;
    packs.clear();
    for (const auto& supply : state.batteries)
        if (supply.present) packs.push_back(readPack(supply));
    // Like a machine without an internal battery: no controller and no power source.
    if (packs.empty()) {
        values = {};
        return;
    }
    const bool single = packs.size() == 1;
    std::optional<Pack> all;
    if (!single) all = combined(packs);
    const Pack& battery = single ? packs.front() : *all;

    // What identifies a battery (serial, health, cycles, temperature) is the first one's.
    const Supply& first = *packs.front().supply;
    SharedValues shared;
    if (single) {
        if (const auto percent = first.integer("capacity"); percent && *percent >= 0) shared.percent = percent;
    } else if (battery.nowMah && battery.fullMah) {
        shared.percent = wholePercent(*battery.nowMah, *battery.fullMah);
    }
    shared.serial = &first.serial;

    std::optional<std::int64_t> health;
    if (battery.fullMah && battery.designMah && *battery.designMah >= 1) {
        health = wholePercent(*battery.fullMah, *battery.designMah);
    }
    fillRegistryValues(reused(values.registry), battery, shared, externalConnected, watts);
    fillPowerSourceValues(reused(values.powerSource), battery, shared, single);
    values.healthPercent = health;
}

}  // namespace pylonix
