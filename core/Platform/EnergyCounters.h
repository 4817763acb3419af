#pragma once
// Cumulative energy counters of the machine's power domains.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/SysfsFiles.h"
#include "Utilities/Clock.h"

namespace pylonix {

struct EnergyZone {
    std::string name;                  // the domain's own name: "package-0", "core", "uncore", "dram", ...
    std::string id;                    // identifies the zone to energyMicrojoules()
    std::uint64_t wrapMicrojoules = 0;  // the counter's range (it wraps to 0 past it); 0 when unknown
    std::uint64_t maxPowerMicrowatts = 0;  // the most the zone can draw, where the kernel says; 0 when unknown
};

class EnergyCounterSource {
public:
    virtual ~EnergyCounterSource() = default;
    // The zones whose counter can be read now.
    virtual std::vector<EnergyZone> zones() const = 0;
    // The counters of `zones`, read one after another into `counters` (one per zone): absent where a zone
    // (known by its id) was not found at the last look or could not be read.
    virtual void energyMicrojoules(std::span<const EnergyZone* const> zones,
                                   std::vector<std::optional<std::uint64_t>>& counters) const = 0;
    // Zones exist but none of their counters can be read (they need read access).
    virtual bool countersNeedReadAccess() const { return false; }
    // The names of the zones left out of zones() because their counter cannot be read.
    virtual std::vector<std::string> unreadableZoneNames() const { return {}; }
};

// sys/class/powercap RAPL zones (energy_uj, max_energy_range_uj, max_power_range_uw, name). A zone whose counter
// cannot be read (recent kernels let only root read energy_uj) is left out. The zones are found
// once and looked for again on the Rediscovery schedule; their counters stay open. A zone not
// found at the last look reads as absent. Safe to call from several threads.
class PowercapEnergyCounters final : public EnergyCounterSource {
public:
    // `clock` must outlive the counters.
    explicit PowercapEnergyCounters(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    ~PowercapEnergyCounters() override;
    std::vector<EnergyZone> zones() const override;
    void energyMicrojoules(std::span<const EnergyZone* const> zones,
                           std::vector<std::optional<std::uint64_t>>& counters) const override;
    bool countersNeedReadAccess() const override;
    std::vector<std::string> unreadableZoneNames() const override;

private:
    struct State {
        explicit State(const Clock& clock) : rediscovery(clock) {}
        std::mutex mutex;
        sysfs::Rediscovery rediscovery;
        std::vector<EnergyZone> zones;
        std::vector<sysfs::AttributeFile> counters;  // parallel to zones
        std::vector<std::string> unreadableZones;  // names of the zones left out at the last look
    };
    void discoverIfDue() const;

    sysfs::Root root_;
    // What the last look found and the open counters: every read, const or not, may look again
    // and change it, under its mutex (several threads may read).
    std::unique_ptr<State> state_;
};

}  // namespace pylonix
