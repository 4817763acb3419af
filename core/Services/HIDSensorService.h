#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "Models/TemperatureSensor.h"
#include "Platform/HIDTemperatureSystem.h"

namespace pylonix {

// Temperatures of the HID temperature-sensor services, keyed by product name. Creates its client
// on first use and keeps it; one caller at a time.
class HIDSensorService final {
public:
    // `clock` (when the sources are looked for again) must outlive the reader.
    explicit HIDSensorService(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    explicit HIDSensorService(std::shared_ptr<const HIDTemperatureSystem> system);

    // Sorted by name; sensors of equal name keep the services' order and get numbered keys.
    std::vector<TemperatureSensor> readTemperatures();

    // The two steps of readTemperatures(), for callers that run them separately.
    HIDTemperatureClient* acquireContext();
    static std::vector<TemperatureSensor> collectSensors(HIDTemperatureClient& context);

private:
    std::shared_ptr<const HIDTemperatureSystem> system_;
    std::unique_ptr<HIDTemperatureClient> cachedContext_;
};

}  // namespace pylonix
