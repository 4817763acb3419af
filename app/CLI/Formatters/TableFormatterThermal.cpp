/*
 * Draws the Thermal, Fans and Temperature Sensors boxes. Each function appends rows to the Canvas,
 * colours a value by fixed thresholds, and closes the rows with box under its title.
 */
#include "CLI/Formatters/TableFormatter.h"

#include <algorithm>
#include <cstddef>

#include "CLI/Formatters/TableSections.h"

namespace pylonix {

namespace TableDrawing {

void drawThermal(Canvas& canvas, const ThermalInfo& t) {
    canvas.row().append(" State:      ");
    switch (t.state) {
        case ThermalState::nominal: canvas.colored("Nominal", ANSIColor::green); break;
        case ThermalState::fair: canvas.colored("Fair", ANSIColor::yellow); break;
        case ThermalState::serious: canvas.colored("Serious", ANSIColor::red); break;
        case ThermalState::critical: canvas.colored("Critical", ANSIColor::red); break;
    }
    // Pressure is shown as its name followed by its number out of 4.
    auto& pressure = canvas.row().append(" Pressure:   ").append(thermalPressureName(t.pressure)).append(" (");
    appendInteger(pressure, t.pressure);
    pressure.append("/4)");
    auto& lowPower = canvas.row().append(" Low Power:  ");
    // Only "On" is coloured; "Off" is plain text.
    if (t.isLowPowerMode) canvas.colored("On", ANSIColor::yellow);
    else lowPower.append("Off");
    canvas.box("Thermal");
}

void drawFans(Canvas& canvas, const std::vector<FanInfo>& fans) {
    // The speeds start in one column: each name and its colon are filled to the longest name's.
    std::size_t nameWidth = 0;
    // The first pass finds the widest name in cells, so the padding in the second pass lines up
    // the speeds. With names "CPU" and "Left Fan", "CPU:" gets 8 - 3 + 2 = 7 spaces and "Left
    // Fan:" gets 2.
    for (const auto& fan : fans) nameWidth = std::max(nameWidth, Canvas::nameCells(fan.name));
    for (const auto& fan : fans) {
        auto& out = canvas.row().append(" ");
        canvas.appendName(fan.name);
        out.push_back(':');
        out.append(nameWidth - Canvas::nameCells(fan.name) + 2, ' ');
        // A fan without a known range has a speed but no position in a range.
        if (!fan.hasKnownRange()) {
            appendInteger(out, fan.currentRPM);
            out.append(" RPM");
            continue;
        }
        const double span = static_cast<double>(fan.maxRPM) - fan.minRPM;
        // The fan's position in its range. With min 1000, max 5000 and current 3000 it is 50%,
        // which is green with 5 of 10 cells filled. A zero span or a max below 1 gives 0% instead
        // of dividing by zero.
        const double percent = fan.maxRPM >= 1 && span != 0 ? (fan.currentRPM - fan.minRPM) / span * 100.0 : 0.0;
        // The percent is clamped to 0–100 before it is cut into tenths, so a speed outside the
        // range still fills between 0 and 10 cells.
        const auto cells = static_cast<std::size_t>(clampedWhole(percent, 0, 100) / 10);
        const ANSIColor color = percent > 80 ? ANSIColor::red : percent > 50 ? ANSIColor::yellow : ANSIColor::green;
        canvas.beginColor(color);
        appendInteger(out, fan.currentRPM);
        canvas.endColor();
        out.append(" RPM  ");
        TerminalText::appendRepeated(out, kFilled, cells);
        TerminalText::appendRepeated(out, kEmpty, 10 - cells);
        out.append("  [");
        appendInteger(out, fan.minRPM);
        out.append("–");
        appendInteger(out, fan.maxRPM);
        out.push_back(']');
    }
    canvas.box("Fans");
}

void drawSensors(Canvas& canvas, const std::vector<TemperatureSensor>& sensors) {
    // Only the first 12 sensors get rows. With 15 sensors, 12 are listed and one more row reads
    // "... and 3 more sensors".
    constexpr std::size_t kShown = 12;
    for (std::size_t i = 0; i < sensors.size() && i < kShown; ++i) {
        const auto& s = sensors[i];
        // Thresholds are strict: 90 °C is yellow, and only above 90 is red.
        const ANSIColor color = s.temperature > 90   ? ANSIColor::red
                                : s.temperature > 70 ? ANSIColor::yellow
                                                     : ANSIColor::green;
        auto& out = canvas.row().append(" ");
        canvas.appendName(s.name, 22);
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

}  // namespace TableDrawing

using namespace TableDrawing;

std::string TableFormatter::formatThermalSectionForTesting(const ThermalInfo& t) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawThermal(canvas, t); });
}

std::string TableFormatter::formatFanSectionForTesting(const std::vector<FanInfo>& fans) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawFans(canvas, fans); });
}

std::string TableFormatter::formatSensorSectionForTesting(const std::vector<TemperatureSensor>& sensors) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawSensors(canvas, sensors); });
}

}  // namespace pylonix
