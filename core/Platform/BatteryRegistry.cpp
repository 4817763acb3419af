#include "Platform/BatteryRegistry.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <string>
#include <vector>

#include "Platform/BatteryPacks.h"
#include "Utilities/SameText.h"
#include "Utilities/Utf8.h"

namespace pylonix {
namespace {

using namespace BatteryPacks;

constexpr double kIntMax = std::numeric_limits<int>::max();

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

// What both the registry and the power source carry, read once per call.
struct SharedValues {
    std::optional<std::int64_t> percent;
    const std::optional<std::string>* serial = nullptr;  // valid UTF-8, not empty
};

Reading reading(const Supply& battery) {
    return {
        .status = battery.status(),
        .voltageNow = battery.integer("voltage_now"),
        .voltageMinDesign = battery.integer("voltage_min_design"),
        .chargeNow = battery.integer("charge_now"),
        .chargeFull = battery.integer("charge_full"),
        .chargeFullDesign = battery.integer("charge_full_design"),
        .energyNow = battery.integer("energy_now"),
        .energyFull = battery.integer("energy_full"),
        .energyFullDesign = battery.integer("energy_full_design"),
        .currentNow = battery.integer("current_now"),
        .powerNow = battery.integer("power_now"),
    };
}

// Typed values to write a reading over: the previous one's, or new ones.
template <class Values>
Values& reused(std::optional<Values>& values) {
    if (!values) values.emplace();
    return *values;
}

// `supply` is the first battery's: what identifies a battery (serial, health, cycles,
// temperature) is the first one's.
void fillRegistryValues(BatteryRegistryValues& r, const Pack& battery, const Supply& supply, const SharedValues& shared,
                        bool externalConnected, std::optional<std::int64_t> watts) {
    const Status status = battery.status;
    r.voltage = rounded(battery.millivolts);
    r.rawCurrentCapacity = rounded(battery.nowMah);
    r.rawMaxCapacity = rounded(battery.fullMah);
    r.designCapacity = rounded(battery.designMah);
    r.currentCapacity = shared.percent;

    r.amperage = rounded(battery.milliamps, -kIntMax);
    const auto [toEmpty, toFull] = times(battery);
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

void fillPowerSourceValues(BatteryPowerSourceValues& p, const Pack& battery, const Supply& supply,
                           const SharedValues& shared, bool driverTimes) {
    const Status status = battery.status;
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
            if (!watts) watts = BatteryPacks::adapterWatts(supply.integer("voltage_max"), supply.integer("current_max"));
            externalConnected = true;
        }
    }
    auto& packs = state.packs;
    packs.clear();
    const Supply* firstPresent = nullptr;
    for (const auto& supply : state.batteries) {
        if (!supply.present) continue;
        packs.push_back(pack(reading(supply)));
        if (firstPresent == nullptr) firstPresent = &supply;
    }
    // Like a machine without an internal battery: no controller and no power source.
    if (packs.empty()) {
        values = {};
        return;
    }
    const bool single = packs.size() == 1;
    std::optional<Pack> all;
    if (!single) all = combined(packs);
    const Pack& battery = single ? packs.front() : *all;

    const Supply& first = *firstPresent;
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
    fillRegistryValues(reused(values.registry), battery, first, shared, externalConnected, watts);
    fillPowerSourceValues(reused(values.powerSource), battery, first, shared, single);
    values.healthPercent = health;
}

}  // namespace pylonix
