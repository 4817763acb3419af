/*
 * Draws the Power box, with a bar for each channel the machine measures and an Other row for
 * unexplained draw, and works out that Other figure from the state.
 */
#include "CLI/Formatters/TableFormatter.h"

#include <algorithm>

#include "CLI/Formatters/TableSections.h"

namespace pylonix {

namespace TableDrawing {

void drawPower(Canvas& canvas, const PowerMetrics& p, std::optional<double> phantom) {
    // All bars share one scale: the largest channel or Other, and at least 1 W, so a near-idle
    // machine does not fill its bars. With CPU at 4 W and GPU at 2 W, the GPU bar is half the
    // length of the CPU bar.
    const double scale = std::max({p.cpuPower, p.gpuPower, p.anePower, p.ramPower, phantom.value_or(0.0), 1.0});
    const auto row = [&](std::string_view label, double value) {
        auto& out = canvas.row().append(label);
        appendBar(out, value, scale, 20);
        out.append("  ");
        appendFixed(out, value, 1, 5);
        out.push_back('W');
    };
    // A channel the machine has no counter for is not a 0 W reading.
    if (p.channels.cpu) row(" CPU:    ", p.cpuPower);
    if (p.channels.gpu) row(" GPU:    ", p.gpuPower);
    if (p.channels.ane) row(" ANE:    ", p.anePower);
    if (p.channels.dram) row(" DRAM:   ", p.ramPower);
    if (phantom) row(" Other:  ", *phantom);
    TerminalText::appendRepeated(canvas.row().append(" "), kRule, 35);
    auto& total = canvas.row().append(" Total:  ");
    // Total adds Other to the system power, so it covers every row above it.
    appendFixed(total, p.systemPower + phantom.value_or(0.0), 1, 35);
    total.push_back('W');
    canvas.box("Power");
}

}  // namespace TableDrawing

using namespace TableDrawing;

std::optional<double> TableFormatter::phantomPower(const SystemPowerState& state) {
    const auto rest = state.unattributedPower();
    if (!rest) return std::nullopt;
    // A negative rest, such as -1.5 W, is shown as 0.0. NaN fails the comparison too, so it also
    // becomes 0.
    return *rest >= 0 ? *rest : 0.0;  // a row shows no NaN
}

std::string TableFormatter::formatPowerSectionForTesting(const PowerMetrics& p, std::optional<double> phantom) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawPower(canvas, p, phantom); });
}

}  // namespace pylonix
