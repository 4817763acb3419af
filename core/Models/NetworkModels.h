#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utilities/Date.h"
#include "Utilities/RawEnum.h"

namespace pylonix {

enum class NetworkAttributionSource { none, nettop };

template <>
struct RawEnumTable<NetworkAttributionSource> {
    static constexpr std::array<std::pair<NetworkAttributionSource, std::string_view>, 2> entries{{
        {NetworkAttributionSource::none, "none"},
        {NetworkAttributionSource::nettop, "nettop"},
    }};
};

// Cumulative counters of one interface with the rates derived from two reads.
struct NetworkInterfaceStats {
    std::int64_t id = 0;  // kernel interface index
    std::string name;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    double bytesInPerSec = 0;
    double bytesOutPerSec = 0;

    bool operator==(const NetworkInterfaceStats&) const = default;

    bool isActiveForTesting() const { return bytesInPerSec > 0 || bytesOutPerSec > 0; }
    // "lo" is the Linux loopback; "lo0" the BSD one found in stored data.
    bool isLoopback() const {
        using namespace std::string_view_literals;  // compared by length first: asked for every row every tick
        return name == "lo0"sv || name == "lo"sv;
    }
    bool isTunnelForTesting() const { return name.starts_with("utun") || name.starts_with("ipsec"); }
};

// Per-process network counters and rates.
struct NetworkProcessInfo {
    std::int32_t id = 0;  // process id
    std::string name;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    double bytesInPerSec = 0;
    double bytesOutPerSec = 0;
    NetworkAttributionSource attributionSource = NetworkAttributionSource::none;

    bool operator==(const NetworkProcessInfo&) const = default;

    double totalBytesPerSec() const { return bytesInPerSec + bytesOutPerSec; }
    std::uint64_t totalBytes() const;  // saturating
};

struct NetworkSnapshot {
    std::vector<NetworkInterfaceStats> interfaces;
    std::vector<NetworkProcessInfo> processes;
    NetworkAttributionSource attributionSource = NetworkAttributionSource::none;
    std::optional<std::string> attributionUnavailableReason;
    Date timestamp{};

    bool operator==(const NetworkSnapshot&) const = default;

    // Totals over the interfaces that are not the loopback.
    double totalBytesInPerSec() const;
    double totalBytesOutPerSec() const;
    std::uint64_t totalBytesIn() const;   // saturating
    std::uint64_t totalBytesOut() const;  // saturating
    std::vector<NetworkInterfaceStats> activeInterfaces() const;
    // Whether `i` is one of activeInterfaces(): not the loopback and with bytes counted.
    static bool isActiveInterface(const NetworkInterfaceStats& i) { return !i.isLoopback() && (i.bytesIn != 0 || i.bytesOut != 0); }
    bool hasActiveInterfaces() const;
    std::vector<NetworkProcessInfo> activeProcesses() const;
    std::vector<NetworkProcessInfo> topProcesses() const;
};

}  // namespace pylonix
