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
    // Readers of the real system ("/") share one source, so a pressure rise is seen whichever
    // reader polls next.
    explicit ThermalService(const std::filesystem::path& root = "/");
    explicit ThermalService(std::shared_ptr<ThermalStatusSource> source);

    ThermalInfo read() const;

private:
    int readThermalPressure() const;

    std::shared_ptr<ThermalStatusSource> source_;
};

}  // namespace pylonix
