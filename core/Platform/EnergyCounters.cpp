#include "Platform/EnergyCounters.h"

namespace pylonix {

PowercapEnergyCounters::PowercapEnergyCounters(const std::filesystem::path& root) : root_(root) {}

std::vector<EnergyZone> PowercapEnergyCounters::zones() const {
    const std::string classDir = root_.path("sys/class/powercap/");
    std::vector<EnergyZone> result;
    for (const auto& entry : sysfs::listDirectory(classDir)) {
        // The MMIO interface repeats the package counter of the MSR one; counting both would
        // double the package energy.
        if (entry.find("rapl") == std::string::npos || entry.find("mmio") != std::string::npos) continue;
        const std::string dir = classDir + entry + "/";
        const auto name = sysfs::readText(dir + "name");
        if (!name || name->empty() || !energyMicrojoules(EnergyZone{*name, dir, 0})) continue;
        const auto range = sysfs::readInteger(dir + "max_energy_range_uj");
        result.push_back({*name, dir, range && *range > 0 ? static_cast<std::uint64_t>(*range) : 0});
    }
    return result;
}

std::optional<std::uint64_t> PowercapEnergyCounters::energyMicrojoules(const EnergyZone& zone) const {
    const auto value = sysfs::readInteger(zone.id + "energy_uj");
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

}  // namespace pylonix
