#include "CLI/Formatters/TableFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "CLI/Formatters/TerminalText.h"
#include "Utilities/ByteFormatting.h"
#include "Utilities/Format.h"

namespace pylonix {

namespace {

using ANSIColor = TableFormatter::ANSIColor;

// Runs of one glyph (rules, bars) cut from a long run made once, not built up per frame.
class GlyphRun {
public:
    explicit GlyphRun(std::string_view glyph) : glyph_(glyph), run_(TerminalText::repeated(glyph, 128)) {}

    void append(std::string& out, std::size_t count) const {
        if (count * glyph_.size() <= run_.size()) {
            out.append(run_, 0, count * glyph_.size());
        } else {
            TerminalText::appendRepeated(out, glyph_, count);
        }
    }

private:
    std::string_view glyph_;
    std::string run_;
};

const GlyphRun kRule("─");
const GlyphRun kFilled("█");
const GlyphRun kEmpty("░");

constexpr std::string_view kReset = "\x1b[0m";

std::string_view colorCode(ANSIColor color) {
    switch (color) {
        case ANSIColor::green: return "\x1b[32m";
        case ANSIColor::yellow: return "\x1b[33m";
        case ANSIColor::red: return "\x1b[31m";
    }
    return "";
}

// Lines of boxes drawn into one text. A box is as wide as its widest row, so its rows go to a
// scratch string first; no row or cell is a string of its own, as the monitor draws every box
// every second. A row's width is its count of code points less the colour escapes written
// through the canvas, so rows are not searched for escapes.
class Canvas {
public:
    // `lineEnd` ends every line but the last (the monitor clears each line's rest with it).
    Canvas(std::string& text, bool useColor, std::string_view lineEnd = {})
        : text_(text), lineEnd_(lineEnd), useColor_(useColor) {
        rowText_.reserve(2048);  // a box's rows; the largest a laptop shows is about 800 bytes
        rows_.reserve(16);
    }

    // Starts a line of the text and returns the text to write it into.
    std::string& line() {
        if (lines_++ > 0) text_.append(lineEnd_).push_back('\n');
        return text_;
    }
    std::size_t lines() const { return lines_; }

    // Starts a row of the next box and returns where to write it.
    std::string& row() {
        rows_.push_back({rowText_.size(), 0});
        return rowText_;
    }
    // A row of outside text that may hold colour escapes of its own.
    void row(std::string_view text) {
        row().append(text);
        rows_.back().hidden = TerminalText::codePoints(text) - TerminalText::visibleLength(text);
    }
    // Colours what the current row gets next.
    void beginColor(ANSIColor color) { hide(colorCode(color)); }
    void endColor() { hide(kReset); }
    void colored(std::string_view text, ANSIColor color) {
        beginColor(color);
        rowText_.append(text);
        endColor();
    }
    // Draws the rows started since the last box, in a box under `title`.
    void box(std::string_view title);

private:
    struct Row {
        std::size_t start;   // in rowText_
        std::size_t hidden;  // code points of colour escapes, not shown
    };

    void hide(std::string_view escape) {
        if (!useColor_) return;
        rowText_.append(escape);
        rows_.back().hidden += escape.size();
    }
    std::string_view rowAt(std::size_t i) const {
        const std::size_t end = i + 1 < rows_.size() ? rows_[i + 1].start : rowText_.size();
        return std::string_view(rowText_).substr(rows_[i].start, end - rows_[i].start);
    }

    std::string& text_;
    std::string_view lineEnd_;
    bool useColor_;
    std::size_t lines_ = 0;
    std::string rowText_;
    std::vector<Row> rows_;
    std::vector<std::size_t> widths_;
};

void Canvas::box(std::string_view title) {
    widths_.resize(rows_.size());
    std::size_t longest = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        widths_[i] = TerminalText::codePoints(rowAt(i)) - rows_[i].hidden;
        longest = std::max(longest, widths_[i]);
    }
    const std::size_t titleLength = TerminalText::visibleLength(title);
    const std::size_t width = std::max({longest + 2, titleLength + 4, std::size_t{40}});

    line().append("╭─ ").append(title).append(" ");
    kRule.append(text_, width - titleLength - 4);
    text_.append("╮");

    // The rows' lines are most of a frame: the text grows once for all of them, and each line is
    // copied in place (line break, side, row, padding, side).
    constexpr std::string_view side = "│";
    const std::size_t lineBreak = lineEnd_.size() + 1;
    std::size_t bytes = rows_.size() * (lineBreak + 2 * side.size()) + rowText_.size();
    for (std::size_t i = 0; i < rows_.size(); ++i) bytes += width - widths_[i] - 1;
    const std::size_t start = text_.size();
    text_.resize(start + bytes);
    char* at = text_.data() + start;
    const auto put = [&at](std::string_view piece) {
        if (piece.empty()) return;  // an empty view may have no data to copy from
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    };
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        put(lineEnd_);
        *at++ = '\n';
        put(side);
        put(rowAt(i));
        std::memset(at, ' ', width - widths_[i] - 1);
        at += width - widths_[i] - 1;
        put(side);
    }
    lines_ += rows_.size();

    line().append("╰");
    kRule.append(text_, width - 1);
    text_.append("╯");
    rowText_.clear();
    rows_.clear();
}

// One text drawn on a canvas, for the sections asked for on their own.
template <class Draw>
std::string drawn(bool useColor, const Draw& draw) {
    std::string text;
    Canvas canvas(text, useColor);
    draw(canvas);
    return text;
}

// Truncates toward zero into lo...hi; NaN gives lo.
long long clampedWhole(double value, long long lo, long long hi) {
    if (!(value >= static_cast<double>(lo))) return lo;
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<long long>(value);
}

// `width` cells, the share value/max filled.
void appendBar(std::string& out, double value, double max, int width) {
    width = std::max(width, 0);
    const double ratio = max > 0 ? value / max : 0;
    const auto filled = static_cast<std::size_t>(clampedWhole(ratio * width, 0, width));
    kFilled.append(out, filled);
    kEmpty.append(out, static_cast<std::size_t>(width) - filled);
}

void appendBatteryTime(std::string& out, const BatteryInfo& b) {
    if (b.timeRemaining) {
        const int minutes = *b.timeRemaining;
        appendInteger(out, minutes / 60);
        out.push_back(':');
        if (minutes % 60 >= 0 && minutes % 60 < 10) out.push_back('0');  // as "%02d"
        appendInteger(out, minutes % 60);
        if (b.timeRemainingKind == BatteryTimeRemainingKind::untilEmpty) out.append(" left");
        if (b.timeRemainingKind == BatteryTimeRemainingKind::untilFull) out.append(" to full");
        return;
    }
    if (b.isFullyCharged) out.append("Full");
    else if (b.isPluggedInAndDraining()) out.append("Plugged in, draining");
    else if (b.isCharging) out.append("Calculating to full...");
    else if (b.acConnected) out.append("On AC");
    else out.append("Calculating...");
}

void appendBatteryPower(std::string& out, const BatteryInfo& b) {
    if (b.acConnected && b.isFullyCharged) {
        out.append("0.0W (full, on AC)");
    } else if (b.isPluggedInAndDraining()) {
        appendFixed(out, b.wattage, 1);
        out.append("W (PLUGGED IN, DRAINING)");
    } else if (b.isCharging) {
        out.push_back('+');
        appendFixed(out, std::fabs(b.wattage), 1);
        out.append("W (charging)");
    } else {
        appendFixed(out, b.wattage, 1);
        out.append("W (discharging)");
    }
}

// An outside name made safe and cut or filled to `width` characters.
void appendName(std::string& out, std::string_view name, std::size_t width) {
    const std::size_t start = out.size();
    TerminalText::appendSanitized(out, name);
    TerminalText::fitWidth(out, start, width);
}

void drawBattery(Canvas& canvas, const BatteryInfo& b) {
    const ANSIColor chargeColor = b.chargePercent <= 20   ? ANSIColor::red
                                  : b.chargePercent <= 50 ? ANSIColor::yellow
                                                          : ANSIColor::green;
    const auto filled = static_cast<std::size_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(b.chargePercent) * 12 / 100, 0, 12));
    auto& charge = canvas.row().append(" Charge:     ");
    canvas.beginColor(chargeColor);
    appendInteger(charge, b.chargePercent);
    charge.push_back('%');
    canvas.endColor();
    charge.append("  ");
    kFilled.append(charge, filled);
    kEmpty.append(charge, 12 - filled);
    charge.append("  ");
    appendBatteryTime(charge, b);

    auto& health = canvas.row().append(" Health:     ");
    appendInteger(health, b.healthPercent);
    health.append("%  ");
    TerminalText::appendSanitized(health, b.health);
    health.append("  (");
    appendInteger(health, b.cycleCount);
    health.append(" cycles)");

    appendBatteryPower(canvas.row().append(" Power:      "), b);
    auto& temperature = canvas.row().append(" Temp:       ");
    appendFixed(temperature, b.temperature, 1);
    temperature.append("°C");
    canvas.box("Battery");
}

void drawPower(Canvas& canvas, const PowerMetrics& p, std::optional<double> phantom) {
    const double scale = std::max({p.cpuPower, p.gpuPower, p.anePower, p.ramPower, phantom.value_or(0.0), 1.0});
    const auto row = [&](std::string_view label, double value) {
        auto& out = canvas.row().append(label);
        appendBar(out, value, scale, 20);
        out.append("  ");
        appendFixed(out, value, 1, 5);
        out.push_back('W');
    };
    row(" CPU:    ", p.cpuPower);
    row(" GPU:    ", p.gpuPower);
    row(" ANE:    ", p.anePower);
    row(" DRAM:   ", p.ramPower);
    if (phantom) row(" Other:  ", *phantom);
    kRule.append(canvas.row().append(" "), 35);
    auto& total = canvas.row().append(" Total:  ");
    appendFixed(total, p.systemPower + phantom.value_or(0.0), 1, 35);
    total.push_back('W');
    canvas.box("Power");
}

void drawThermal(Canvas& canvas, const ThermalInfo& t) {
    canvas.row().append(" State:      ");
    switch (t.state) {
        case ThermalState::nominal: canvas.colored("Nominal", ANSIColor::green); break;
        case ThermalState::fair: canvas.colored("Fair", ANSIColor::yellow); break;
        case ThermalState::serious: canvas.colored("Serious", ANSIColor::red); break;
        case ThermalState::critical: canvas.colored("Critical", ANSIColor::red); break;
    }
    auto& pressure = canvas.row().append(" Pressure:   ").append(thermalPressureName(t.pressure)).append(" (");
    appendInteger(pressure, t.pressure);
    pressure.append("/4)");
    auto& lowPower = canvas.row().append(" Low Power:  ");
    if (t.isLowPowerMode) canvas.colored("On", ANSIColor::yellow);
    else lowPower.append("Off");
    canvas.box("Thermal");
}

void drawFans(Canvas& canvas, const std::vector<FanInfo>& fans) {
    for (const auto& fan : fans) {
        // A fan without a range (max equal to min) has no position in it.
        const double span = static_cast<double>(fan.maxRPM) - fan.minRPM;
        const double percent = fan.maxRPM >= 1 && span != 0 ? (fan.currentRPM - fan.minRPM) / span * 100.0 : 0.0;
        const auto cells = static_cast<std::size_t>(clampedWhole(percent, 0, 100) / 10);
        const ANSIColor color = percent > 80 ? ANSIColor::red : percent > 50 ? ANSIColor::yellow : ANSIColor::green;
        auto& out = canvas.row().append(" ");
        TerminalText::appendSanitized(out, fan.name);
        out.append(":  ");
        canvas.beginColor(color);
        appendInteger(out, fan.currentRPM);
        canvas.endColor();
        out.append(" RPM  ");
        kFilled.append(out, cells);
        kEmpty.append(out, 10 - cells);
        out.append("  [");
        appendInteger(out, fan.minRPM);
        out.append("–");
        appendInteger(out, fan.maxRPM);
        out.push_back(']');
    }
    canvas.box("Fans");
}

void drawSensors(Canvas& canvas, const std::vector<TemperatureSensor>& sensors) {
    constexpr std::size_t kShown = 12;
    for (std::size_t i = 0; i < sensors.size() && i < kShown; ++i) {
        const auto& s = sensors[i];
        const ANSIColor color = s.temperature > 90   ? ANSIColor::red
                                : s.temperature > 70 ? ANSIColor::yellow
                                                     : ANSIColor::green;
        auto& out = canvas.row().append(" ");
        appendName(out, s.name, 22);
        out.push_back(' ');
        canvas.beginColor(color);
        appendFixed(out, s.temperature, 1, 5);
        canvas.endColor();
        out.append("°C");
    }
    if (sensors.size() > kShown) {
        auto& out = canvas.row().append(" ... and ");
        appendInteger(out, static_cast<long long>(sensors.size() - kShown));
        out.append(" more sensors");
    }
    canvas.box("Temperature Sensors");
}

std::string rate(double bytesPerSecond) { return formatBytesPerSec(bytesPerSecond, ByteFormatStyle::si); }
std::string bytes(std::uint64_t count) { return formatBytes(count, ByteFormatStyle::si); }

void drawNetwork(Canvas& canvas, const NetworkSnapshot& n, const std::vector<NetworkInterfaceStats>& active) {
    canvas.row().append(" Rate:   ↓").append(rate(n.totalBytesInPerSec())).append("  ↑").append(rate(n.totalBytesOutPerSec()));
    canvas.row().append(" Total:  ↓").append(bytes(n.totalBytesIn())).append("  ↑").append(bytes(n.totalBytesOut()));
    for (const auto& i : active) {
        auto& out = canvas.row().append(" ");
        appendName(out, i.name, 8);
        out.append(" ↓");
        appendName(out, rate(i.bytesInPerSec), 10);
        out.append(" ↑").append(rate(i.bytesOutPerSec)).append("  total ↓").append(bytes(i.bytesIn));
        out.append(" ↑").append(bytes(i.bytesOut));
    }
    const auto top = n.topProcesses();
    if (!top.empty()) {
        kRule.append(canvas.row().append(" "), 30);
        for (std::size_t k = 0; k < top.size() && k < 5; ++k) {
            auto& out = canvas.row().append(" ");
            appendName(out, top[k].name, 16);
            out.append(" ↓");
            appendName(out, rate(top[k].bytesInPerSec), 10);
            out.append(" ↑").append(rate(top[k].bytesOutPerSec));
        }
    }
    canvas.box("Network");
}

void drawStatus(Canvas& canvas, const SystemPowerState& state) {
    if (state.battery) drawBattery(canvas, *state.battery);
    if (state.power) drawPower(canvas, *state.power, TableFormatter::phantomPower(state));
    drawThermal(canvas, state.thermal);
    if (!state.fans.empty()) drawFans(canvas, state.fans);
    if (!state.sensors.empty()) drawSensors(canvas, state.sensors);
    if (!state.network) return;
    if (const auto active = state.network->activeInterfaces(); !active.empty()) drawNetwork(canvas, *state.network, active);
}

std::string yesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

std::string TableFormatter::box(std::string_view title, const std::vector<std::string>& lines) {
    return drawn(false, [&](Canvas& canvas) {
        for (const auto& line : lines) canvas.row(line);
        canvas.box(title);
    });
}

std::string TableFormatter::horizontalBar(double value, double max, int width) {
    std::string bar;
    appendBar(bar, value, max, width);
    return bar;
}

std::string TableFormatter::formatBatteryTime(const BatteryInfo& b) {
    std::string text;
    appendBatteryTime(text, b);
    return text;
}

std::optional<double> TableFormatter::phantomPower(const SystemPowerState& state) {
    const auto rest = state.unattributedPower();
    if (!rest) return std::nullopt;
    return *rest >= 0 ? *rest : 0.0;  // a row shows no NaN
}

std::string TableFormatter::formatBatterySection(const BatteryInfo& b) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawBattery(canvas, b); });
}

std::string TableFormatter::formatPowerSection(const PowerMetrics& p, std::optional<double> phantom) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawPower(canvas, p, phantom); });
}

std::string TableFormatter::formatThermalSection(const ThermalInfo& t) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawThermal(canvas, t); });
}

std::string TableFormatter::formatFanSection(const std::vector<FanInfo>& fans) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawFans(canvas, fans); });
}

std::string TableFormatter::formatSensorSection(const std::vector<TemperatureSensor>& sensors) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawSensors(canvas, sensors); });
}

std::string TableFormatter::formatNetworkSection(const NetworkSnapshot& n) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawNetwork(canvas, n, n.activeInterfaces()); });
}

std::string TableFormatter::formatStatus(const SystemPowerState& state) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawStatus(canvas, state); });
}

std::string TableFormatter::formatMonitor(const SystemPowerState& state) const {
    constexpr std::size_t kFrameLines = 30;
    // Each frame is drawn over the last: every line clears what is left of the previous one
    // beyond its end (a box that got narrower), and the frame clears what is below it.
    constexpr std::string_view kClearLineRest = "\x1b[K";
    std::string text;
    text.reserve(8192);  // a laptop's frame is about 4.5 KB: one allocation
    Canvas canvas(text, useColor_, kClearLineRest);
    auto& header = canvas.line();
    if (useColor_) header.append(colorCode(ANSIColor::green));
    header.append("  Pylonix Monitor  ").append(iso8601(state.timestamp)).append("  (Ctrl+C to stop)");
    if (useColor_) header.append(kReset);
    canvas.line();
    drawStatus(canvas, state);
    text.append(kClearLineRest);
    for (std::size_t n = canvas.lines(); n < kFrameLines; ++n) text.append("\n\x1b[2K");
    text.append("\x1b[J");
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
