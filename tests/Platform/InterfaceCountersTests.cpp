#include "Platform/InterfaceCounters.h"

#include <gtest/gtest.h>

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
    const auto rows = InterfaceCounters::parseDeviceTable(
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

}  // namespace
}  // namespace pylonix
