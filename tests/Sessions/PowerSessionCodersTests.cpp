/*
 * Checks JSON encoding of session records. A non-finite number anywhere makes the whole encode
 * throw json::EncodeError naming the field's path, and the pretty encoder throws the same way.
 * Compact output has sorted keys with no spaces, and the pretty form indents by two. tryDecode
 * gives an empty result for text that is not JSON or lacks required keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Sessions/Records/PowerSessionCoders.h"
#include "Sessions/Records/PowerSessionExportRecords.h"
#include "support/SessionFixtures.h"

using namespace pylonix;
using fixtures::at;

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A successful encode returns "encoded as …", so a test expecting an error fails and shows the
// produced text.
template <class T>
std::string encodingError(const T& value) {
    try {
        const std::string text = PowerSessionCoders::encode(value);
        return "encoded as " + text;
    } catch (const json::EncodeError& error) {
        return error.what();
    }
}
}  // namespace

// A value that cannot be written fails as a whole, wherever the number sits:
// never "{}", null or a partial object in its place.
TEST(PowerSessionCoders, ANonFiniteNumberFailsTheWholeEncoding) {
    // The path is appended after this prefix: fields joined by dots, with list positions in
    // brackets.
    const std::string expected = "a number that is not finite cannot be encoded (at ";

    PowerSessionSummary summary = PowerSessionSummary::empty();
    summary.averageWatts = notANumber;
    EXPECT_EQ(encodingError(summary), expected + "averageWatts)");

    summary = PowerSessionSummary::empty();
    summary.thermalSummary.maxTemperatureCelsius = -inf;
    EXPECT_EQ(encodingError(summary), expected + "thermalSummary.maxTemperatureCelsius)");

    summary = PowerSessionSummary::empty();
    summary.topNetworkApps = {{"curl", "nettop", 1, 2, inf, 0, 1}};
    EXPECT_EQ(encodingError(summary), expected + "topNetworkApps[0].peakBytesInPerSec)");

    SystemPowerState state = fixtures::realisticState();
    // The expected path shows that the fixture's last network process sits at index 7.
    state.network->processes.back().bytesOutPerSec = notANumber;
    EXPECT_EQ(encodingError(SystemPowerStateDTO::from(state)), expected + "network.processes[7].bytesOutPerSec)");

    const auto envelope = PowerSessionExportEnvelope::make(6, "0.14.0", at("2026-12-14T20:00:00Z"),
                                                           PowerSessionMetadataDTO{}, summary);
    // Inside the envelope, the same field's path gains the "summary." prefix.
    EXPECT_EQ(encodingError(envelope), expected + "summary.topNetworkApps[0].peakBytesInPerSec)");
    EXPECT_THROW(PowerSessionCoders::prettyEncodeForTesting(envelope), json::EncodeError);
}

TEST(PowerSessionCoders, CompactSortedAndPretty) {
    const PowerSessionChargeMilestone milestone{80, at("2026-12-14T18:00:00Z"), 31.5};
    // Keys come out in sorted order, and the timestamp is written as an ISO-8601 UTC string.
    EXPECT_EQ(PowerSessionCoders::encode(milestone),
              R"({"inputWatts":31.5,"percent":80,"timestamp":"2026-12-14T18:00:00Z"})");
    EXPECT_EQ(PowerSessionCoders::prettyEncodeForTesting(milestone),
              "{\n  \"inputWatts\": 31.5,\n  \"percent\": 80,\n  \"timestamp\": \"2026-12-14T18:00:00Z\"\n}");
    EXPECT_FALSE(PowerSessionCoders::tryDecode<PowerSessionChargeMilestone>("not json"));
    // A lone isAvailable key parses as JSON but lacks the other required keys, so decoding yields
    // nothing.
    EXPECT_FALSE(PowerSessionCoders::tryDecode<ProTelemetrySnapshot>(R"({"isAvailable":true})"));
}
