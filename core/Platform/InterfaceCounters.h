#pragma once
// The kernel's cumulative byte counters of every network interface, from
// proc/net/dev (64-bit counters) with each interface's index from
// sys/class/net/<name>/ifindex, under a configurable root ("/" on a real machine).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/SysfsFiles.h"
#include "Utilities/Clock.h"

namespace pylonix {

struct InterfaceCounterRecord {
    std::int64_t index = 0;
    std::string name;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;

    bool operator==(const InterfaceCounterRecord&) const = default;
};

class InterfaceCounters final {
public:
    // proc/net/dev stays open and is re-read in place; each name's index is looked up once,
    // and looked up again when sys/class/net changes (seen on the Rediscovery schedule).
    // `clock` must outlive the reader.
    explicit InterfaceCounters(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    ~InterfaceCounters();
    InterfaceCounters(InterfaceCounters&&) noexcept;
    InterfaceCounters& operator=(InterfaceCounters&&) noexcept;

    // Every interface in the kernel's order, the loopback included; an
    // interface without a readable index or with a malformed line is left
    // out. Empty when proc/net/dev cannot be read.
    std::vector<InterfaceCounterRecord> read() const;

    // The rows of one proc/net/dev text, index 0 (pure; for the reader and tests).
    static std::vector<InterfaceCounterRecord> parseDeviceTable(std::string_view text);

private:
    struct State {
        explicit State(const Clock& clock) : rediscovery(clock) {}
        std::mutex mutex;
        sysfs::Rediscovery rediscovery;
        sysfs::AttributeFile table;
        std::string buffer;
        struct Index {
            std::int64_t value = 0;  // 0: no usable index
            std::uint64_t generation = 0;  // the last reading that listed the name
        };
        std::unordered_map<std::string, Index> indexes;
        std::uint64_t generation = 0;
    };
    std::int64_t indexOf(const std::string& name) const;

    sysfs::Root root_;
    std::unique_ptr<State> state_;  // kept for the next reading; all the const reads change
};

}  // namespace pylonix
