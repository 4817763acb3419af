#include "Platform/InterfaceCounters.h"

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/ManualClock.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

TEST(InterfaceCounters, ReadsDeviceTableWithIndexes) {
    InterfaceCounters counters(std::string(PYLONIX_FIXTURES_DIR) + "/net-basic");
    // docker0 has no index, veth1's line is cut short and bad's counter is negative.
    EXPECT_EQ(counters.read(), (std::vector<InterfaceCounterRecord>{
                                   {1, "lo", 3267, 3267},
                                   {2, "eth0", 18806136, 29250},
                                   {7, "wlan0", 12345678901234ull, 9876543210987ull},
                               }));
}

TEST(InterfaceCounters, ParsesEdgeLines) {
    const auto rows = InterfaceCounters::parseDeviceTableForTesting(
        "Inter-|   Receive |  Transmit\n"
        " face |bytes    packets|bytes\n"
        "  big: 18446744073709551615 0 0 0 0 0 0 0 18446744073709551615 0 0 0 0 0 0 0\n"
        "  over: 18446744073709551616 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n"
        "  ../x: 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n"
        " : 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n"
        "  tabbed:\t5\t0 0 0 0 0 0 0\t6 0 0 0 0 0 0 0");
    EXPECT_EQ(rows, (std::vector<InterfaceCounterRecord>{
                        {0, "big", UINT64_MAX, UINT64_MAX},
                        {0, "tabbed", 5, 6},
                    }));
}

TEST(InterfaceCounters, MissingSourceGivesEmptyList) {
    EXPECT_TRUE(InterfaceCounters("/nonexistent/pylonix-root").read().empty());
}


// Rows as "index name in out" lines, for readable failures.
std::string rowsText(const std::vector<InterfaceCounterRecord>& rows) {
    std::string text;
    for (const auto& r : rows)
        text += std::to_string(r.index) + " " + r.name + " " + std::to_string(r.bytesIn) + " " + std::to_string(r.bytesOut) + "\n";
    return text;
}

// A tree with proc/net/dev holding `table` and an index file for each of `indexes` (name, index).
void writeNetTree(const std::filesystem::path& root, const std::string& table,
                  const std::vector<std::pair<std::string, int>>& indexes) {
    std::filesystem::create_directories(root / "proc/net");
    std::ofstream(root / "proc/net/dev", std::ios::trunc) << table;
    for (const auto& [name, index] : indexes) {
        std::filesystem::create_directories(root / "sys/class/net" / name);
        std::ofstream(root / "sys/class/net" / name / "ifindex", std::ios::trunc) << index << "\n";
    }
}

// The table is read a word at a time, past runs of padding and into the bytes after each number:
// rows with counters of 1 to 21 digits after 0 to 17 blanks of padding, tabs and carriage
// returns among the fields, junk in or after a number, a count that ends its line, and rows cut
// short, read from a file as the reader reads it, are what a plain split at blanks and from_chars
// make of them.
TEST(InterfaceCounters, PaddedRowsAreWhatAPlainSplitReads) {
    std::string table = "Inter-|   Receive                                                |  Transmit\n"
                        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n";
    std::vector<std::pair<std::string, int>> indexes;
    const auto add = [&](const std::string& name, const std::string& fields) {
        table += name + ":" + fields + "\n";
        indexes.emplace_back(name, static_cast<int>(indexes.size()) + 1);
    };
    std::string digits;
    for (int length = 1; length <= 21; ++length) {
        digits.push_back(static_cast<char>('0' + (length * 3 + 1) % 10));
        const std::string big = length == 20 ? "18446744073709551615" : length == 21 ? "18446744073709551616" : digits;
        for (const int pad : {0, 1, 7, 8, 9, 15, 16, 17}) {
            const std::string blanks(static_cast<std::size_t>(pad), ' ');
            const std::string name = "n" + std::to_string(length) + "p" + std::to_string(pad);
            add(name, blanks + big + blanks + "  7 0 0 0" + blanks + " 0\t0 0 " + blanks + digits + " 1 2 3 4 5 6 7");
        }
    }
    add("tabs", "\t\t5\t\t0\r0 0 0 0 0 0\t\t\t6");
    add("junk", "  12a 0 0 0 0 0 0 0 5 0 0 0 0 0 0 0");
    add("vtab", "  12\v 0 0 0 0 0 0 0 5 0 0 0 0 0 0 0");
    add("tail", "  12 0 0 0 0 0 0 0 5x 0 0 0 0 0 0 0");
    add("short", "  12 0 0 0 0 0 0 0");
    add("last", "  12 0 0 0 0 0 0 0 34");
    add("zeros", "  0000000000000000000000012 0 0 0 0 0 0 0 00000034");

    // The reference: fields split at blanks, the first and the ninth read whole by from_chars.
    std::vector<InterfaceCounterRecord> expected;
    std::string_view rest = table;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || line.find('|') < colon) continue;
        std::vector<std::string_view> fields;
        std::string_view text = line.substr(colon + 1);
        while (!text.empty()) {
            const auto start = text.find_first_not_of(" \t\r");
            if (start == std::string_view::npos) break;
            text.remove_prefix(start);
            const auto stop = std::min(text.find_first_of(" \t\r"), text.size());
            fields.push_back(text.substr(0, stop));
            text.remove_prefix(stop);
        }
        const auto number = [](std::string_view field) -> std::optional<std::uint64_t> {
            std::uint64_t value = 0;
            const auto [next, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            if (field.empty() || error != std::errc() || next != field.data() + field.size()) return std::nullopt;
            return value;
        };
        if (fields.size() < 9) continue;
        const auto in = number(fields[0]);
        const auto out = number(fields[8]);
        const std::string name(line.substr(0, colon));
        const auto index = std::find_if(indexes.begin(), indexes.end(), [&](const auto& i) { return i.first == name; });
        if (in && out) expected.push_back({index->second, name, *in, *out});
    }
    ASSERT_GT(expected.size(), 150u);  // the reference reads most rows: they are not all rejected

    const testing::TemporaryDirectory root("pylonix-net-table");
    writeNetTree(root.path(), table, indexes);
    EXPECT_EQ(rowsText(InterfaceCounters(root.path()).read()), rowsText(expected));
    for (auto& row : expected) row.index = 0;
    EXPECT_EQ(rowsText(InterfaceCounters::parseDeviceTableForTesting(table)), rowsText(expected));
}

// An interface keeps the index read when it appeared for as long as the table lists it,
// whatever its place; one that leaves the table and comes back (a tunnel reconnecting) is
// looked up again, and a new one without an index is left out without disturbing the others.
TEST(InterfaceCounters, AnIndexLastsWhileTheTableListsTheName) {
    const testing::TemporaryDirectory dir("pylonix-net-indexes");
    const auto root = dir.path();
    ManualClock clock;
    const auto row = [](const std::string& name, int in) {
        return name + ": " + std::to_string(in) + " 0 0 0 0 0 0 0 " + std::to_string(in * 2) + " 0 0 0 0 0 0 0\n";
    };
    const std::string titles = "Inter-|\n face |\n";
    writeNetTree(root, titles + row("eth0", 1) + row("wlan0", 2), {{"eth0", 2}, {"wlan0", 3}});
    const InterfaceCounters counters(root, clock);
    using Rows = std::vector<InterfaceCounterRecord>;
    EXPECT_EQ(counters.read(), (Rows{{2, "eth0", 1, 2}, {3, "wlan0", 2, 4}}));

    struct Step {
        std::string table;
        std::vector<std::pair<std::string, int>> indexes;  // written before the reading
        Rows expected;
    };
    const Step steps[] = {
        // Listed throughout: the index read first stands.
        {titles + row("eth0", 5) + row("wlan0", 6), {{"eth0", 9}}, {{2, "eth0", 5, 10}, {3, "wlan0", 6, 12}}},
        // Reordered: each keeps its own.
        {titles + row("wlan0", 7) + row("eth0", 8), {}, {{3, "wlan0", 7, 14}, {2, "eth0", 8, 16}}},
        // A new interface without an index in the middle.
        {titles + row("wlan0", 7) + row("tun0", 1) + row("eth0", 8), {}, {{3, "wlan0", 7, 14}, {2, "eth0", 8, 16}}},
        // eth0 gone...
        {titles + row("wlan0", 9) + row("tun0", 1), {{"tun0", 11}}, {{3, "wlan0", 9, 18}}},
        // ...and back under its new index; tun0 was seen without one and stays out while listed.
        {titles + row("wlan0", 9) + row("tun0", 1) + row("eth0", 1), {}, {{3, "wlan0", 9, 18}, {9, "eth0", 1, 2}}},
        // tun0 leaves and comes back: looked up again.
        {titles + row("wlan0", 9) + row("eth0", 1), {}, {{3, "wlan0", 9, 18}, {9, "eth0", 1, 2}}},
        {titles + row("tun0", 3) + row("wlan0", 9) + row("eth0", 1), {}, {{11, "tun0", 3, 6}, {3, "wlan0", 9, 18}, {9, "eth0", 1, 2}}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        writeNetTree(root, steps[i].table, steps[i].indexes);
        clock.advanceSeconds(1);  // within the period: no new look at the directory
        EXPECT_EQ(rowsText(counters.read()), rowsText(steps[i].expected)) << "step " << i;
    }
}
// A line the same as the last reading's line in its place is that row again and is not parsed;
// every other is. Whatever was taken over, a reading gives what a reader new to the table gives.
TEST(InterfaceCounters, OnlyTheLinesThatChangedAreParsed) {
    const testing::TemporaryDirectory dir("pylonix-net-unchanged");
    const auto root = dir.path();
    ManualClock clock;
    const auto row = [](const std::string& name, const std::string& in) {
        return name + ": " + in + "    0 0 0 0 0 0 0 " + in + "7 0 0 0 0 0 0 0\n";
    };
    const std::string titles = "Inter-|   Receive\n face |bytes    packets\n";
    const std::vector<std::pair<std::string, int>> indexes{{"lo", 1}, {"eth0", 2}, {"wlan0", 3}, {"tun0", 4}, {"eth1", 5}};
    struct Step {
        const char* what;
        std::string table;
        std::size_t parsed;
    };
    const Step steps[] = {
        {"first reading", titles + row("lo", "100") + row("eth0", "5") + row("wlan0", "123456"), 3},
        {"nothing moved", titles + row("lo", "100") + row("eth0", "5") + row("wlan0", "123456"), 0},
        {"one count moved, same length", titles + row("lo", "100") + row("eth0", "5") + row("wlan0", "123457"), 1},
        {"one count grew a digit", titles + row("lo", "1000") + row("eth0", "5") + row("wlan0", "123457"), 1},
        {"a row in front moves the others' places", titles + row("tun0", "9") + row("lo", "1000") + row("eth0", "5") + row("wlan0", "123457"), 4},
        {"a malformed line keeps no place", titles + row("tun0", "9") + "bad: 12 x\n" + row("lo", "1000") + row("eth0", "5") + row("wlan0", "123457"), 0},
        {"a name changed, counts the same", titles + row("tun0", "9") + row("lo", "1000") + row("eth1", "5") + row("wlan0", "123457"), 1},
        {"the last row gone", titles + row("tun0", "9") + row("lo", "1000") + row("eth1", "5"), 0},
        {"titles changed", "Inter-|\n" + row("tun0", "9") + row("lo", "1000") + row("eth1", "5"), 0},
        {"two rows swapped", "Inter-|\n" + row("lo", "1000") + row("tun0", "9") + row("eth1", "5"), 2},
        {"an empty table", "", 0},
        {"rows again after it", titles + row("lo", "1000") + row("eth0", "5"), 2},
    };
    const InterfaceCounters counters(root, clock);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        writeNetTree(root, step.table, indexes);
        clock.advanceSeconds(1);  // within the period: no new look at the directory
        const auto rows = counters.read();
        EXPECT_EQ(counters.parsedRowsForTesting(), step.parsed);
        EXPECT_EQ(rowsText(rows), rowsText(InterfaceCounters(root).read()));
    }
}
}  // namespace
}  // namespace pylonix
