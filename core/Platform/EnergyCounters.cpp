/*
 * Finds the powercap RAPL zones under the root and reads their cumulative energy counters. Each
 * public call takes the state's mutex and then calls discoverIfDue. When the Rediscovery schedule
 * says a look is due, that call rebuilds the zone list, the open counter files kept in the same
 * order, and the names of unreadable zones. energyMicrojoules matches the caller's zones by id and
 * reports failed reads to the schedule.
 */
#include "Platform/EnergyCounters.h"

#include <algorithm>

namespace pylonix {

PowercapEnergyCounters::PowercapEnergyCounters(const std::filesystem::path& root, const Clock& clock)
    : root_(root), state_(std::make_unique<State>(clock)) {}

PowercapEnergyCounters::~PowercapEnergyCounters() = default;

// Runs only with the state's mutex held, since every caller takes it first. All three lists are
// cleared together so that zones and counters stay parallel.
void PowercapEnergyCounters::discoverIfDue() const {
    State& state = *state_;
    if (!state.rediscovery.due()) return;
    state.rediscovery.walkStarts();
    state.zones.clear();
    state.counters.clear();
    state.unreadableZones.clear();
    const std::string classDir = root_.path("sys/class/powercap/");
    for (const auto& entry : state.rediscovery.list(classDir)) {
        // The MMIO interface repeats the package counter of the MSR one; counting both would
        // double the package energy.
        if (entry.find("rapl") == std::string::npos || entry.find("mmio") != std::string::npos) continue;
        const std::string dir = classDir + entry + "/";
        const auto name = sysfs::readText(dir + "name");
        if (!name || name->empty()) continue;
        sysfs::AttributeFile counter(dir + "energy_uj");
        // Recent kernels let only root read the counter: such a zone is left out.
        if (const auto value = counter.integer(); !value || *value < 0) {
            state.unreadableZones.push_back(*name);
            continue;
        }
        // A missing, zero or negative figure becomes 0, which EnergyZone takes to mean unknown.
        const auto positive = [](const std::optional<std::int64_t>& value) {
            return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
        };
        // The zone's id is its directory path, and energyMicrojoules matches on this.
        state.zones.push_back({*name, dir, positive(sysfs::readInteger(dir + "max_energy_range_uj")),
                               positive(sysfs::readInteger(dir + "max_power_range_uw"))});
        state.counters.push_back(std::move(counter));
    }
}

bool PowercapEnergyCounters::countersNeedReadAccess() const {
    std::lock_guard lock(state_->mutex);
    discoverIfDue();
    return state_->zones.empty() && !state_->unreadableZones.empty();
}

std::vector<std::string> PowercapEnergyCounters::unreadableZoneNames() const {
    std::lock_guard lock(state_->mutex);
    discoverIfDue();
    return state_->unreadableZones;
}

std::vector<EnergyZone> PowercapEnergyCounters::zones() const {
    std::lock_guard lock(state_->mutex);
    discoverIfDue();
    return state_->zones;
}

void PowercapEnergyCounters::energyMicrojoules(std::span<const EnergyZone* const> zones,
                                               std::vector<std::optional<std::uint64_t>>& counters) const {
    std::lock_guard lock(state_->mutex);
    discoverIfDue();
    State& state = *state_;
    // Every slot starts out absent, so a zone not found, or with a failed or negative read, stays
    // nullopt.
    counters.assign(zones.size(), std::nullopt);
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const EnergyZone& zone = *zones[i];
        // Found by its id (a handful of zones): a zone not found at the last look, gone or
        // another source's, reads as absent.
        const auto found = std::find_if(state.zones.begin(), state.zones.end(),
                                        [&](const EnergyZone& known) { return known.id == zone.id; });
        if (found == state.zones.end()) continue;
        // The offset found in zones is valid in counters because discovery pushes onto both lists
        // in step.
        const auto& counter = state.counters[static_cast<std::size_t>(found - state.zones.begin())];
        const auto value = counter.integer();
        // A counter that was open at the last look and fails now makes the next call look again.
        if (counter.failed()) state.rediscovery.readFailed();
        if (value && *value >= 0) counters[i] = static_cast<std::uint64_t>(*value);
    }
}

}  // namespace pylonix
