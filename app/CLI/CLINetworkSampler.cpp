#include "CLI/CLINetworkSampler.h"

#include <utility>

#include "Services/NetworkService.h"

namespace pylonix {

NetworkSnapshot CLINetworkSampler::read(Date timestamp) {
    NetworkSnapshot snapshot;
    read(timestamp, snapshot);
    return snapshot;
}

void CLINetworkSampler::read(Date timestamp, NetworkSnapshot& snapshot) {
    sources_.readInterfacesInto(current_);
    rate(current_, clock_.monotonicNow(), timestamp, snapshot);
}

NetworkSnapshot CLINetworkSampler::rate(std::vector<NetworkInterfaceStats> current, std::chrono::nanoseconds readAt,
                                        Date timestamp) {
    NetworkSnapshot snapshot;
    rate(current, readAt, timestamp, snapshot);
    return snapshot;
}

void CLINetworkSampler::rate(std::vector<NetworkInterfaceStats>& current, std::chrono::nanoseconds readAt,
                             Date timestamp, NetworkSnapshot& snapshot) {
    snapshot.timestamp = timestamp;
    // Monotonic: a step of the wall clock must not skew the rates.
    const double interval = lastReadAt_ ? Clock::seconds(readAt - *lastReadAt_) : 0.0;
    // Copied row by row over the snapshot's rows, so their names keep their buffers.
    snapshot.interfaces.assign(current.begin(), current.end());
    if (lastInterfaces_ && lastReadAt_) {
        snapshot.interfaces = NetworkService::throughput(*lastInterfaces_, std::move(snapshot.interfaces), interval);
    } else {
        for (auto& row : snapshot.interfaces) row.bytesInPerSec = row.bytesOutPerSec = 0;
    }
    // Per-process network counts are not measured here.
    snapshot.processes.clear();
    snapshot.attributionSource = NetworkAttributionSource::none;
    snapshot.attributionUnavailableReason.reset();

    // The raw counters are the next baseline, not the rated rows; the last baseline's rows are
    // left in `current` for the next reading to write over.
    if (!lastInterfaces_) lastInterfaces_.emplace();
    std::swap(*lastInterfaces_, current);
    lastReadAt_ = readAt;
}

}  // namespace pylonix
