#pragma once
// Per-second network rates between consecutive reads of one command.
#include <optional>
#include <vector>

#include "Models/NetworkModels.h"
#include "Engine/TelemetrySources.h"

namespace pylonix {

class CLINetworkSampler final {
public:
    // `sources` must outlive the sampler. With attribution, the per-process
    // rows of `sources` are read and rated too.
    explicit CLINetworkSampler(TelemetrySources& sources, bool includeProcessAttribution = false)
        : sources_(sources), includeProcessAttribution_(includeProcessAttribution) {}

    // The counters now, rated against the previous read (all rates 0 on the
    // first read and for a time stamp not after the previous one).
    NetworkSnapshot read(Date timestamp);

private:
    TelemetrySources& sources_;
    bool includeProcessAttribution_;
    std::optional<std::vector<NetworkInterfaceStats>> lastInterfaces_;
    std::optional<std::vector<NetworkProcessInfo>> lastProcesses_;
    std::optional<Date> lastTimestamp_;
};

}  // namespace pylonix
