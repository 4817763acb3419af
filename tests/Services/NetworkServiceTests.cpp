/*
 * Tests the interface side of NetworkService. It covers reading counters from a fixture root, the
 * delta rule for counters that wrap or reset, and throughput that pairs two readings by interface
 * index and name. Rates come out as bytes per second over the given interval, and an unusable
 * interval leaves the current reading as it is.
 */
#include "Services/NetworkService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pylonix {
namespace {

// Rates default to 0, the value a single read gives.
NetworkInterfaceStats iface(std::int64_t id, std::string name, std::uint64_t in, std::uint64_t out,
                            double inRate = 0, double outRate = 0) {
    return {id, std::move(name), in, out, inRate, outRate};
}

// Only eth0 and wlan0 come back from net-basic, with counters beyond 32 bits kept in full. A
// missing root gives no rows rather than an error.
TEST(NetworkServiceInterfaces, ReadsEveryInterfaceButTheLoopback) {
    NetworkService service(std::string(PYLONIX_FIXTURES_DIR) + "/net-basic");
    EXPECT_EQ(service.readInterfaces(), (std::vector<NetworkInterfaceStats>{
                                            iface(2, "eth0", 18806136, 29250),
                                            iface(7, "wlan0", 12345678901234ull, 9876543210987ull),
                                        }));
    NetworkService missing("/nonexistent/pylonix");
    EXPECT_TRUE(missing.readInterfaces().empty());
}

TEST(NetworkServiceInterfaces, ReadsThisMachine) {
    NetworkService service;
    for (const auto& row : service.readInterfaces()) {
        EXPECT_NE(row.name, "lo");
        EXPECT_GT(row.id, 0);
        EXPECT_EQ(row.bytesInPerSec, 0);
    }
}

// A rise is taken as it is. A fall from a value that fits in 32 bits counts as one wrap at 2^32:
// from 4294967290 it takes 6 steps to reach 2^32, then 5 more, so 11. A fall from above that,
// including from UINT64_MAX, is a reset and gives 0.
TEST(NetworkServiceInterfaces, CounterDelta) {
    struct Case {
        std::uint64_t from, to, delta;
    };
    const Case cases[] = {
        {10, 25, 15},
        {4'294'967'290ull, 5, 11},         // one 32-bit wrap
        {4'294'967'295ull, 0, 1},
        {5'000'000'000ull, 5, 0},          // a reset, not a wrap
        {7, 7, 0},
        {0, UINT64_MAX, UINT64_MAX},
        {UINT64_MAX, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkService::counterDelta(c.from, c.to), c.delta) << c.from << "->" << c.to;
}

// eth0 gains 2000 in 2 seconds, so 1000 per second. wlan0 wraps from 4294967000 to 704, which is
// 296 plus 704, so 500. veth7 reuses utun3's index under another name, so no rate comes from
// utun3, and gone0 is absent because the results follow the current list.
TEST(NetworkServiceInterfaces, ThroughputMatchesByIndexAndName) {
    const std::vector<NetworkInterfaceStats> last{
        iface(2, "eth0", 1'000, 500),
        iface(5, "utun3", 100, 100),     // gone, its index reused by another interface
        iface(9, "wlan0", 4'294'967'000ull, 10),
        iface(11, "gone0", 1, 1),
    };
    const std::vector<NetworkInterfaceStats> current{
        iface(2, "eth0", 3'000, 500),
        iface(5, "veth7", 9'000, 9'000),
        iface(9, "wlan0", 704, 10),        // wrapped
        iface(12, "new0", 50, 50, 7, 7),   // unmatched rows keep their rates
    };
    EXPECT_EQ(NetworkService::throughput(last, current, 2.0), (std::vector<NetworkInterfaceStats>{
                                                                  iface(2, "eth0", 3'000, 500, 1'000, 0),
                                                                  iface(5, "veth7", 9'000, 9'000),
                                                                  iface(9, "wlan0", 704, 10, 500, 0),
                                                                  iface(12, "new0", 50, 50, 7, 7),
                                                              }));
}

// Zero, negative and NaN intervals return current exactly, including its stored rates 4 and 5.
TEST(NetworkServiceInterfaces, ThroughputWithUnusableIntervalReturnsCurrentUnchanged) {
    const std::vector<NetworkInterfaceStats> last{iface(2, "eth0", 0, 0)};
    const std::vector<NetworkInterfaceStats> current{iface(2, "eth0", 3'000, 10, 4, 5)};
    for (double interval : {0.0, -1.0, std::nan("")}) EXPECT_EQ(NetworkService::throughput(last, current, interval), current);
    // Far too short an interval would overflow the rate: it counts as no rate, never infinity.
    auto tiny = NetworkService::throughput({iface(2, "eth0", 0, 0)}, {iface(2, "eth0", UINT64_MAX, 0)}, 1e-310);
    EXPECT_EQ(tiny[0].bytesInPerSec, 0);
    // An infinite interval divides every delta down to 0.
    auto forever = NetworkService::throughput(last, current, std::numeric_limits<double>::infinity());
    EXPECT_EQ(forever[0].bytesInPerSec, 0);
}

}  // namespace
}  // namespace pylonix
