#include "Services/NetworkService.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace pylonix {

namespace {

constexpr std::uint64_t max32 = 0xFFFF'FFFFull;

// A rate that cannot be expressed (an interval so small the quotient
// overflows) counts as no rate rather than an infinity nobody can store.
double rate(std::uint64_t bytes, double interval) {
    const double value = static_cast<double>(bytes) / interval;
    return std::isfinite(value) ? value : 0;
}

}  // namespace

NetworkService::NetworkService(std::filesystem::path root, const Clock& clock) : interfaceCounters_(root, clock) {}

// ---- interfaces ---------------------------------------------------------------

std::vector<NetworkInterfaceStats> NetworkService::readInterfaces() const {
    std::vector<NetworkInterfaceStats> rows;
    readInterfaces(rows);
    return rows;
}

void NetworkService::readInterfaces(std::vector<NetworkInterfaceStats>& rows) const {
    std::size_t count = 0;
    interfaceCounters_.read([&](std::int64_t index, std::string_view name, std::uint64_t in, std::uint64_t out) {
        if (count == rows.size()) rows.emplace_back();
        NetworkInterfaceStats& row = rows[count];
        row.id = index;
        if (row.name != name) row.name.assign(name);  // mostly the same interface as last time
        row.bytesIn = in;
        row.bytesOut = out;
        row.bytesInPerSec = row.bytesOutPerSec = 0;
        if (!row.isLoopback()) ++count;  // written over by the next row
    });
    rows.resize(count);
}

std::uint64_t NetworkService::counterDelta(std::uint64_t previous, std::uint64_t current) {
    if (current >= previous) return current - previous;
    if (previous <= max32 && current <= max32) return current + (max32 + 1) - previous;
    return 0;
}

std::vector<NetworkInterfaceStats> NetworkService::throughput(const std::vector<NetworkInterfaceStats>& last,
                                                              std::vector<NetworkInterfaceStats> current, double interval) {
    if (!(interval > 0)) return current;
    for (auto& row : current) {
        // Index and name together: an index the kernel handed to a new interface
        // must not inherit the counters of the one that had it before. A handful of
        // rows: a scan costs less than building an index of them every reading.
        const auto match = std::find_if(last.begin(), last.end(), [&](const NetworkInterfaceStats& before) {
            return before.id == row.id && before.name == row.name;
        });
        if (match == last.end()) continue;
        row.bytesInPerSec = rate(counterDelta(match->bytesIn, row.bytesIn), interval);
        row.bytesOutPerSec = rate(counterDelta(match->bytesOut, row.bytesOut), interval);
    }
    return current;
}

}  // namespace pylonix
