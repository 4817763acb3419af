/*
 * Keeps two separate scales. One is the operating system's thermal state, whose enum carries a
 * raw-text table for conversion. The other is an integer thermal-pressure level that
 * thermalPressureName labels. ThermalInfo holds one current value of each, plus the low-power
 * flag.
 */
#pragma once
#include <array>
#include <string_view>

#include "Utilities/RawEnum.h"

namespace pylonix {

// The operating system's thermal state 0...3.
enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

template <>
struct RawEnumTable<ThermalState> {
    // Four entries, one per enumerator, each with lowercase text, unlike the capitalized pressure
    // names below.
    static constexpr std::array<std::pair<ThermalState, std::string_view>, 4> entries{{
        {ThermalState::nominal, "nominal"},
        {ThermalState::fair, "fair"},
        {ThermalState::serious, "serious"},
        {ThermalState::critical, "critical"},
    }};
};

// The display name of a thermal-pressure level; "Unknown" outside 0...4.
constexpr std::string_view thermalPressureName(int pressure) {
    switch (pressure) {
        case 0: return "Nominal";
        case 1: return "Moderate";
        case 2: return "Heavy";
        case 3: return "Trapping";
        case 4: return "Sleeping";
        // Every level outside 0...4, such as -1 or 5, lands here.
        default: return "Unknown";
    }
}

struct ThermalInfo {
    ThermalState state = ThermalState::nominal;
    int pressure = 0;  // thermal-pressure level 0...4
    bool isLowPowerMode = false;
};

}  // namespace pylonix
