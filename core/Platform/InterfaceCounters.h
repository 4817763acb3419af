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
    // The same reading handed to `visit(index, name, bytesIn, bytesOut)` row by row, for a
    // caller that writes it over rows of its own: no list and no name is built. `name` is valid
    // during the call only.
    template <class Visit>
    void read(const Visit& visit) const {
        std::lock_guard lock(state_->mutex);
        for (const auto& row : readLocked())
            if (row.index >= 1) visit(row.index, row.name, row.bytesIn, row.bytesOut);
    }

    // How many rows the last reading parsed: a row whose line is the last reading's line in
    // its place, unchanged, is taken over rather than parsed (an idle interface's).
    std::size_t parsedRowsForTesting() const;

    // The rows of one proc/net/dev text, index 0, parsed as the reader parses them.
    static std::vector<InterfaceCounterRecord> parseDeviceTableForTesting(std::string_view text);

private:
    struct State {
        explicit State(const Clock& clock) : rediscovery(clock) {}
        std::mutex mutex;
        sysfs::Rediscovery rediscovery;
        sysfs::AttributeFile table;
        // This reading's text and the last one's, taking turns.
        std::string buffers[2];
        int current = 0;
        // The last reading's names, in its order, with their indexes (0: no usable index). A
        // name it listed keeps its index; one it did not list (new, or gone and back) is looked
        // up.
        struct Known {
            std::string name;
            std::int64_t index = 0;
        };
        std::vector<Known> known;
        // This reading's rows (lines and names in its buffer), kept so that a steady reading
        // builds nothing, and the last reading's, which this one's lines are compared with.
        struct Row {
            std::string_view line;
            std::string_view name;
            std::int64_t index = 0;
            std::uint64_t bytesIn = 0, bytesOut = 0;
        };
        std::vector<Row> rows, lastRows;
        std::size_t parsedRows = 0;
    };
    // This reading's rows, with the mutex held: empty when the table cannot be read.
    const std::vector<State::Row>& readLocked() const;
    // The index of a name this reading lists: the last reading's, else looked up.
    std::int64_t indexOf(std::string_view name) const;

    sysfs::Root root_;
    std::unique_ptr<State> state_;  // kept for the next reading; all the const reads change
};

}  // namespace pylonix
