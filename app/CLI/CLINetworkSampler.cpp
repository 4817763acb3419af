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
    const auto readAt = clock_.monotonicNow();
    NetworkProcessReading processes;
    if (includeProcessAttribution_) processes = sources_.readNetworkProcesses({});
    rate(current_, readAt, std::move(processes), timestamp, snapshot);
}

NetworkSnapshot CLINetworkSampler::rate(std::vector<NetworkInterfaceStats> current, std::chrono::nanoseconds readAt,
                                        NetworkProcessReading reading, Date timestamp) {
    NetworkSnapshot snapshot;
    rate(current, readAt, std::move(reading), timestamp, snapshot);
    return snapshot;
}

void CLINetworkSampler::rate(std::vector<NetworkInterfaceStats>& current, std::chrono::nanoseconds readAt,
                             NetworkProcessReading reading, Date timestamp, NetworkSnapshot& snapshot) {
    if (!includeProcessAttribution_) reading = {};
    std::vector<NetworkProcessInfo>& processes = reading.processes;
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
    if (includeProcessAttribution_ && lastProcesses_ && lastReadAt_)
        snapshot.processes = NetworkService::processThroughput(*lastProcesses_, processes, interval);
    else
        snapshot.processes = processes;
    snapshot.attributionSource = includeProcessAttribution_ && !snapshot.processes.empty()
                                     ? NetworkAttributionSource::nettop
                                     : NetworkAttributionSource::none;
    // As the app's recorder stores it: nettop failed or listed nothing, and why, where there is a reason.
    snapshot.attributionUnavailableReason.reset();
    if (processes.empty()) snapshot.attributionUnavailableReason = std::move(reading.unavailableReason);

    // The raw counters are the next baseline, not the rated rows; the last baseline's rows are
    // left in `current` for the next reading to write over.
    if (!lastInterfaces_) lastInterfaces_.emplace();
    std::swap(*lastInterfaces_, current);
    lastProcesses_ = std::move(processes);
    lastReadAt_ = readAt;
}

}  // namespace pylonix
