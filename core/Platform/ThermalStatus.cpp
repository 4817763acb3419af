/*
 * Reports Linux thermal conditions from sysfs: a 0–3 state from thermal-zone temperatures against
 * their trip points, a pressure level from the CPU throttle counters, and low-power mode from the
 * ACPI platform profile. Every public call takes the mutex, lets discoverIfDue rebuild the lists
 * of zones, throttle counters and profile when the Rediscovery schedule says so, then reads the
 * files those lists hold open. A read failure on any held file is passed to Rediscovery through
 * noteFailure, so the next call can look for devices again. Pressure keeps state between calls:
 * the last summed counts and when each sum last rose.
 */
#include "Platform/ThermalStatus.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace pylonix {
namespace {

// Zone temperatures outside this range are sensor faults, not readings.
constexpr std::int64_t kLowestPlausible = -60'000;
constexpr std::int64_t kHighestPlausible = 200'000;

// A zone with several trips of one kind keeps the lowest: passive trips at 95000 and 85000 give
// 85000.
void keepLowest(std::optional<std::int64_t>& slot, std::int64_t value) {
    if (!slot || value < *slot) slot = value;
}

}  // namespace

SysfsThermalStatus::SysfsThermalStatus(const std::filesystem::path& root, const Clock& clock)
    : root_(root), clock_(clock), rediscovery_(clock) {}

// Margins are in m°C and the highest level reached wins. With only hot = 100000, t = 96000 misses
// 3 (needs 100000) but meets 2 (needs 95000). With only critical = 105000, the same t meets 2
// (needs 95000).
int SysfsThermalStatus::zoneState(std::int64_t t, const ZoneTrips& trips) {
    const auto within = [t](const std::optional<std::int64_t>& trip, std::int64_t margin) {
        return trip && t >= *trip - margin;
    };
    if (within(trips.hot, 0) || within(trips.critical, 5'000)) return 3;
    if (within(trips.passive, 0) || within(trips.hot, 5'000) || within(trips.critical, 10'000)) return 2;
    if (within(trips.passive, 10'000) || within(trips.hot, 15'000) || within(trips.critical, 20'000)) return 1;
    return 0;
}

void SysfsThermalStatus::discoverIfDue() {
    // The walk is started before the lists are cleared, and a call that is not due keeps the
    // current files open.
    if (!rediscovery_.due()) return;
    rediscovery_.walkStarts();
    zones_.clear();
    const std::string classDir = root_.path("sys/class/thermal/");
    for (const auto& name : rediscovery_.list(classDir)) {
        if (!sysfs::indexedName(name, "thermal_zone")) continue;
        const std::string zone = classDir + name + "/";
        Zone entry{sysfs::AttributeFile(zone + "temp"), {}};
        // A zone whose temperature file cannot be opened is left out until the next discovery.
        if (!entry.temperature.isOpen()) continue;
        // Trip points are firmware settings: read with the zones, not every tick.
        for (int index = 0;; ++index) {
            const std::string prefix = zone + "trip_point_" + std::to_string(index);
            const auto type = sysfs::readText(prefix + "_type");
            if (!type) break;
            // Active trips only step fans up and play no part in the state: not read.
            if (*type != "passive" && *type != "hot" && *type != "critical") continue;
            const auto tripTemperature = sysfs::readInteger(prefix + "_temp");
            // Unused trips read 0 or below (or absurdly high values on some firmware).
            if (!tripTemperature || *tripTemperature <= 0 || *tripTemperature > kHighestPlausible) continue;
            if (*type == "passive") keepLowest(entry.trips.passive, *tripTemperature);
            if (*type == "hot") keepLowest(entry.trips.hot, *tripTemperature);
            if (*type == "critical") keepLowest(entry.trips.critical, *tripTemperature);
        }
        // Without a trip a zone's state is 0 at any temperature: not worth a read per tick.
        if (!entry.trips.passive && !entry.trips.hot && !entry.trips.critical) continue;
        zones_.push_back(std::move(entry));
    }

    throttles_.clear();
    // A package's counter is the same in each of its processors, a core's in each of its
    // hardware threads: one of each is read, from the first processor that has it.
    std::set<std::int64_t> packagesCounted;
    std::set<std::pair<std::int64_t, std::int64_t>> coresCounted;
    const std::string cpuDir = root_.path("sys/devices/system/cpu/");
    for (const auto& name : rediscovery_.list(cpuDir)) {
        if (!sysfs::indexedName(name, "cpu")) continue;
        const std::string topology = cpuDir + name + "/topology/";
        const auto package = sysfs::readInteger(topology + "physical_package_id");
        const auto core = sysfs::readInteger(topology + "core_id");
        // For example, cpu0 and cpu1 on package 0, core 0: cpu1 finds both already counted and is
        // skipped. A processor whose package id cannot be read counts nothing, so both of its
        // files are opened.
        const bool packageCounted = package && packagesCounted.contains(*package);
        const bool coreCounted = package && core && coresCounted.contains({*package, *core});
        if (packageCounted && coreCounted) continue;
        const std::string dir = cpuDir + name + "/thermal_throttle/";
        Throttle throttle;
        if (!coreCounted) throttle.core = sysfs::AttributeFile(dir + "core_throttle_count");
        if (!packageCounted) throttle.package = sysfs::AttributeFile(dir + "package_throttle_count");
        // An id is marked only once its file opened, so a later processor of the same package or
        // core can still supply the counter.
        if (package && throttle.package.isOpen()) packagesCounted.insert(*package);
        if (package && core && throttle.core.isOpen()) coresCounted.insert({*package, *core});
        if (throttle.core.isOpen() || throttle.package.isOpen()) {
            throttles_.push_back(std::move(throttle));
        } else {
            // A processor brought online gains its counters.
            rediscovery_.watch(dir);
        }
    }
    const std::string profileDir = root_.path("sys/firmware/acpi/");
    profile_ = sysfs::AttributeFile(profileDir + "platform_profile");
    if (!profile_.isOpen()) rediscovery_.watch(profileDir);
}

// A file that was there at discovery and fails now belongs to a device that went.
void SysfsThermalStatus::noteFailure(const sysfs::AttributeFile& file) {
    if (file.failed()) rediscovery_.readFailed();
}

int SysfsThermalStatus::thermalState() {
    std::lock_guard lock(mutex_);
    discoverIfDue();
    return stateLocked();
}

std::optional<std::uint64_t> SysfsThermalStatus::thermalPressureLevel() {
    std::lock_guard lock(mutex_);
    discoverIfDue();
    return pressureLevelLocked();
}

bool SysfsThermalStatus::isLowPowerModeEnabled() {
    std::lock_guard lock(mutex_);
    discoverIfDue();
    return lowPowerModeLocked();
}

ThermalStatusSource::Reading SysfsThermalStatus::read() {
    std::lock_guard lock(mutex_);
    discoverIfDue();
    // One lock and one discovery serve all three readings, so they describe the same moment and
    // the same files.
    return {stateLocked(), pressureLevelLocked(), lowPowerModeLocked()};
}

// Unreadable and implausible temperatures are skipped, so with no usable zone the state is 0.
int SysfsThermalStatus::stateLocked() {
    int state = 0;
    for (auto& zone : zones_) {
        const auto temperature = zone.temperature.integer();
        noteFailure(zone.temperature);
        if (!temperature || *temperature < kLowestPlausible || *temperature > kHighestPlausible) continue;
        state = std::max(state, zoneState(*temperature, zone.trips));
    }
    return state;
}

// The counts are absent only when no counter could be read. Negative values add nothing, and the
// sums span every processor kept at discovery.
std::optional<SysfsThermalStatus::ThrottleCounts> SysfsThermalStatus::readThrottleCounts() {
    std::optional<ThrottleCounts> counts;
    for (auto& throttle : throttles_) {
        const auto core = throttle.core.integer();
        const auto package = throttle.package.integer();
        noteFailure(throttle.core);
        noteFailure(throttle.package);
        if (!core && !package) continue;
        if (!counts) counts = ThrottleCounts{};
        if (core && *core > 0) counts->core += static_cast<std::uint64_t>(*core);
        if (package && *package > 0) counts->package += static_cast<std::uint64_t>(*package);
    }
    return counts;
}

// The first reading that has counts only records them and returns 0. Example: if the package sum
// was 12 and reads 13 at 100 s, each reading before 110 s returns 2. When no counter reads, all
// history is dropped.
std::optional<std::uint64_t> SysfsThermalStatus::pressureLevelLocked() {
    const auto counts = readThrottleCounts();
    const auto now = clock_.monotonicNow();
    if (!counts) {
        previous_.reset();
        packageRoseAt_.reset();
        coreRoseAt_.reset();
        return std::nullopt;
    }
    if (previous_) {
        if (counts->package > previous_->package) packageRoseAt_ = now;
        if (counts->core > previous_->core) coreRoseAt_ = now;
    }
    previous_ = counts;
    // The window is open-ended: a rise exactly `pressureWindow` ago no longer counts.
    const auto recent = [&](const std::optional<std::chrono::nanoseconds>& at) {
        return at && now - *at < pressureWindow;
    };
    // Package throttling holds back the whole chip; core throttling only some cores.
    if (recent(packageRoseAt_)) return 2;
    if (recent(coreRoseAt_)) return 1;
    return 0;
}

bool SysfsThermalStatus::lowPowerModeLocked() {
    // With no profile file, nothing is read and no failure is reported.
    if (!profile_.isOpen()) return false;
    const auto profile = profile_.text();
    noteFailure(profile_);
    return profile && *profile == "low-power";
}

}  // namespace pylonix
