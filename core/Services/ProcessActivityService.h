#pragma once
// Finds the processes that are most active right now, without privileges:
// every process's cumulative usage is read twice, a short window apart, and
// the processes are ranked by an impact score built from CPU time,
// wake-ups, disk traffic and, where the kernel reports it, energy.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Models/ProcessActivityInfo.h"
#include "Platform/ProcessTable.h"

namespace pylonix {

class Clock;

// One process at one instant, as the ranking sees it.
struct ProcessSample {
    std::int32_t pid = 0;
    std::string name;
    std::uint64_t cpuTimeNanoseconds = 0;  // user + system
    std::optional<std::uint64_t> wakeups;    // absent: not readable
    std::optional<std::uint64_t> diskBytes;  // read + written; absent: not readable
    // This kernel has no per-process energy counter, so readings carry 0 and
    // the energy estimate stays absent; the ranking still honours it.
    std::uint64_t energyNanojoules = 0;
    std::chrono::nanoseconds readAt{0};  // monotonic

    static ProcessSample from(const ProcessUsage& usage);
    bool operator==(const ProcessSample&) const = default;
};

class ProcessActivityService final {
public:
    ProcessActivityService();
    explicit ProcessActivityService(const std::filesystem::path& root);
    ProcessActivityService(const std::filesystem::path& root, const Clock& clock);

    // Blocks for max(interval, 0.1 s) plus two scans; at most `limit` records,
    // highest impact first. A negative limit, or a stop requested before the
    // second scan, gives an empty list.
    std::vector<ProcessActivityInfo> sampleTopProcesses(int limit, double interval, std::stop_token stop = {}) const;

    // One scan, ascending by pid.
    std::vector<ProcessSample> processSamples() const;

    // The ranking of two scans. Rates use the time
    // measured between a process's two readings; `window` stands in only when
    // that time is unusable.
    static std::vector<ProcessActivityInfo> rank(const std::vector<ProcessSample>& previous,
                                                 const std::vector<ProcessSample>& current, int limit,
                                                 double window);
    // The window actually waited for a requested interval: at least 0.1 s, at
    // most an hour; not-a-number gives 0.1 s.
    static double effectiveWindow(double interval);

private:
    ProcessTable table_;
    const Clock* clock_;
};

}  // namespace pylonix
