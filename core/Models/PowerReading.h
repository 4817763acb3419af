/*
 * Describes the single figure a sample reports as its total power. It carries enums for the
 * figure's kind and how it was measured, and RawEnumTable specialisations that give each
 * enumerator a text name.
 */
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "Utilities/RawEnum.h"

namespace pylonix {

enum class PowerReadingKind { batteryDischarge, batteryChargeInput, batterySupplement, ioReportSiliconPower };
enum class PowerReadingConfidence { batteryTerminal, ioReport };

template <>
struct RawEnumTable<PowerReadingKind> {
    // The array length is written by hand and must stay in step with PowerReadingKind; each string
    // is its enumerator's own name.
    static constexpr std::array<std::pair<PowerReadingKind, std::string_view>, 4> entries{{
        {PowerReadingKind::batteryDischarge, "batteryDischarge"},
        {PowerReadingKind::batteryChargeInput, "batteryChargeInput"},
        {PowerReadingKind::batterySupplement, "batterySupplement"},
        {PowerReadingKind::ioReportSiliconPower, "ioReportSiliconPower"},
    }};
};

template <>
struct RawEnumTable<PowerReadingConfidence> {
    static constexpr std::array<std::pair<PowerReadingConfidence, std::string_view>, 2> entries{{
        {PowerReadingConfidence::batteryTerminal, "batteryTerminal"},
        {PowerReadingConfidence::ioReport, "ioReport"},
    }};
};

// The one figure that stands for total system power, with its provenance.
struct PowerReading {
    double watts = 0;
    // These defaults describe a silicon-power reading, which is what
    // SystemPowerState::primaryPowerReading falls back to when no battery rule applies.
    PowerReadingKind kind = PowerReadingKind::ioReportSiliconPower;
    std::string label;
    std::string summary;
    PowerReadingConfidence confidence = PowerReadingConfidence::ioReport;

    bool operator==(const PowerReading&) const = default;
};

}  // namespace pylonix
