#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Utilities/RawEnum.h"

namespace pylonix {

enum class BatteryTimeRemainingKind { untilEmpty, untilFull };

template <>
struct RawEnumTable<BatteryTimeRemainingKind> {
    static constexpr std::array<std::pair<BatteryTimeRemainingKind, std::string_view>, 2> entries{{
        {BatteryTimeRemainingKind::untilEmpty, "untilEmpty"},
        {BatteryTimeRemainingKind::untilFull, "untilFull"},
    }};
};

// One battery reading.
struct BatteryInfo {
    int chargePercent = 0;    // never above 100
    int currentCapacity = 0;  // mAh
    int maxCapacity = 0;      // mAh
    int designCapacity = 0;   // mAh
    int healthPercent = 0;    // never above 100
    int cycleCount = 0;
    double voltage = 0;       // V
    double amperage = 0;      // A, negative while discharging
    double wattage = 0;       // W, voltage x amperage, signed like amperage
    double temperature = 0;   // degrees C
    bool isCharging = false;
    bool isFullyCharged = false;
    bool acConnected = false;
    std::optional<int> adapterWatts;
    std::optional<int> timeRemaining;  // minutes
    std::optional<BatteryTimeRemainingKind> timeRemainingKind;
    std::string health = "Unknown";
    std::optional<std::string> serialNumber;

    std::optional<int> timeToEmpty() const {
        return timeRemainingKind == BatteryTimeRemainingKind::untilEmpty ? timeRemaining : std::nullopt;
    }
    std::optional<int> timeToFullCharge() const {
        return timeRemainingKind == BatteryTimeRemainingKind::untilFull ? timeRemaining : std::nullopt;
    }
    // The adapter is connected but does not cover the load.
    bool isPluggedInAndDraining() const { return acConnected && wattage < -1.0 && !isFullyCharged; }
    bool isInsufficientCharger() const { return isPluggedInAndDraining(); }
    // Many batteries have no temperature sensor: 0 stands for none.
    std::optional<double> knownTemperature() const {
        return temperature != 0 ? std::optional(temperature) : std::nullopt;
    }
    // The condition the battery reported ("Good", "Overheat", ...); "Unknown" stands for none.
    std::optional<std::string_view> knownHealth() const {
        return health.empty() || health == "Unknown" ? std::nullopt : std::optional<std::string_view>(health);
    }
};

}  // namespace pylonix
