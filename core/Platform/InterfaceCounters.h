#pragma once
// The kernel's cumulative byte counters of every network interface, from
// proc/net/dev (64-bit counters) with each interface's index from
// sys/class/net/<name>/ifindex, under a configurable root ("/" on a real machine).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SysfsFiles.h"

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
    explicit InterfaceCounters(const std::filesystem::path& root = "/");

    // Every interface in the kernel's order, the loopback included; an
    // interface without a readable index or with a malformed line is left
    // out. Empty when proc/net/dev cannot be read.
    std::vector<InterfaceCounterRecord> read() const;

    // The rows of one proc/net/dev text, index 0 (pure; for the reader and tests).
    static std::vector<InterfaceCounterRecord> parseDeviceTable(std::string_view text);

private:
    sysfs::Root root_;
};

}  // namespace pylonix
