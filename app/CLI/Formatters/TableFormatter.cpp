#include "CLI/Formatters/TableFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "CLI/Formatters/TerminalText.h"
#include "Utilities/ByteFormatting.h"
#include "Utilities/Format.h"

namespace pylonix {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

std::string_view colorCode(TableFormatter::ANSIColor color) {
    switch (color) {
        case TableFormatter::ANSIColor::green: return "\x1b[32m";
        case TableFormatter::ANSIColor::yellow: return "\x1b[33m";
        case TableFormatter::ANSIColor::red: return "\x1b[31m";
    }
    return "";
}

using TerminalText::concat;

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out += parts[i];
    }
    return out;
}

// Truncates toward zero into lo...hi; NaN gives lo.
long long clampedWhole(double value, long long lo, long long hi) {
    if (!(value >= static_cast<double>(lo))) return lo;
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<long long>(value);
}

std::string rate(double bytesPerSecond) { return formatBytesPerSec(bytesPerSecond, ByteFormatStyle::si); }
std::string bytes(std::uint64_t count) { return formatBytes(count, ByteFormatStyle::si); }
std::string yesNo(bool value) { return value ? "Yes" : "No"; }

std::string batteryPowerText(const BatteryInfo& b) {
    if (b.acConnected && b.isFullyCharged) return "0.0W (full, on AC)";
    if (b.isPluggedInAndDraining()) return format("%.1fW (PLUGGED IN, DRAINING)", b.wattage);
    if (b.isCharging) return format("+%.1fW (charging)", std::fabs(b.wattage));
    return format("%.1fW (discharging)", b.wattage);
}

}  // namespace

std::string TableFormatter::colored(std::string_view text, ANSIColor color) const {
    if (!useColor_) return std::string(text);
    std::string out(colorCode(color));
    out.append(text);
    out.append(kReset);
    return out;
}

std::string TableFormatter::box(std::string_view title, const std::vector<std::string>& lines) {
    // Drawn straight into one string, each line measured once: the monitor draws every box every frame.
    std::vector<std::size_t> lengths(lines.size());
    std::size_t longest = 0, bytes = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lengths[i] = TerminalText::visibleLength(lines[i]);
        longest = std::max(longest, lengths[i]);
        bytes += lines[i].size();
    }
    const std::size_t titleLength = TerminalText::visibleLength(title);
    const std::size_t width = std::max({longest + 2, titleLength + 4, std::size_t{40}});

    constexpr std::string_view rule = "─";
    std::string out;
    out.reserve(bytes + title.size() + (lines.size() + 2) * (width + 8) + 2 * width * rule.size());
    out.append("╭─ ").append(title).append(" ");
    TerminalText::appendRepeated(out, rule, width - titleLength - 4);
    out.append("╮");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.append("\n│").append(lines[i]).append(width - lengths[i] - 1, ' ').append("│");
    }
    out.append("\n╰");
    TerminalText::appendRepeated(out, rule, width - 1);
    out.append("╯");
    return out;
}

std::string TableFormatter::horizontalBar(double value, double max, int width) {
    width = std::max(width, 0);
    const double ratio = max > 0 ? value / max : 0;
    const auto filled = static_cast<std::size_t>(clampedWhole(ratio * width, 0, width));
    std::string bar;
    TerminalText::appendRepeated(bar, "█", filled);
    TerminalText::appendRepeated(bar, "░", static_cast<std::size_t>(width) - filled);
    return bar;
}

std::string TableFormatter::formatBatteryTime(const BatteryInfo& b) {
    if (b.timeRemaining) {
        const int minutes = *b.timeRemaining;
        std::string t = format("%d:%02d", minutes / 60, minutes % 60);
        if (b.timeRemainingKind == BatteryTimeRemainingKind::untilEmpty) return t + " left";
        if (b.timeRemainingKind == BatteryTimeRemainingKind::untilFull) return t + " to full";
        return t;
    }
    if (b.isFullyCharged) return "Full";
    if (b.isPluggedInAndDraining()) return "Plugged in, draining";
    if (b.isCharging) return "Calculating to full...";
    if (b.acConnected) return "On AC";
    return "Calculating...";
}

std::optional<double> TableFormatter::phantomPower(const SystemPowerState& state) {
    const auto rest = state.unattributedPower();
    if (!rest) return std::nullopt;
    return *rest >= 0 ? *rest : 0.0;  // a row shows no NaN
}

std::string TableFormatter::formatBatterySection(const BatteryInfo& b) const {
    const ANSIColor chargeColor = b.chargePercent <= 20   ? ANSIColor::red
                                  : b.chargePercent <= 50 ? ANSIColor::yellow
                                                          : ANSIColor::green;
    const auto filled = static_cast<std::size_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(b.chargePercent) * 12 / 100, 0, 12));
    const std::string bar = TerminalText::repeated("█", filled) + TerminalText::repeated("░", 12 - filled);
    return box("Battery", {
                              " Charge:     " + colored(format("%d%%", b.chargePercent), chargeColor) + "  " + bar +
                                  "  " + formatBatteryTime(b),
                              format(" Health:     %d%%  ", b.healthPercent) + TerminalText::sanitized(b.health) +
                                  format("  (%d cycles)", b.cycleCount),
                              " Power:      " + batteryPowerText(b),
                              format(" Temp:       %.1f°C", b.temperature),
                          });
}

std::string TableFormatter::formatPowerSection(const PowerMetrics& p, std::optional<double> phantom) const {
    const double scale = std::max({p.cpuPower, p.gpuPower, p.anePower, p.ramPower, phantom.value_or(0.0), 1.0});
    auto row = [&](std::string_view label, double value) {
        return std::string(label) + horizontalBar(value, scale, 20) + format("  %5.1fW", value);
    };
    std::vector<std::string> rows{
        row(" CPU:    ", p.cpuPower),
        row(" GPU:    ", p.gpuPower),
        row(" ANE:    ", p.anePower),
        row(" DRAM:   ", p.ramPower),
    };
    if (phantom) rows.push_back(row(" Other:  ", *phantom));
    rows.push_back(concat(" ", TerminalText::repeated("─", 35)));
    rows.push_back(format(" Total:  %35.1fW", p.systemPower + phantom.value_or(0.0)));
    return box("Power", rows);
}

std::string TableFormatter::formatThermalSection(const ThermalInfo& t) const {
    std::string state;
    switch (t.state) {
        case ThermalState::nominal: state = colored("Nominal", ANSIColor::green); break;
        case ThermalState::fair: state = colored("Fair", ANSIColor::yellow); break;
        case ThermalState::serious: state = colored("Serious", ANSIColor::red); break;
        case ThermalState::critical: state = colored("Critical", ANSIColor::red); break;
    }
    return box("Thermal", {
                              " State:      " + state,
                              " Pressure:   " + std::string(thermalPressureName(t.pressure)) +
                                  format(" (%d/4)", t.pressure),
                              " Low Power:  " + (t.isLowPowerMode ? colored("On", ANSIColor::yellow) : "Off"),
                          });
}

std::string TableFormatter::formatFanSection(const std::vector<FanInfo>& fans) const {
    std::vector<std::string> rows;
    rows.reserve(fans.size());
    for (const auto& fan : fans) {
        // A fan without a range (max equal to min) has no position in it.
        const double span = static_cast<double>(fan.maxRPM) - fan.minRPM;
        const double percent = fan.maxRPM >= 1 && span != 0 ? (fan.currentRPM - fan.minRPM) / span * 100.0 : 0.0;
        const auto cells = static_cast<std::size_t>(clampedWhole(percent, 0, 100) / 10);
        const ANSIColor color = percent > 80 ? ANSIColor::red : percent > 50 ? ANSIColor::yellow : ANSIColor::green;
        rows.push_back(concat(" ", TerminalText::sanitized(fan.name), ":  ",
                              colored(format("%d", fan.currentRPM), color), " RPM  ",
                              TerminalText::repeated("█", cells), TerminalText::repeated("░", 10 - cells),
                              format("  [%d–%d]", fan.minRPM, fan.maxRPM)));
    }
    return box("Fans", rows);
}

std::string TableFormatter::formatSensorSection(const std::vector<TemperatureSensor>& sensors) const {
    constexpr std::size_t kShown = 12;
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < sensors.size() && i < kShown; ++i) {
        const auto& s = sensors[i];
        const ANSIColor color = s.temperature > 90   ? ANSIColor::red
                                : s.temperature > 70 ? ANSIColor::yellow
                                                     : ANSIColor::green;
        rows.push_back(concat(" ", TerminalText::padded(TerminalText::sanitized(s.name), 22), " ",
                              colored(format("%5.1f", s.temperature), color), "°C"));
    }
    if (sensors.size() > kShown) rows.push_back(format(" ... and %d more sensors", sensors.size() - kShown));
    return box("Temperature Sensors", rows);
}

std::string TableFormatter::formatNetworkSection(const NetworkSnapshot& n) const {
    std::vector<std::string> rows{
        " Rate:   ↓" + rate(n.totalBytesInPerSec()) + "  ↑" + rate(n.totalBytesOutPerSec()),
        " Total:  ↓" + bytes(n.totalBytesIn()) + "  ↑" + bytes(n.totalBytesOut()),
    };
    for (const auto& i : n.activeInterfaces())
        rows.push_back(concat(" ", TerminalText::padded(TerminalText::sanitized(i.name), 8), " ↓",
                              TerminalText::padded(rate(i.bytesInPerSec), 10), " ↑", rate(i.bytesOutPerSec),
                              "  total ↓", bytes(i.bytesIn), " ↑", bytes(i.bytesOut)));
    const auto top = n.topProcesses();
    if (!top.empty()) {
        rows.push_back(concat(" ", TerminalText::repeated("─", 30)));
        for (std::size_t k = 0; k < top.size() && k < 5; ++k)
            rows.push_back(concat(" ", TerminalText::padded(TerminalText::sanitized(top[k].name), 16), " ↓",
                                  TerminalText::padded(rate(top[k].bytesInPerSec), 10), " ↑",
                                  rate(top[k].bytesOutPerSec)));
    }
    return box("Network", rows);
}

std::string TableFormatter::formatStatus(const SystemPowerState& state) const {
    std::vector<std::string> sections;
    if (state.battery) sections.push_back(formatBatterySection(*state.battery));
    if (state.power) sections.push_back(formatPowerSection(*state.power, phantomPower(state)));
    sections.push_back(formatThermalSection(state.thermal));
    if (!state.fans.empty()) sections.push_back(formatFanSection(state.fans));
    if (!state.sensors.empty()) sections.push_back(formatSensorSection(state.sensors));
    if (state.network && !state.network->activeInterfaces().empty())
        sections.push_back(formatNetworkSection(*state.network));
    return joined(sections);
}

std::string TableFormatter::formatMonitor(const SystemPowerState& state) const {
    constexpr std::size_t kFrameLines = 30;
    const std::string header = "  Pylonix Monitor  " + iso8601(state.timestamp) + "  (Ctrl+C to stop)";
    const std::string body = colored(header, ANSIColor::green) + "\n\n" + formatStatus(state);
    // Each frame is drawn over the last: every line clears what is left of the previous one
    // beyond its end (a box that got narrower), and the frame clears what is below it.
    constexpr std::string_view kClearLineRest = "\x1b[K";
    std::string text;
    text.reserve(body.size() + 64 * kClearLineRest.size());
    std::size_t lines = 1;
    for (std::size_t start = 0;;) {
        const auto end = body.find('\n', start);
        text.append(body, start, end == std::string::npos ? std::string::npos : end - start);
        text += kClearLineRest;
        if (end == std::string::npos) break;
        text += '\n';
        ++lines;
        start = end + 1;
    }
    for (std::size_t n = lines; n < kFrameLines; ++n) text += "\n\x1b[2K";
    text += "\x1b[J";
    return text;
}

std::string TableFormatter::formatBatteryDetail(const BatteryInfo& b) const {
    return box("Battery Detail",
               {
                   format(" Charge:           %d%%", b.chargePercent),
                   format(" Current Capacity: %d mAh", b.currentCapacity),
                   format(" Max Capacity:     %d mAh", b.maxCapacity),
                   format(" Design Capacity:  %d mAh", b.designCapacity),
                   format(" Health:           %d%% (", b.healthPercent) + TerminalText::sanitized(b.health) + ")",
                   format(" Cycle Count:      %d", b.cycleCount),
                   format(" Voltage:          %.3f V", b.voltage),
                   format(" Amperage:         %.3f A", b.amperage),
                   format(" Wattage:          %.2f W", b.wattage),
                   format(" Temperature:      %.1f°C", b.temperature),
                   " Charging:         " + yesNo(b.isCharging),
                   " Fully Charged:    " + yesNo(b.isFullyCharged),
                   " AC Connected:     " + yesNo(b.acConnected),
                   " Adapter Watts:    " + (b.adapterWatts ? format("%d W", *b.adapterWatts) : std::string("N/A")),
                   " Time Remaining:   " + formatBatteryTime(b),
                   " Serial:           " + (b.serialNumber ? TerminalText::sanitized(*b.serialNumber) : "Unknown"),
               });
}

}  // namespace pylonix
