#pragma once
// The dashboard's "Network" group: rate badges, totals since start, the
// interface list with throughput bars, the throughput history and the
// busiest processes. Byte figures use binary units.
#include <cstdint>
#include <string>
#include <vector>
#include "Models/SystemPowerState.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::dashboard {

struct ThroughputBadge {
    std::string icon;  // "arrow.down" / "arrow.up"
    Tone iconTone = Tone::secondary;
    std::string rateText;
    std::string accessibleText;  // "Download: 1.5 MB/s"
    bool operator==(const ThroughputBadge&) const = default;
};

struct ThroughputBarModel {
    double fraction = 0;  // of the track, full at 10 MiB/s
    Tone tone = Tone::green;
    bool operator==(const ThroughputBarModel&) const = default;
};
ThroughputBarModel throughputBar(double bytesInPerSec, double bytesOutPerSec);

struct InterfaceRow {
    std::int64_t id = 0;
    std::string name;
    ThroughputBarModel bar;
    std::string inText;   // "↓1.5 MB/s"
    std::string outText;  // "↑12 B/s"
    bool operator==(const InterfaceRow&) const = default;
};

struct NetworkProcessRow {
    std::int32_t id = 0;
    std::string name;
    std::string ratesText;  // "↓12.0 KB/s ↑1.1 KB/s"
    bool operator==(const NetworkProcessRow&) const = default;
};

struct NetworkSectionModel {
    ThroughputBadge download;
    ThroughputBadge upload;
    std::string totalInText;
    std::string totalOutText;
    std::string interfacesTitle;  // "Interfaces (2)"
    std::vector<InterfaceRow> interfaces;
    std::vector<double> throughput;  // chart shown from 2 values
    std::vector<NetworkProcessRow> processes;  // at most 5; table hidden when empty
};

// Sums of in + out rates of the history's snapshots, oldest first.
std::vector<double> throughputSeries(const std::vector<SystemPowerState>& history);

NetworkSectionModel networkSectionModel(const NetworkSnapshot& network,
                                        const std::vector<SystemPowerState>& history, std::uint64_t totalBytesIn,
                                        std::uint64_t totalBytesOut);

}  // namespace pylonix::dashboard
