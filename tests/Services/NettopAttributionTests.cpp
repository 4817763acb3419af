/*
 * Tests NetworkService's per-process attribution from nettop-style output. It covers parsing
 * "name.pid" identities and comma-separated counter lines, running a program at the configured
 * path with a time-out, ranking the rows, turning two readings into rates, and naming why a
 * reading failed. Fixture programs under PYLONIX_FIXTURES_DIR/bin are given as the nettop path, so
 * each run is local and its output is known.
 */
#include "Services/NetworkService.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pylonix {
namespace {

using Mode = NetworkProcessAttributionMode;

std::string fixture(const std::string& name) { return std::string(PYLONIX_FIXTURES_DIR) + "/bin/" + name; }

// Builds an expected row tagged with the nettop source; rates default to zero, as a single reading
// has none.
NetworkProcessInfo row(std::int32_t pid, std::string name, std::uint64_t in, std::uint64_t out, double inRate = 0,
                       double outRate = 0) {
    return {pid, std::move(name), in, out, inRate, outRate, NetworkAttributionSource::nettop};
}

NetworkService nettopAt(const std::string& path, double timeout = 8.0) { return {Mode::nettop, path, timeout}; }

// The pid follows the last dot, so "a.b.c.42" keeps its inner dots in the name. Spaces around the
// name are trimmed, but the pid must be bare digits with at most one sign, within int32. "   .412"
// fails because the trimmed name is empty.
TEST(NettopParsing, Identities) {
    using Identity = std::optional<std::pair<std::string, std::int32_t>>;
    const std::pair<const char*, Identity> cases[] = {
        {"Safari.412", Identity{{"Safari", 412}}},
        {"a.b.c.42", Identity{{"a.b.c", 42}}},
        {"kernel_task.0", Identity{{"kernel_task", 0}}},
        {"  padded name .7", Identity{{"padded name", 7}}},
        {"neg.-5", Identity{{"neg", -5}}},
        {"plus.+5", Identity{{"plus", 5}}},
        {"max.2147483647", Identity{{"max", 2147483647}}},
        {"min.-2147483648", Identity{{"min", -2147483647 - 1}}},
        {"over.2147483648", std::nullopt},
        {"Safari.", std::nullopt},
        {".412", std::nullopt},
        {"   .412", std::nullopt},
        {"Safari412", std::nullopt},
        {"Safari. 412", std::nullopt},
        {"Safari.412 ", std::nullopt},
        {"Safari.4x2", std::nullopt},
        {"Safari.+", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(NetworkService::parseNettopIdentity(text), expected) << text;
}

// A line needs at least three fields. Both counters must be whole numbers within uint64 with an
// optional sign, "-" is allowed only before zero, and surrounding whitespace is trimmed. The
// header line fails because its identity is empty.
TEST(NettopParsing, LinesAndCounters) {
    const auto rows = NetworkService::parseNettopProcessCounters(
        ",bytes_in,bytes_out,\n"
        "Safari.412,1000,200,\n"
        "two.1,5\n"                        // two fields
        "empty.2,,5\n"                     // empty counter
        "decimal.3,1.5,5\n"                // decimal point
        "five.4,10,20,30,40\n"             // fields after the third are ignored
        "  spaced.5 , 7 ,\t8 \n"
        "signs.6,+9,-0\n"
        "minus.7,-1,0\n"                   // "-" only for zero
        "max.8,18446744073709551615,0\n"
        "over.9,18446744073709551616,0\n"
        "\n\r\n"
        "cr.10,1,1\rff.11,2,2\fvt.12,3,3\vnel.13,4,4\xC2\x85ls.14,5,5\xE2\x80\xA8ps.15,6,6\xE2\x80\xA9"
        "nbsp.16,\xC2\xA0 7\xE3\x80\x80,8");
    // The cr through ps rows show that each separator their names label ends a line, and the nbsp
    // row shows that its padded counter still reads as 7.
    EXPECT_EQ(rows, (std::vector<NetworkProcessInfo>{
                        row(412, "Safari", 1000, 200),
                        row(4, "five", 10, 20),
                        row(5, "spaced", 7, 8),
                        row(6, "signs", 9, 0),
                        row(8, "max", UINT64_MAX, 0),
                        row(10, "cr", 1, 1),
                        row(11, "ff", 2, 2),
                        row(12, "vt", 3, 3),
                        row(13, "nel", 4, 4),
                        row(14, "ls", 5, 5),
                        row(15, "ps", 6, 6),
                        row(16, "nbsp", 7, 8),
                    }));
    // Empty input means no lines, not an error.
    EXPECT_TRUE(NetworkService::parseNettopProcessCounters("").empty());
}

TEST(NettopAttribution, ReadsRunsAndRanksTheFixtureOutput) {
    auto reading = nettopAt(fixture("fake-nettop")).readProcessAttribution();
    EXPECT_FALSE(reading.unavailableReason);
    // Idle rows dropped; busiest first; equal sums (600 and 600) keep output order; the malformed lines skipped.
    EXPECT_EQ(reading.processes, (std::vector<NetworkProcessInfo>{
                                     row(733, "com.apple.WebKit.Networking", 5000, 700),
                                     row(412, "Safari", 1000, 200),
                                     row(368, "mDNSResponder", 300, 300),
                                     row(55, "helper", 600, 0),
                                     row(77, "syncd", 400, 90),
                                     row(77, "syncd", 100, 50),
                                 }));
    // A snapshot must give the same rows as the full attribution reading.
    EXPECT_EQ(nettopAt(fixture("fake-nettop")).snapshotProcessActivity(), reading.processes);
}

// Rates are deltas over 10 seconds. Safari's bytes in go from 1000 to 6000, so 500 per second.
// syncd goes from its base (100, 50) to (900, 90), so 80 and 4. WebKit's bytes out go from 700 to
// 1700, so 100.
TEST(NettopAttribution, RatesBetweenTwoReadings) {
    auto first = nettopAt(fixture("fake-nettop")).snapshotProcessActivity();
    auto second = nettopAt(fixture("fake-nettop-second")).snapshotProcessActivity();
    auto rates = NetworkService::processThroughput(first, second, 10.0);
    // syncd was listed twice in the first reading: its later row there (100, 50) is the base.
    // WebKit's bytes in went down: 0, not a wrap. new.1234 has no previous row.
    EXPECT_EQ(rates, (std::vector<NetworkProcessInfo>{
                         row(412, "Safari", 6000, 200, 500, 0),
                         row(733, "com.apple.WebKit.Networking", 4000, 1700, 0, 100),
                         row(77, "syncd", 900, 90, 80, 4),
                         row(368, "mDNSResponder", 300, 300, 0, 0),
                         row(55, "helper", 600, 0, 0, 0),
                         row(1234, "new", 10, 10, 0, 0),
                     }));
    // Built from these rates, the snapshot's topProcesses gives three rows, with Safari, the
    // fastest at 500 per second, first.
    NetworkSnapshot snapshot{{}, rates, NetworkAttributionSource::nettop, std::nullopt, {}};
    ASSERT_EQ(snapshot.topProcesses().size(), 3u);
    EXPECT_EQ(snapshot.topProcesses()[0].name, "Safari");
}

// Bytes out falling from 1000 to 900 give 0, not a wrap, so only bytes in get a rate of 500.
TEST(NettopAttribution, ProcessThroughputRules) {
    const std::vector<NetworkProcessInfo> last{row(412, "Safari", 1000, 1000)};
    EXPECT_EQ(NetworkService::processThroughput(last, {row(412, "Safari", 6000, 900)}, 10.0),
              (std::vector<NetworkProcessInfo>{row(412, "Safari", 6000, 900, 500, 0)}));
    // A new name for the same pid is a new key.
    EXPECT_EQ(NetworkService::processThroughput(last, {row(412, "Safari Web", 6000, 9000, 3, 3)}, 10.0),
              (std::vector<NetworkProcessInfo>{row(412, "Safari Web", 6000, 9000, 0, 0)}));
    // A zero, negative or NaN interval resets rates to 0 even when the incoming row carried 3 and
    // 3. Interface throughput instead returns its input unchanged.
    for (double interval : {0.0, -2.0, std::nan("")})
        EXPECT_EQ(NetworkService::processThroughput(last, {row(412, "Safari", 6000, 9000, 3, 3)}, interval),
                  (std::vector<NetworkProcessInfo>{row(412, "Safari", 6000, 9000, 0, 0)}));
    // UINT64_MAX over 1e-310 seconds overflows a double, and the rate is then 0 rather than
    // infinity.
    auto tiny = NetworkService::processThroughput({row(1, "x", 0, 0)}, {row(1, "x", UINT64_MAX, 0)}, 1e-310);
    EXPECT_EQ(tiny[0].bytesInPerSec, 0);
}

// Nothing at the path means not installed, and a file that cannot start or a relative path means a
// launch failure. A hang, or a zero or NaN time-out, means timed out, and bad output is
// unreadable. Every failure also empties the rows.
TEST(NettopAttribution, FailuresGiveNoRowsAndSayWhy) {
    struct Case {
        std::string path;
        double timeout;
        std::string_view reason;
    };
    const Case cases[] = {
        {"/usr/bin/nettop-pylonix-missing", 8.0, NetworkService::reasonNotInstalled},
        {"/nonexistent-dir/nettop", 8.0, NetworkService::reasonNotInstalled},
        {fixture("not-executable"), 8.0, NetworkService::reasonLaunchFailed},
        {"relative/nettop", 8.0, NetworkService::reasonLaunchFailed},
        {fixture("nettop-hangs"), 0.3, NetworkService::reasonTimedOut},
        {fixture("fake-nettop"), 0.0, NetworkService::reasonTimedOut},
        {fixture("fake-nettop"), std::nan(""), NetworkService::reasonTimedOut},
        {fixture("nettop-fails"), 8.0, NetworkService::reasonFailed},
        {fixture("nettop-not-utf8"), 8.0, NetworkService::reasonUnreadable},
        {fixture("nettop-unparseable"), 8.0, NetworkService::reasonUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto reading = nettopAt(c.path, c.timeout).readProcessAttribution();
        EXPECT_TRUE(reading.processes.empty());
        EXPECT_EQ(reading.unavailableReason, std::string(c.reason));
    }
}

TEST(NettopAttribution, QuietOrDisabledReadingsHaveNoReason) {
    // Every process idle is a real answer, not a failure.
    auto idle = nettopAt(fixture("nettop-empty")).readProcessAttribution();
    EXPECT_TRUE(idle.processes.empty());
    EXPECT_FALSE(idle.unavailableReason);
    // Disabled runs nothing, even at a path that would hang.
    NetworkService disabled(Mode::disabled, fixture("nettop-hangs"), 8.0);
    // The reading equals a default-built one: no rows and no reason.
    EXPECT_EQ(disabled.readProcessAttribution(), NetworkProcessReading{});
    EXPECT_TRUE(disabled.snapshotProcessActivity().empty());
    EXPECT_EQ(disabled.processAttributionMode(), Mode::disabled);
    EXPECT_EQ(disabled.nettopTimeout(), 8.0);
}

}  // namespace
}  // namespace pylonix
