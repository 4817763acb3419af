#pragma once
// Finds the processes that are most active right now, without privileges:
// every process's cumulative usage is compared with an earlier reading (one
// taken a short window before, or the previous pass's), and the processes
// are ranked by an impact score built from CPU time, wake-ups, disk traffic
// and, where the kernel reports it, energy.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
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
    // For a loop that samples pass after pass: ranks the processes over the time since the
    // previous pass's reading, so a pass reads each process once and waits for nothing, and its
    // figures are that interval's averages. The first pass of a loop (`firstPass`), and one after
    // a pass that read nothing, take a window of their own as sampleTopProcesses does. A process
    // that started since the previous pass is ranked from the next one. Passes run one at a time.
    std::vector<ProcessActivityInfo> sampleTopProcessesSincePreviousPass(int limit, double interval, bool firstPass);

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
    // Two readings of the same processes `interval` apart (see effectiveWindow); false when
    // either read nothing or `stop` came first.
    bool readAcrossWindow(double interval, std::stop_token stop, std::vector<ProcessSample>& first,
                          std::vector<ProcessSample>& second) const;

    ProcessTable table_;
    const Clock* clock_;
    std::mutex passes_;                       // one pass at a time
    std::vector<ProcessSample> previousPass_;  // the last pass's reading; empty: none to measure from
};

}  // namespace pylonix
