#include "CLI/CLINetworkSampler.h"

#include "Services/NetworkService.h"

namespace pylonix {

NetworkSnapshot CLINetworkSampler::read(Date timestamp) {
    std::vector<NetworkInterfaceStats> current = sources_.readInterfaces();
    const auto readAt = clock_.monotonicNow();
    NetworkProcessReading processes;
    if (includeProcessAttribution_) processes = sources_.readNetworkProcesses({});
    return rate(std::move(current), readAt, std::move(processes), timestamp);
}

NetworkSnapshot CLINetworkSampler::rate(std::vector<NetworkInterfaceStats> current, std::chrono::nanoseconds readAt,
                                        NetworkProcessReading reading, Date timestamp) {
    if (!includeProcessAttribution_) reading = {};
    std::vector<NetworkProcessInfo>& processes = reading.processes;
    NetworkSnapshot snapshot;
    snapshot.timestamp = timestamp;
    // Monotonic: a step of the wall clock must not skew the rates.
    const double interval = lastReadAt_ ? Clock::seconds(readAt - *lastReadAt_) : 0.0;
    if (lastInterfaces_ && lastReadAt_) {
        snapshot.interfaces = NetworkService::throughput(*lastInterfaces_, current, interval);
    } else {
        snapshot.interfaces = current;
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
    if (processes.empty()) snapshot.attributionUnavailableReason = std::move(reading.unavailableReason);

    // The raw counters are the next baseline, not the rated rows.
    lastInterfaces_ = std::move(current);
    lastProcesses_ = std::move(processes);
    lastReadAt_ = readAt;
    return snapshot;
}

}  // namespace pylonix
