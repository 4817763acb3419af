#pragma once
// Text boxes and bars for the status, monitor and battery commands.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/SystemPowerState.h"

namespace pylonix {

class TableFormatter final {
public:
    enum class ANSIColor { green, yellow, red };
    // How a monitor frame is laid out.
    enum class MonitorLayout {
        redrawn,  // over the last frame on a terminal: each line clears its rest, and the frame
                  // is filled to 30 lines and clears what is below it
        plain,    // the lines alone, for a file, a pipe or a terminal that takes no escapes
    };

    explicit TableFormatter(bool useColor = true) : useColor_(useColor) {}

    // The sections of one state, boxes stacked without blank lines.
    std::string formatStatus(const SystemPowerState& state) const;
    // Header, blank line and the status sections, filled to 30 lines with
    // erase-line sequences so a frame drawn over a taller one leaves no rest.
    std::string formatMonitor(const SystemPowerState& state) const;
    // The same drawn into `frame` in `layout`, reusing its capacity (the monitor draws every second).
    void formatMonitor(const SystemPowerState& state, std::string& frame,
                       MonitorLayout layout = MonitorLayout::redrawn) const;
    // The "Battery Detail" box; never coloured.
    std::string formatBatteryDetail(const BatteryInfo& battery) const;

    // One section's box alone; the commands draw them only within a status or a frame.
    std::string formatBatterySectionForTesting(const BatteryInfo& battery) const;
    std::string formatPowerSectionForTesting(const PowerMetrics& power, std::optional<double> phantom) const;
    std::string formatThermalSectionForTesting(const ThermalInfo& thermal) const;
    std::string formatFanSectionForTesting(const std::vector<FanInfo>& fans) const;
    std::string formatSensorSectionForTesting(const std::vector<TemperatureSensor>& sensors) const;
    std::string formatNetworkSectionForTesting(const NetworkSnapshot& network) const;

    // A rounded box as wide as its widest row (at least 40 + 1 characters).
    static std::string box(std::string_view title, const std::vector<std::string>& lines);
    // `width` cells, the share value/max filled; empty when max is not above 0.
    static std::string horizontalBarForTesting(double value, double max, int width);
    static std::string formatBatteryTime(const BatteryInfo& battery);

    // Battery draw the silicon channels leave unexplained, shown as "Other"
    // while on battery; absent otherwise.
    static std::optional<double> phantomPower(const SystemPowerState& state);

private:
    bool useColor_;
};

}  // namespace pylonix
