#include "Services/ThermalService.h"

#include <algorithm>

namespace pylonix {
namespace {

std::shared_ptr<ThermalStatusSource> sourceFor(const std::filesystem::path& root) {
    if (root == "/") {
        static const auto shared = std::make_shared<SysfsThermalStatus>("/");
        return shared;
    }
    return std::make_shared<SysfsThermalStatus>(root);
}

}  // namespace

ThermalService::ThermalService(const std::filesystem::path& root) : source_(sourceFor(root)) {}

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
