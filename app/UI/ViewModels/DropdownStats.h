#pragma once
// The dropdown's compact rows under the graph: live network rates, data used
// since start, the stats row (battery, temperature or power, fans) and the
// temperature highlights.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Models/SystemPowerState.h"
#include "Models/TemperatureInsights.h"
#include "UI/ViewModels/DropdownBasics.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::Dropdown {

struct NetworkRowModel {
    Tone inArrowTone = Tone::secondary;
    std::string inText;
    Tone inTone = Tone::secondary;
    Tone outArrowTone = Tone::secondary;
    std::string outText;
    Tone outTone = Tone::secondary;
    std::optional<std::string> topProcess;
};
NetworkRowModel networkRow(const NetworkSnapshot& network);

struct DataUsedModel {
    std::string inText;
    std::string outText;
};
DataUsedModel dataUsedRow(std::uint64_t totalBytesIn, std::uint64_t totalBytesOut);

// Icon, bold value over a label, with a tooltip (empty for none).
struct StatCellModel {
    std::string icon;
    std::string value;
    std::string label;
    Tone valueTone = Tone::primary;
    std::string tooltip;
    bool labelIsNotice = false;  // the label says why there is no figure: wrapped, never cut
};

// "1h 5m left", "40m to full"; "Battery" without a time.
std::string timeRemaining(const BatteryInfo& battery);

StatCellModel batteryCell(const BatteryInfo& battery);
StatCellModel thermalCell(const SystemPowerState& state, bool useFahrenheit);
// Without a power reading: "No Data" over why, where the Energy tab says why, else over "Power".
StatCellModel powerCell(const SystemPowerState& state);

struct FanLine {
    std::string text;
    Tone tone = Tone::green;
    bool operator==(const FanLine&) const = default;
};
struct FanCellModel {
    std::vector<FanLine> lines;  // "No Data" (secondary) without fans
    std::string label;
};
// Load colour; a fan without a usable speed range has no load to show.
Tone fanTone(const FanInfo& fan);
FanCellModel fanCell(const std::vector<FanInfo>& fans);

struct SensorItem {
    std::string id;
    std::string value;
    Tone tone = Tone::primary;
    std::string label;
};
std::vector<SensorItem> sensorStrip(const std::vector<TemperatureDisplayReading>& highlights, bool useFahrenheit);

}  // namespace pylonix::Dropdown
