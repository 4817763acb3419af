/*
 * Draws the Network box: total rates and byte counts, one row per active interface, then up to
 * five top processes under a rule. Rates and counts are formatted in SI units through the rate and
 * bytes helpers.
 */
#include "CLI/Formatters/TableFormatter.h"

#include <cstdint>
#include <string>

#include "Utilities/ByteFormatting.h"

#include "CLI/Formatters/TableSections.h"

namespace pylonix {

namespace TableDrawing {

namespace {

std::string rate(double bytesPerSecond) { return formatBytesPerSec(bytesPerSecond, ByteFormatStyle::si); }
std::string bytes(std::uint64_t count) { return formatBytes(count, ByteFormatStyle::si); }

}  // namespace

void drawNetwork(Canvas& canvas, const NetworkSnapshot& n) {
    canvas.row().append(" Rate:   ↓").append(rate(n.totalBytesInPerSec())).append("  ↑").append(rate(n.totalBytesOutPerSec()));
    canvas.row().append(" Total:  ↓").append(bytes(n.totalBytesIn())).append("  ↑").append(bytes(n.totalBytesOut()));
    for (const auto& i : n.interfaces) {
        // Interfaces that are not active are skipped, so only active ones get a row.
        if (!NetworkSnapshot::isActiveInterface(i)) continue;
        auto& out = canvas.row().append(" ");
        canvas.appendName(i.name, 8);
        out.append(" ↓");
        canvas.appendName(rate(i.bytesInPerSec), 10);
        out.append(" ↑").append(rate(i.bytesOutPerSec)).append("  total ↓").append(bytes(i.bytesIn));
        out.append(" ↑").append(bytes(i.bytesOut));
    }
    const auto top = n.topProcesses();
    if (!top.empty()) {
        TerminalText::appendRepeated(canvas.row().append(" "), kRule, 30);
        // At most five processes are shown, the same cap as the JSON output.
        for (std::size_t k = 0; k < top.size() && k < 5; ++k) {
            auto& out = canvas.row().append(" ");
            canvas.appendName(top[k].name, 16);
            out.append(" ↓");
            canvas.appendName(rate(top[k].bytesInPerSec), 10);
            out.append(" ↑").append(rate(top[k].bytesOutPerSec));
        }
    }
    canvas.box("Network");
}

}  // namespace TableDrawing

using namespace TableDrawing;

std::string TableFormatter::formatNetworkSectionForTesting(const NetworkSnapshot& n) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawNetwork(canvas, n); });
}

}  // namespace pylonix
