/*
 * Turns the engine's state history into the series that the dropdown's sparkline draws for the
 * mode the settings pick. Each per-mode extractor runs over the history through one collect helper
 * that drops states lacking the value, so a series can be shorter than the history. graphModel
 * then picks the legend, empty-state text and tone, and formats a peak from the series' maximum.
 * The power mode takes its empty text from the hero's no-reading notice, so the graph and hero
 * explain a missing reading in the same words.
 */
#include "UI/ViewModels/DropdownGraph.h"

#include <algorithm>

#include "Models/TemperatureInsights.h"
#include "UI/ViewModels/DropdownHero.h"

namespace pylonix::Dropdown {

std::string formatTemp(double celsius, bool useFahrenheit) {
    // Example: 47 °C becomes 47 × 9 / 5 + 32 = 116.6, which %.0f rounds to "117°F". A non-finite
    // input prints "--" with the unit.
    if (useFahrenheit) return finiteFigure("%.0f", celsius * 9 / 5 + 32) + "\u00B0F";
    return finiteFigure("%.0f", celsius) + "\u00B0C";
}

namespace {

template <class Extract>
std::vector<double> collect(const std::vector<SystemPowerState>& history, Extract extract) {
    std::vector<double> values;
    values.reserve(history.size());
    for (const auto& state : history) {
        // Only values the extractor returns are kept, in history order.
        if (const std::optional<double> value = extract(state)) values.push_back(*value);
    }
    return values;
}

std::optional<double> maximum(const std::vector<double>& values) {
    // An empty series gives no peak, so callers leave peak text unset and keep their default tone.
    if (values.empty()) return std::nullopt;
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

std::vector<double> totalPowerHistory(const std::vector<SystemPowerState>& history) {
    return collect(history, [](const SystemPowerState& s) -> std::optional<double> {
        if (auto reading = s.primaryPowerReading()) return reading->watts;
        return std::nullopt;
    });
}

std::vector<double> representativeTemperatureHistory(const std::vector<SystemPowerState>& history) {
    return collect(history, [](const SystemPowerState& s) -> std::optional<double> {
        if (auto reading = TemperatureInsights::representativeReading(s.sensors, s.battery)) return reading->temperature;
        return std::nullopt;
    });
}

std::vector<double> networkThroughputHistory(const std::vector<SystemPowerState>& history) {
    return collect(history, [](const SystemPowerState& s) -> std::optional<double> {
        // Download and upload are summed into one throughput figure per state.
        if (s.network) return s.network->totalBytesInPerSec() + s.network->totalBytesOutPerSec();
        return std::nullopt;
    });
}

std::string temperatureGraphLabel(const SystemPowerState& current, const std::vector<SystemPowerState>& history) {
    if (auto reading = TemperatureInsights::representativeReading(current.sensors, current.battery)) {
        return reading->label;
    }
    // Scans from the back of the history, so the last entry with a reading supplies the label.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (auto reading = TemperatureInsights::representativeReading(it->sensors, it->battery)) return reading->label;
    }
    return "CPU Avg";
}

std::array<GraphModeButton, 3> graphModeButtons(GraphMode current) {
    std::array<GraphModeButton, 3> buttons{{
        {GraphMode::power, "Energy", "bolt.fill", "Show energy graph", false},
        {GraphMode::temperature, "Temp", "thermometer.medium", "Show temperature graph", false},
        {GraphMode::network, "Net", "network", "Show network graph", false},
    }};
    // Exactly one button is selected, the one whose mode matches current.
    for (auto& button : buttons) button.selected = button.mode == current;
    return buttons;
}

GraphModel graphModel(const SystemPowerState& current, const std::vector<SystemPowerState>& history,
                      const Settings& settings) {
    GraphModel graph;
    switch (settings.mode()) {
        case GraphMode::temperature: {
            graph.values = representativeTemperatureHistory(history);
            graph.legend = temperatureGraphLabel(current, history);
            graph.emptyText = "Collecting temperature data\u2026";
            graph.tone = Tone::teal;
            if (auto peak = maximum(graph.values)) {
                // Thresholds are in Celsius whatever unit is shown: a peak above 100 is red, above
                // 85 orange, otherwise teal. For example, a 90 °C peak gives orange.
                graph.tone = *peak > 100 ? Tone::red : *peak > 85 ? Tone::orange : Tone::teal;
                graph.peak = formatTemp(*peak, settings.useFahrenheit) + " peak";
            }
            break;
        }
        case GraphMode::network: {
            graph.values = networkThroughputHistory(history);
            graph.legend = "Throughput";
            graph.emptyText = "Collecting network data\u2026";
            graph.tone = Tone::blue;
            // A zero peak, as on an idle link, gets no peak text.
            if (auto peak = maximum(graph.values); peak && *peak > 0) graph.peak = byteRateText(*peak) + " peak";
            break;
        }
        case GraphMode::power: {
            graph.values = totalPowerHistory(history);
            graph.legend = "Total";
            // Once a poll has shown that no power reading comes (or why none is read), say so
            // rather than wait.
            graph.emptyText = noPowerReadingNotice(current).value_or("Collecting data\u2026");
            graph.tone = Tone::green;
            // As with network, a series that never rises above 0 W shows no peak.
            if (auto peak = maximum(graph.values); peak && *peak > 0) {
                graph.peak = finiteFigure("%.1f", *peak) + "W peak";
            }
            break;
        }
    }
    return graph;
}

}  // namespace pylonix::Dropdown
