/*
 * Assembles the whole dropdown Model from one Inputs bundle by calling each section's builder in
 * turn, keeping no state between calls. The graph mode from the settings decides which rows
 * appear: the network row is dropped in network mode, and the secondary cell shows temperature in
 * power mode and power in the other modes.
 */
#include "UI/ViewModels/DropdownModel.h"

#include "Models/TemperatureInsights.h"

namespace pylonix::Dropdown {

bool hasMonitoringNetworkData(const SystemPowerState& state, std::uint64_t totalIn, std::uint64_t totalOut) {
    // Nonzero totals count even without a current snapshot, so the data-used row can show while
    // the network snapshot is absent.
    return state.network.has_value() || totalIn > 0 || totalOut > 0;
}

Model model(const Inputs& in) {
    const SystemPowerState& state = in.state;
    const Settings& settings = in.settings;
    const GraphMode mode = settings.mode();
    Model m;
    m.hero = heroModel(state, settings);
    m.copyButton = copyButton(in.lastCopyFailed);
    m.modeButtons = graphModeButtons(mode);
    m.graph = graphModel(state, in.history, settings);
    // The network row shows only outside the network face, and only when some interface is active.
    if (mode != GraphMode::network && state.network && !state.network->activeInterfaces().empty()) {
        m.networkRow = networkRow(*state.network);
    }
    if (hasMonitoringNetworkData(state, in.totalBytesInSinceStart, in.totalBytesOutSinceStart)) {
        m.dataUsed = dataUsedRow(in.totalBytesInSinceStart, in.totalBytesOutSinceStart);
    }
    if (state.battery) m.batteryCell = batteryCell(*state.battery);
    m.secondaryCell = mode == GraphMode::power ? thermalCell(state, settings.useFahrenheit) : powerCell(state);
    m.fanCell = fanCell(state.fans);
    if (settings.showTemperatureHighlights) {
        const auto highlights = TemperatureInsights::menuHighlights(state.sensors, state.battery);
        // Fewer than two highlights leave the strip empty, which hides it.
        if (highlights.size() >= 2) m.sensorStrip = sensorStrip(highlights, settings.useFahrenheit);
    }
    m.lowPowerMode = state.thermal.isLowPowerMode;
    m.refreshIntervalText = formatRefreshInterval(settings.refreshInterval);
    m.pollWarning = pollUtilizationWarning(in.pollUtilizationFraction);
    m.session = sessionBlock(in.session);
    return m;
}

}  // namespace pylonix::Dropdown
