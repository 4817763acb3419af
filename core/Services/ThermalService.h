#pragma once
#include <filesystem>
#include <memory>

#include "Models/ThermalInfo.h"
#include "Platform/ThermalStatus.h"

namespace pylonix {

// Reads the thermal state, the thermal-pressure level and the low-power switch. May be called
// from several threads at once.
class ThermalService final {
public:
    // A source of its own, so other readers' reads never change what this one sees; `clock`
    // (the pressure window) must outlive it.
    explicit ThermalService(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    explicit ThermalService(std::shared_ptr<ThermalStatusSource> source);

    ThermalInfo read() const;

private:
    std::shared_ptr<ThermalStatusSource> source_;
};

}  // namespace pylonix
