#include "CLI/Formatters/TableFormatter.h"

#include "CLI/Formatters/TableSections.h"
#include "Utilities/Date.h"

namespace pylonix {

namespace TableDrawing {

namespace {

// The status boxes.
void drawStatus(Canvas& canvas, const SystemPowerState& state) {
    if (state.battery) drawBattery(canvas, *state.battery);
    if (state.power) drawPower(canvas, *state.power, TableFormatter::phantomPower(state));
    drawThermal(canvas, state.thermal);
    if (!state.fans.empty()) drawFans(canvas, state.fans);
    if (!state.sensors.empty()) drawSensors(canvas, state.sensors);
    if (state.network && state.network->hasActiveInterfaces()) drawNetwork(canvas, *state.network);
}

}  // namespace

}  // namespace TableDrawing

using namespace TableDrawing;

std::string TableFormatter::formatStatus(const SystemPowerState& state) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawStatus(canvas, state); });
}

std::string TableFormatter::formatMonitor(const SystemPowerState& state) const {
    std::string text;
    formatMonitor(state, text);
    return text;
}

void TableFormatter::formatMonitor(const SystemPowerState& state, std::string& text, MonitorLayout layout) const {
    constexpr std::size_t kFrameLines = 30;
    // Each frame is drawn over the last: every line clears what is left of the previous one
    // beyond its end (a box that got narrower), and the frame clears what is below it.
    constexpr std::string_view kClearLineRest = "\x1b[K";
    const bool redrawn = layout == MonitorLayout::redrawn;
    text.clear();
    text.reserve(8192);  // a laptop's frame is about 4.5 KB: one allocation, kept by a reused text
    Canvas canvas(text, useColor_, redrawn ? kClearLineRest : std::string_view());
    auto& header = canvas.line();
    if (useColor_) header.append(colorCode(ANSIColor::green));
    header.append("  Pylonix Monitor  ");
    appendIso8601(header, state.timestamp);
    header.append("  (Ctrl+C to stop)");
    if (useColor_) header.append(kReset);
    canvas.line();
    drawStatus(canvas, state);
    if (!redrawn) return;
    text.append(kClearLineRest);
    for (std::size_t n = canvas.lines(); n < kFrameLines; ++n) text.append("\n\x1b[2K");
    text.append("\x1b[J");
}

}  // namespace pylonix
