/*
 * Maps the source's raw reading into a ThermalInfo. State codes 1, 2 and 3 become fair, serious
 * and critical, and any other code becomes nominal. The pressure level is capped at 4 and is 0
 * when absent.
 */
#include "Services/ThermalService.h"

#include <algorithm>

namespace pylonix {
ThermalService::ThermalService(const std::filesystem::path& root, const Clock& clock)
    : source_(std::make_shared<SysfsThermalStatus>(root, clock)) {}

ThermalService::ThermalService(std::shared_ptr<ThermalStatusSource> source) : source_(std::move(source)) {}

ThermalInfo ThermalService::read() const {
    const auto reading = source_->read();
    ThermalInfo info;
    switch (reading.state) {
        case 1: info.state = ThermalState::fair; break;
        case 2: info.state = ThermalState::serious; break;
        case 3: info.state = ThermalState::critical; break;
        default: info.state = ThermalState::nominal; break;
    }
    info.pressure = reading.pressureLevel ? static_cast<int>(std::min<std::uint64_t>(*reading.pressureLevel, 4)) : 0;
    info.isLowPowerMode = reading.lowPowerMode;
    return info;
}

}  // namespace pylonix
