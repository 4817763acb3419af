#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "Models/BatteryInfo.h"
#include "Platform/BatteryRegistry.h"

namespace pylonix {

// Reads the battery controller's properties and the power-source description into one
// BatteryInfo. Keeps only the last reading's dictionaries, for the registry to write the next
// one over; may be called from several threads at once.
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

    struct TimeEstimate {
        int minutes = 0;
        BatteryTimeRemainingKind kind = BatteryTimeRemainingKind::untilEmpty;
    };
    // Exposed for tests: the time rules over already-merged values.
    static std::optional<TimeEstimate> timeEstimate(const std::optional<PropertyDictionary>& registry,
                                                    const std::optional<PropertyDictionary>& powerSource,
                                                    bool isCharging, bool isFullyCharged, bool acConnected,
                                                    double wattage, int currentCapacity, int maxCapacity,
                                                    double amperage);
    // Whole minutes in 0...10080 from a reported number, else absent.
    static std::optional<int> validMinutes(const PropertyDictionary* value);
    static std::optional<int> validMinutes(double value);

private:
    struct LastReading;
    std::shared_ptr<const BatteryRegistry> registry_;
    std::unique_ptr<LastReading> last_;
};

}  // namespace pylonix
