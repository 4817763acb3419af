#pragma once
// The dropdown's history graph: the mode selector and, for the current mode,
// the value list, legend, colour and peak handed to the sparkline.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Models/SystemPowerState.h"
#include "UI/ViewModels/DropdownBasics.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::Dropdown {

// Whole degrees in the user's unit ("47°C", "213°F").
std::string formatTemp(double celsius, bool useFahrenheit);

// Value lists in history order; a state without the value is skipped.
std::vector<double> totalPowerHistory(const std::vector<SystemPowerState>& history);
std::vector<double> representativeTemperatureHistory(const std::vector<SystemPowerState>& history);
std::vector<double> networkThroughputHistory(const std::vector<SystemPowerState>& history);

// The current reading's label, else the newest one in history, else "CPU Avg".
std::string temperatureGraphLabel(const SystemPowerState& current, const std::vector<SystemPowerState>& history);

struct GraphModeButton {
    GraphMode mode = GraphMode::power;
    std::string title;
    std::string icon;
    std::string tooltip;
    bool selected = false;
};
std::array<GraphModeButton, 3> graphModeButtons(GraphMode current);

struct GraphModel {
    std::string legend;  // series label
    Tone tone = Tone::green;
    std::optional<std::string> peak;
    std::vector<double> values;
    std::string emptyText;  // shown instead of the chart below two values

    bool showsChart() const { return values.size() >= 2; }
};

GraphModel graphModel(const SystemPowerState& current, const std::vector<SystemPowerState>& history,
                      const Settings& settings);

}  // namespace pylonix::Dropdown
