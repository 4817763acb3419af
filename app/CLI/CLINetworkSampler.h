#pragma once
// Per-second network rates between consecutive reads of one command.
#include <optional>
#include <vector>

#include "Models/NetworkModels.h"
#include "Engine/TelemetrySources.h"
#include "Utilities/Clock.h"

namespace pylonix {

class CLINetworkSampler final {
public:
    // `sources` and `clock` must outlive the sampler.
    CLINetworkSampler(TelemetrySources& sources, const Clock& clock) : sources_(sources), clock_(clock) {}

    // The counters now, stamped `timestamp`, rated against the previous read
    // over the monotonic time between the two (all rates 0 on the first read).
    NetworkSnapshot read(Date timestamp);
    // The same written over `snapshot`, whose rows and names are reused.
    void read(Date timestamp, NetworkSnapshot& snapshot);
    // The same for counters the caller has read itself: `interfaces` read at
    // the monotonic time `readAt`.
    NetworkSnapshot rate(std::vector<NetworkInterfaceStats> interfaces, std::chrono::nanoseconds readAt,
                         Date timestamp);

private:
    // rate() written over `snapshot`; `interfaces` is left holding rows to write the next
    // reading over.
    void rate(std::vector<NetworkInterfaceStats>& interfaces, std::chrono::nanoseconds readAt, Date timestamp,
              NetworkSnapshot& snapshot);

    TelemetrySources& sources_;
    const Clock& clock_;
    std::vector<NetworkInterfaceStats> current_;  // the rows each reading is written over
    std::optional<std::vector<NetworkInterfaceStats>> lastInterfaces_;
    std::optional<std::chrono::nanoseconds> lastReadAt_;  // monotonic
};

}  // namespace pylonix
