#pragma once
// The network reader: every interface's cumulative byte counters, the rates
// between two readings, and per-process counters from nettop.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models/NetworkModels.h"
#include "Platform/InterfaceCounters.h"

namespace pylonix {

enum class NetworkProcessAttributionMode { disabled, nettop };

class NetworkService final {
public:
    static constexpr std::string_view defaultNettopPath = "/usr/bin/nettop";
    static constexpr double defaultNettopTimeout = 8.0;

    // The fixed texts of NetworkProcessReading::unavailableReason.
    static constexpr std::string_view reasonNotInstalled = "nettop is not available on this system";
    static constexpr std::string_view reasonLaunchFailed = "nettop could not be started";
    static constexpr std::string_view reasonTimedOut = "nettop did not finish in time";
    static constexpr std::string_view reasonFailed = "nettop exited with an error";
    static constexpr std::string_view reasonUnreadable = "nettop output could not be read";

    // `root` is where the machine's /proc and /sys are found ("/" on a real machine); `clock`
    // (when interfaces are looked for again) must outlive the service.
    NetworkService(NetworkProcessAttributionMode processAttributionMode, std::string nettopPath, double nettopTimeout,
                   std::filesystem::path root = "/", const Clock& clock = systemClock());

    NetworkProcessAttributionMode processAttributionMode() const { return mode_; }
    const std::string& nettopPath() const { return nettopPath_; }
    double nettopTimeout() const { return nettopTimeout_; }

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

    // Per-process raw counters: nettop's rows in `nettop` mode, an empty list
    // without running anything when `disabled`. Blocks up to nettopTimeout;
    // `stop` ends nettop early (no rows).
    std::vector<NetworkProcessInfo> snapshotProcessActivity(std::stop_token stop = {}) const;
    // The same, with the reason when the rows could not be taken. `disabled`
    // gives no rows and no reason (nothing was attempted).
    NetworkProcessReading readProcessAttribution(std::stop_token stop = {}) const;

    // `current` with per-process rates against `last` (matched by pid and
    // name); a counter that went down gives 0. An interval that is not above
    // 0 gives every row rates 0.
    static std::vector<NetworkProcessInfo> processThroughput(const std::vector<NetworkProcessInfo>& last,
                                                             const std::vector<NetworkProcessInfo>& current,
                                                             double interval);

    // nettop's comma-separated output ("name.pid,bytes_in,bytes_out" lines)
    // as raw rows in line order; lines that do not parse are skipped.
    static std::vector<NetworkProcessInfo> parseNettopProcessCounters(std::string_view text);
    // "name.pid" split at its last dot.
    static std::optional<std::pair<std::string, std::int32_t>> parseNettopIdentity(std::string_view text);

private:
    NetworkProcessReading readNettopProcessCounters(std::stop_token stop) const;

    NetworkProcessAttributionMode mode_;
    std::string nettopPath_;
    double nettopTimeout_;
    InterfaceCounters interfaceCounters_;
};

}  // namespace pylonix
