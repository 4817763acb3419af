#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "Models/BatteryInfo.h"
#include "Platform/BatteryRegistry.h"

namespace pylonix {

// Reads the battery controller's values and the power-source description into one
// BatteryInfo. Keeps only the last reading's values, for the registry to write the next one
// over; may be called from several threads at once.
class BatteryService final {
public:
    // `clock` (when the sources are looked for again) must outlive the reader.
    explicit BatteryService(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    explicit BatteryService(std::shared_ptr<const BatteryRegistry> registry);
    ~BatteryService();

    // Absent only when neither the controller nor a power source could be read.
    std::optional<BatteryInfo> read() const;
    // The same written over `info`, the caller's last reading: its texts keep their storage.
    void read(std::optional<BatteryInfo>& info) const;

    // Whole minutes in 0...10080 from a reported number, else absent.
    static std::optional<int> validMinutes(double value);

private:
    struct LastReading;
    std::shared_ptr<const BatteryRegistry> registry_;
    std::unique_ptr<LastReading> last_;
};

}  // namespace pylonix
