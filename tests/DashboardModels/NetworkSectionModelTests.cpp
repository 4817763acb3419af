/*
 * Tests the network dashboard model. throughputBar maps a combined byte rate to a tone and a fill
 * fraction. networkSectionModel turns a NetworkSnapshot and two lifetime totals into badges,
 * interface rows and a short process list. throughputSeries turns a power-state history into one
 * combined rate per sample. The two builders below vary only the rates, so each expectation
 * depends on the figures the test passes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UI/ViewModels/NetworkSectionModel.h"

using namespace pylonix;
using namespace pylonix::dashboard;

namespace network_section_model_tests {

// Lifetime totals are fixed at 1000 bytes each so the interface counts as used; a test zeroes them
// when it wants an interface left out of the list.
NetworkInterfaceStats interface(std::int64_t id, const char* name, double in, double out) {
    NetworkInterfaceStats s;
    s.id = id;
    s.name = name;
    s.bytesIn = 1000;
    s.bytesOut = 1000;
    s.bytesInPerSec = in;
    s.bytesOutPerSec = out;
    return s;
}

NetworkProcessInfo process(std::int32_t id, double in, double out) {
    NetworkProcessInfo p;
    p.id = id;
    p.name = "proc" + std::to_string(id);
    p.bytesInPerSec = in;
    p.bytesOutPerSec = out;
    return p;
}

TEST(NetworkSection, ThroughputBarBands) {
    struct Case {
        double total;
        Tone tone;
        double fraction;
    };
    // The bar's scale is 10485760 (ten times 1048576). Up to 1048576 the tone is green and the
    // fraction is total over that scale, so 1048576 gives 0.1. Just above it the tone turns
    // orange. At 20 * 1048576 the tone is red and the fraction is clamped to 1.0.
    for (const auto& c : std::vector<Case>{{0, Tone::green, 0.0},
                                           {1048576, Tone::green, 0.1},
                                           {1048577, Tone::orange, 1048577.0 / 10485760},
                                           {10485760, Tone::orange, 1.0},
                                           {20 * 1048576.0, Tone::red, 1.0}}) {
        const auto bar = throughputBar(c.total, 0);
        EXPECT_EQ(bar.tone, c.tone) << c.total;
        EXPECT_DOUBLE_EQ(bar.fraction, c.fraction) << c.total;
    }
    // A NaN rate must give an empty bar, not a NaN fraction.
    EXPECT_DOUBLE_EQ(throughputBar(std::nan(""), 0).fraction, 0.0);
}

TEST(NetworkSection, BadgesTotalsInterfacesAndProcesses) {
    NetworkSnapshot snapshot;
    // lo0 carries 5e6 in each direction, yet the expected model lists only en0, and the download
    // badge shows en0's 1.5 MB/s alone. So lo0's rates reach neither the list nor the badges.
    snapshot.interfaces = {interface(1, "lo0", 5e6, 5e6), interface(2, "en0", 1.5 * 1048576, 512),
                           interface(3, "en1", 0, 0)};
    snapshot.interfaces[2].bytesIn = snapshot.interfaces[2].bytesOut = 0;  // never used: not listed
    // The seven processes run at 1 to 7 KB/s inbound, and one is silent. The model keeps five rows
    // ordered by rate, highest first: proc7 leads, proc3 is fifth, and the silent proc99 never
    // appears.
    for (int i = 1; i <= 7; ++i) snapshot.processes.push_back(process(i, i * 1024.0, 0));
    snapshot.processes.push_back(process(99, 0, 0));

    // The totals show where units change: 1536 bytes reads "1.5 KB", while 1023 stays in bytes.
    const auto m = networkSectionModel(snapshot, {}, 1536, 1023);
    EXPECT_EQ(m.download, (ThroughputBadge{"arrow.down", Tone::green, "1.5 MB/s", "Download: 1.5 MB/s"}));
    EXPECT_EQ(m.upload.rateText, "512 B/s");
    EXPECT_EQ(m.upload.iconTone, Tone::green);
    EXPECT_EQ(m.totalInText, "1.5 KB");
    EXPECT_EQ(m.totalOutText, "1023 B");
    EXPECT_EQ(m.interfacesTitle, "Interfaces (1)");
    ASSERT_EQ(m.interfaces.size(), 1u);
    EXPECT_EQ(m.interfaces[0].name, "en0");
    EXPECT_EQ(m.interfaces[0].inText, "\u21931.5 MB/s");
    EXPECT_EQ(m.interfaces[0].outText, "\u2191512 B/s");
    // en0's 1.5 * 1048576 in plus 512 out is above the 1048576 green limit, so its bar is orange.
    EXPECT_EQ(m.interfaces[0].bar.tone, Tone::orange);
    ASSERT_EQ(m.processes.size(), 5u);
    EXPECT_EQ(m.processes[0], (NetworkProcessRow{7, "proc7", "\u21937.0 KB/s \u21910 B/s"}));
    EXPECT_EQ(m.processes[4].id, 3);

    // With no traffic at all, the download icon uses the secondary tone instead of green.
    const auto quiet = networkSectionModel(NetworkSnapshot{}, {}, 0, 0);
    EXPECT_EQ(quiet.download.iconTone, Tone::secondary);
    EXPECT_EQ(quiet.interfacesTitle, "Interfaces (0)");
    EXPECT_TRUE(quiet.processes.empty());
}

TEST(NetworkSection, ThroughputSeriesSkipsSamplesWithoutSnapshots) {
    std::vector<SystemPowerState> history(60);
    for (std::size_t i = 0; i < history.size(); ++i) {
        // Every sixth sample of the 60 has no network snapshot, so 10 are dropped and 50 values
        // remain. Each value is in plus out: 100 + 50 = 150.
        if (i % 6 == 0) continue;  // 10 without a snapshot
        NetworkSnapshot s;
        s.interfaces = {interface(2, "en0", 100, 50)};
        history[i].network = s;
    }
    const auto series = throughputSeries(history);
    ASSERT_EQ(series.size(), 50u);
    EXPECT_DOUBLE_EQ(series.front(), 150);
}

}  // namespace
