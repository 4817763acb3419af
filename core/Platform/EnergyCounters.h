#pragma once
// Cumulative energy counters of the machine's power domains.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SysfsFiles.h"

namespace pylonix {

struct EnergyZone {
    std::string name;                  // the domain's own name: "package-0", "core", "uncore", "dram", ...
    std::string id;                    // identifies the zone to energyMicrojoules()
    std::uint64_t wrapMicrojoules = 0;  // the counter's range (it wraps to 0 past it); 0 when unknown
};

class EnergyCounterSource {
public:
    virtual ~EnergyCounterSource() = default;
    // The zones whose counter can be read now.
    virtual std::vector<EnergyZone> zones() const = 0;
    virtual std::optional<std::uint64_t> energyMicrojoules(const EnergyZone& zone) const = 0;
};

// sys/class/powercap RAPL zones (energy_uj, max_energy_range_uj, name). A zone whose counter
// cannot be read (recent kernels let only root read energy_uj) is left out.
class PowercapEnergyCounters final : public EnergyCounterSource {
public:
    explicit PowercapEnergyCounters(const std::filesystem::path& root = "/");
    std::vector<EnergyZone> zones() const override;
    std::optional<std::uint64_t> energyMicrojoules(const EnergyZone& zone) const override;

private:
    sysfs::Root root_;
};

}  // namespace pylonix
