#pragma once
// The process list and each process's cumulative resource usage, read from
// proc/<pid>/{schedstat,stat,status,io} under a configurable root ("/" on a
// real machine, a fixture tree in tests).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pylonix {

class Clock;

// One process's cumulative counters at one instant.
struct ProcessUsage {
    std::int32_t pid = 0;
    std::string name;  // the kernel's short name (comm), valid UTF-8, never empty
    std::uint64_t userTimeNanoseconds = 0;
    std::uint64_t systemTimeNanoseconds = 0;
    // Voluntary context switches of the process's main thread: each is a sleep
    // that ended in a wake-up. Absent when the status file could not be read.
    std::optional<std::uint64_t> wakeups;
    // Bytes the process made the kernel fetch from or send to storage. Absent
    // when proc/<pid>/io is unreadable (another user's process).
    std::optional<std::uint64_t> diskBytesRead;
    std::optional<std::uint64_t> diskBytesWritten;
    // Monotonic time of this reading, on the table's clock.
    std::chrono::nanoseconds readAt{0};

    bool operator==(const ProcessUsage&) const = default;
};

// Each process's files stay open from one reading to the next (re-read with pread) and are
// closed at the first scan that no longer lists the process; at most half the descriptor
// limit (and at most 3072) are kept. Safe to call from several threads.
class ProcessTable final {
public:
    explicit ProcessTable(const std::filesystem::path& root = "/");
    ProcessTable(const std::filesystem::path& root, const Clock& clock);
    ~ProcessTable();

    // Every process id listed, ascending; empty when the list cannot be read.
    std::vector<std::int32_t> processIDs() const;
    // One process; absent when it has gone or its stat cannot be read.
    std::optional<ProcessUsage> usage(std::int32_t pid) const;
    // Every process that could be read, ascending by pid. Processes that
    // vanish during the scan are left out.
    std::vector<ProcessUsage> scan() const;
    // The processes of the last scan read again, without listing them anew: for a second
    // reading to compare with the first, where a process that started between the two has
    // nothing to be compared with. Ascending by pid; those that have gone are left out.
    std::vector<ProcessUsage> rescan() const;

    // "PID " and the number, for a process without a usable name.
    static std::string fallbackName(std::int32_t pid);

    // The process files held open now.
    std::size_t keptDescriptors() const;

private:
    class Cache;
    std::unique_ptr<Cache> cache_;  // kept for the next reading; all the const reads change
};

}  // namespace pylonix
