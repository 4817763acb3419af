/*
 * Checks the network snapshot models: interface name and activity flags, totals that leave out the
 * loopback, byte sums that saturate, active and top process selection, field-by-field equality,
 * and the raw texts of the attribution source. The helpers iface and proc build rows by position
 * from cumulative byte counters and per-second rates. pids reduces a process list to its ids, so
 * that order can be compared.
 */
#include "Models/NetworkModels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pylonix {
namespace {

// Fixes the first field to 1. in and out are cumulative byte counters, and both rates default to
// zero.
NetworkInterfaceStats iface(std::string name, std::uint64_t in, std::uint64_t out, double inRate = 0,
                            double outRate = 0) {
    return {1, std::move(name), in, out, inRate, outRate};
}

// Names each row "p" followed by its pid and marks it as attributed by nettop.
NetworkProcessInfo proc(std::int32_t pid, double inRate, double outRate, std::uint64_t in = 0, std::uint64_t out = 0) {
    return {pid, "p" + std::to_string(pid), in, out, inRate, outRate, NetworkAttributionSource::nettop};
}

std::vector<std::int32_t> pids(const std::vector<NetworkProcessInfo>& rows) {
    std::vector<std::int32_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

// Loopback means exactly "lo0" or "lo", and case matters. Tunnels match utun and ipsec in
// lowercase only, and gif0 is not one. Activity follows the rates: a nonzero out rate counts,
// counters alone do not, and a NaN rate does not.
TEST(NetworkModels, InterfaceFlags) {
    EXPECT_TRUE(iface("lo0", 0, 0).isLoopback());
    EXPECT_TRUE(iface("lo", 0, 0).isLoopback());
    for (const char* name : {"lo1", "LO0", "lo0:1", "eth0"}) EXPECT_FALSE(iface(name, 0, 0).isLoopback()) << name;
    for (const char* name : {"utun0", "ipsec1"}) EXPECT_TRUE(iface(name, 0, 0).isTunnelForTesting()) << name;
    for (const char* name : {"UTUN0", "gif0", "en0"}) EXPECT_FALSE(iface(name, 0, 0).isTunnelForTesting()) << name;
    EXPECT_TRUE(iface("en0", 0, 0, 0, 0.5).isActiveForTesting());
    EXPECT_FALSE(iface("en0", 9, 9).isActiveForTesting());
    EXPECT_FALSE(iface("en0", 9, 9, std::nan(""), 0).isActiveForTesting());
}

// Only exact loopback names are left out, so LO0 counts. In rate is 3 + 0 + 9 + 0.5 = 12.5 and
// bytes in are 100 + 1000 + 0 + 0 = 1100.
TEST(NetworkModels, TotalsLeaveOutTheLoopback) {
    NetworkSnapshot onlyLoopback{{iface("lo0", 10, 20, 1, 2), iface("lo", 5, 5, 1, 1)}, {}, {}, {}, {}};
    EXPECT_EQ(onlyLoopback.totalBytesInPerSec(), 0);
    EXPECT_EQ(onlyLoopback.totalBytesOutPerSec(), 0);
    EXPECT_EQ(onlyLoopback.totalBytesIn(), 0u);
    EXPECT_EQ(onlyLoopback.totalBytesOut(), 0u);
    EXPECT_TRUE(onlyLoopback.activeInterfaces().empty());

    NetworkSnapshot mixed{{iface("lo0", 10, 20, 1, 2), iface("LO0", 100, 0, 3, 0), iface("en0", 1000, 7, 0, 0),
                           iface("en1", 0, 0, 9, 9), iface("utun2", 0, 1, 0.5, 0.25)},
                          {}, {}, {}, {}};
    EXPECT_EQ(mixed.totalBytesInPerSec(), 3 + 0 + 9 + 0.5);
    EXPECT_EQ(mixed.totalBytesOutPerSec(), 0 + 0 + 9 + 0.25);
    EXPECT_EQ(mixed.totalBytesIn(), 1100u);
    EXPECT_EQ(mixed.totalBytesOut(), 8u);
    // Cumulative counters decide, not rates: en0 is idle but listed, en1 has rates but no bytes.
    auto active = mixed.activeInterfaces();
    // The list keeps snapshot order and skips lo0 and en1, which has rates but zero counters.
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0].name, "LO0");
    EXPECT_EQ(active[1].name, "en0");
    EXPECT_FALSE(active[1].isActiveForTesting());
    EXPECT_EQ(active[2].name, "utun2");
}

// UINT64_MAX plus 5 clamps at UINT64_MAX instead of wrapping, both for snapshot totals and for one
// process's in + out.
TEST(NetworkModels, TotalsSaturateInsteadOfWrapping) {
    NetworkSnapshot big{{iface("en0", UINT64_MAX, UINT64_MAX - 1), iface("en1", 5, 5)}, {}, {}, {}, {}};
    EXPECT_EQ(big.totalBytesIn(), UINT64_MAX);
    EXPECT_EQ(big.totalBytesOut(), UINT64_MAX);
    EXPECT_EQ(proc(1, 0, 0, UINT64_MAX, 1).totalBytes(), UINT64_MAX);
    EXPECT_EQ(proc(1, 0, 0, 40, 2).totalBytes(), 42u);
}

// Active processes need a positive rate. Pid 2 has bytes but no rate, and pid 4's NaN in-rate
// excludes it despite an out rate of 5. The top list ranks by rate total: 5 has 10, and 1 and 3
// both have 4.
TEST(NetworkModels, ActiveAndTopProcesses) {
    NetworkSnapshot snapshot{{},
                             {proc(1, 1, 3), proc(2, 0, 0, 1'000'000, 1'000'000), proc(3, 2, 2), proc(4, std::nan(""), 5),
                              proc(5, 10, 0)},
                             NetworkAttributionSource::nettop, {}, {}};
    EXPECT_EQ(pids(snapshot.activeProcesses()), (std::vector<std::int32_t>{1, 3, 5}));
    // Equal totals keep their order.
    EXPECT_EQ(pids(snapshot.topProcesses()), (std::vector<std::int32_t>{5, 1, 3}));
    EXPECT_EQ(proc(1, 1, 3).totalBytesPerSec(), 4);
}

// Changing the attribution reason alone breaks equality. A NaN rate makes a snapshot unequal even
// to itself, because doubles compare with ==.
TEST(NetworkModels, EqualityIsFieldByField) {
    NetworkSnapshot a{{iface("en0", 1, 2)}, {proc(1, 1, 1)}, NetworkAttributionSource::nettop, {}, {}};
    auto b = a;
    EXPECT_EQ(a, b);
    b.attributionUnavailableReason = "nettop is not available on this system";
    EXPECT_NE(a, b);
    auto c = a;
    c.interfaces[0].bytesInPerSec = std::nan("");
    EXPECT_NE(c, c);  // NaN rates never compare equal
}

// Raw texts are matched exactly and with case, so "Nettop" and the empty string give no value.
TEST(NetworkModels, AttributionSourceRawTexts) {
    EXPECT_EQ(rawValue(NetworkAttributionSource::none), "none");
    EXPECT_EQ(rawValue(NetworkAttributionSource::nettop), "nettop");
    EXPECT_EQ(enumFromRaw<NetworkAttributionSource>("nettop"), NetworkAttributionSource::nettop);
    EXPECT_FALSE(enumFromRaw<NetworkAttributionSource>("Nettop"));
    EXPECT_FALSE(enumFromRaw<NetworkAttributionSource>(""));
}

}  // namespace
}  // namespace pylonix
