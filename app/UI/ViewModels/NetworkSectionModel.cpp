/*
 * Builds the dashboard's network group from the current snapshot and the sample history. It
 * produces in and out rate badges, totals, one row with a bar for each active interface, a chart
 * series and up to five process rows. All rates pass through formatBytesPerSec in binary units,
 * and the bars scale against 10 MiB/s.
 */
#include "UI/ViewModels/NetworkSectionModel.h"

#include <algorithm>
#include <cmath>

#include "Utilities/ByteFormatting.h"
#include "Utilities/Format.h"

namespace pylonix::dashboard {
namespace {

// One MiB is 1048576 bytes; the bar's track is full at ten of them.
constexpr double oneMiB = 1048576.0;
constexpr double tenMiB = 10 * oneMiB;

std::string rate(double bytesPerSecond) {
    return formatBytesPerSec(bytesPerSecond, ByteFormatStyle::binary);
}

ThroughputBadge badge(const char* icon, double bytesPerSecond, const char* label) {
    auto text = rate(bytesPerSecond);
    // A rate of zero or less greys the icon; the accessible text is the label, a colon and the
    // same rate text.
    return {icon, bytesPerSecond > 0 ? Tone::green : Tone::secondary, text, std::string(label) + ": " + text};
}

}  // namespace

ThroughputBarModel throughputBar(double bytesInPerSec, double bytesOutPerSec) {
    const double total = bytesInPerSec + bytesOutPerSec;
    // The tone follows the combined rate: above 10 MiB/s red, above 1 MiB/s orange, else green; 3
    // MiB/s is orange at fraction 0.3.
    const Tone tone = total > tenMiB ? Tone::red : total > oneMiB ? Tone::orange : Tone::green;
    // A NaN total gives an empty bar rather than a NaN width; infinity clamps to full and
    // negatives to empty.
    const double fraction = std::isnan(total) ? 0 : std::clamp(total / tenMiB, 0.0, 1.0);
    return {fraction, tone};
}

std::vector<double> throughputSeries(const std::vector<SystemPowerState>& history) {
    std::vector<double> values;
    values.reserve(history.size());
    // Samples without a network snapshot are skipped, so the series can be shorter than the
    // history and does not line up with it by index.
    for (const auto& sample : history)
        if (sample.network)
            values.push_back(sample.network->totalBytesInPerSec() + sample.network->totalBytesOutPerSec());
    return values;
}

NetworkSectionModel networkSectionModel(const NetworkSnapshot& network,
                                        const std::vector<SystemPowerState>& history, std::uint64_t totalBytesIn,
                                        std::uint64_t totalBytesOut) {
    NetworkSectionModel m;
    m.download = badge("arrow.down", network.totalBytesInPerSec(), "Download");
    m.upload = badge("arrow.up", network.totalBytesOutPerSec(), "Upload");
    m.totalInText = formatBytes(totalBytesIn, ByteFormatStyle::binary);
    m.totalOutText = formatBytes(totalBytesOut, ByteFormatStyle::binary);
    for (auto& i : network.activeInterfaces()) {
        // The interface named lo0 is left out of both the rows and the title's count.
        if (i.name == "lo0") continue;
        m.interfaces.push_back({i.id, i.name, throughputBar(i.bytesInPerSec, i.bytesOutPerSec),
                                "\u2193" + rate(i.bytesInPerSec), "\u2191" + rate(i.bytesOutPerSec)});
    }
    m.interfacesTitle = format("Interfaces (%d)", static_cast<int>(m.interfaces.size()));
    m.throughput = throughputSeries(history);
    for (const auto& p : network.topProcesses()) {
        // Rows stop at five, taken in the order topProcesses() returns.
        if (m.processes.size() == 5) break;
        m.processes.push_back(
            {p.id, p.name, "\u2193" + rate(p.bytesInPerSec) + " \u2191" + rate(p.bytesOutPerSec)});
    }
    return m;
}

}  // namespace pylonix::dashboard
