#pragma once
// The whole tray dropdown as plain values: which rows show and what each
// says, computed afresh from the engine's state, the settings and the
// recorder's state. The widget copies these fields into place.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Models/SystemPowerState.h"
#include "UI/ViewModels/DropdownBasics.h"
#include "UI/ViewModels/DropdownControls.h"
#include "UI/ViewModels/DropdownGraph.h"
#include "UI/ViewModels/DropdownHero.h"
#include "UI/ViewModels/DropdownStats.h"

namespace pylonix::Dropdown {

struct Inputs {
    const SystemPowerState& state;
    const std::vector<SystemPowerState>& history;
    std::uint64_t totalBytesInSinceStart = 0;
    std::uint64_t totalBytesOutSinceStart = 0;
    std::optional<double> pollUtilizationFraction;
    const Settings& settings;
    const SessionQuickState& session;
    bool lastCopyFailed = false;
};

// A network snapshot, or any byte counted since start.
bool hasMonitoringNetworkData(const SystemPowerState& state, std::uint64_t totalIn, std::uint64_t totalOut);

struct Model {
    HeroModel hero;
    CopyButtonModel copyButton;
    std::array<GraphModeButton, 3> modeButtons;
    GraphModel graph;
    std::optional<NetworkRowModel> networkRow;
    std::optional<DataUsedModel> dataUsed;
    std::optional<StatCellModel> batteryCell;  // absent without a battery
    StatCellModel secondaryCell;               // temperature, or power in the other faces
    FanCellModel fanCell;
    std::vector<SensorItem> sensorStrip;  // empty: the strip is hidden
    bool lowPowerMode = false;
    std::string refreshIntervalText;
    std::optional<std::string> pollWarning;
    SessionBlockModel session;
};

Model model(const Inputs& inputs);

}  // namespace pylonix::Dropdown
