#pragma once
// The network reader: every interface's cumulative byte counters and the
// rates between two readings. Per-process byte counts are not measured on
// this system (they would need packet capture as root): nothing is run or
// looked for to get them.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Models/NetworkModels.h"
#include "Platform/InterfaceCounters.h"

namespace pylonix {

class NetworkService final {
public:
    // `root` is where the machine's /proc and /sys are found ("/" on a real machine); `clock`
    // (when interfaces are looked for again) must outlive the service.
    explicit NetworkService(std::filesystem::path root = "/", const Clock& clock = systemClock());

    // One reading of every interface but the loopback, rates 0, in the
    // kernel's order. Never fails: an unreadable source gives an empty list.
    std::vector<NetworkInterfaceStats> readInterfaces() const;
    // The same reading written over `rows`, whose storage and names are reused.
    void readInterfaces(std::vector<NetworkInterfaceStats>& rows) const;

    // Bytes counted between two readings of one counter: a decrease is one
    // 32-bit wrap when both values fit in 32 bits, else a reset (0).
    static std::uint64_t counterDelta(std::uint64_t previous, std::uint64_t current);
    // `current` with rates derived against `last` over `interval` seconds.
    // Rows match by index and name together; unmatched rows keep their rates.
    // An interval that is not above 0 returns `current` unchanged.
    static std::vector<NetworkInterfaceStats> throughput(const std::vector<NetworkInterfaceStats>& last,
                                                         std::vector<NetworkInterfaceStats> current, double interval);

private:
    InterfaceCounters interfaceCounters_;
};

}  // namespace pylonix
