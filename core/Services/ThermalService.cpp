#include "Services/ThermalService.h"

#include <algorithm>

namespace pylonix {
ThermalService::ThermalService(const std::filesystem::path& root, const Clock& clock)
    : source_(std::make_shared<SysfsThermalStatus>(root, clock)) {}

ThermalService::ThermalService(std::shared_ptr<ThermalStatusSource> source) : source_(std::move(source)) {}

ThermalInfo ThermalService::read() const {
    ThermalInfo info;
    switch (source_->thermalState()) {
        case 1: info.state = ThermalState::fair; break;
        case 2: info.state = ThermalState::serious; break;
        case 3: info.state = ThermalState::critical; break;
        default: info.state = ThermalState::nominal; break;
    }
    info.pressure = readThermalPressure();
    info.isLowPowerMode = source_->isLowPowerModeEnabled();
    return info;
}

int ThermalService::readThermalPressure() const {
    const auto level = source_->thermalPressureLevel();
    if (!level) return 0;
    return static_cast<int>(std::min<std::uint64_t>(*level, 4));
}

}  // namespace pylonix
