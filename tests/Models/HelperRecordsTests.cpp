/*
 * Checks how the helper records ProProcessEnergy, ProTelemetrySnapshot and HelperStatus decode
 * from JSON and encode back to it, and checks the snapshot's fresh power total and the status
 * usability test. Fixtures are raw JSON text fed to fromJson. Each decoded result is compared
 * field by field, then re-encoded with toJson and compared whole against its source, which shows
 * that encoding adds and drops no keys. The decodes helper turns a json::DecodeError into false,
 * so each rejection test can loop over many bad inputs. The freshness cases build snapshots
 * directly, with sampledAt set back from one fixed instant.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Models/HelperStatus.h"
#include "Models/ProTelemetrySnapshot.h"
#include "Utilities/JsonCoding.h"
#include "support/DateArithmetic.h"

using namespace pylonix;
using json::Json;

namespace {

// Dereferences the optional from parseIso8601 without a check, so it is only passed literals that
// are known to parse.
Date at(const char* text) { return *parseIso8601(text); }

// Sets every key, optional ones included, to a non-null value, so the re-encoded snapshot can be
// compared to this whole object.
Json fullSnapshotJson() {
    return Json::parse(R"({
        "isAvailable": true, "source": "powermetrics", "sampledAt": "2026-01-05T09:30:00Z",
        "sampleIntervalMilliseconds": 1000,
        "processes": [
            {"pid": 412, "name": "WindowServer", "energyImpact": 38.5, "cpuTimePercent": 12.0,
             "wakeupsPerSecond": 140.0, "diskBytesPerSecond": 4096.0, "isAggregate": false},
            {"pid": -1, "name": "kernel_task", "isAggregate": true}
        ],
        "cpuPowerWatts": 3.25, "gpuPowerWatts": 1.5, "anePowerWatts": 0.0,
        "rawSampleSummary": "*** Sampled system activity", "error": "partial sample"
    })");
}

// Holds only the required keys; tests copy it and then add, null or erase single keys.
Json minimalSnapshotJson() {
    return Json::parse(R"({"isAvailable": false, "source": "powermetrics", "sampledAt": "2026-01-05T09:30:00Z",
                           "sampleIntervalMilliseconds": 1000, "processes": []})");
}

Json statusJson() {
    return Json::parse(R"({"isInstalled": true, "isExecutable": true, "isSetuidRoot": true, "ownerUserID": 0,
                           "groupID": 0, "installedVersion": "1.4.0", "supportsProTelemetry": true,
                           "path": "/Library/PrivilegedHelperTools/com.pylonix.helper"})");
}

// Returns true only if fromJson completes. A DecodeError yields false, while any other exception
// escapes and fails the test.
template <class T>
bool decodes(const Json& object) {
    try {
        T::fromJson(object);
        return true;
    } catch (const json::DecodeError&) {
        return false;
    }
}

}  // namespace

// A null energyImpact and an unrecognised key are both accepted, and a missing isAggregate decodes
// as false. On output the unset optional is left out, isAggregate is still written, and decoding
// that output gives an equal row.
TEST(ProProcessEnergyJson, OptionalKeysAndAggregateDefault) {
    const auto row = ProProcessEnergy::fromJson(Json::parse(R"({"pid": 7, "name": "mds", "energyImpact": null,
                                                                "cpuTimePercent": 2.5, "unknown": [1, 2]})"));
    EXPECT_EQ(row, (ProProcessEnergy{.pid = 7, .name = "mds", .cpuTimePercent = 2.5}));
    EXPECT_FALSE(row.isAggregate);
    EXPECT_EQ(row.id(), 7);

    const Json written = row.toJson();
    EXPECT_EQ(written, Json::parse(R"({"pid": 7, "name": "mds", "cpuTimePercent": 2.5, "isAggregate": false})"));
    EXPECT_EQ(ProProcessEnergy::fromJson(written), row);
}

// Each text must fail to decode. 2147483648 is one past the int32 maximum, 1.5 is not integral,
// and strings are refused where a number or bool is expected.
TEST(ProProcessEnergyJson, RejectsMissingOrMistypedRequiredKeys) {
    for (const char* text : {
             R"({"name": "mds"})",
             R"({"pid": 7})",
             R"({"pid": null, "name": "mds"})",
             R"({"pid": 1.5, "name": "mds"})",
             R"({"pid": 2147483648, "name": "mds"})",
             R"({"pid": "7", "name": "mds"})",
             R"({"pid": 7, "name": "mds", "isAggregate": "yes"})",
             R"({"pid": 7, "name": "mds", "energyImpact": "high"})",
         })
        EXPECT_FALSE(decodes<ProProcessEnergy>(Json::parse(text))) << text;
}

TEST(ProTelemetrySnapshotJson, RoundTripsEveryField) {
    const auto snapshot = ProTelemetrySnapshot::fromJson(fullSnapshotJson());
    EXPECT_TRUE(snapshot.isAvailable);
    EXPECT_EQ(snapshot.sampledAt, at("2026-01-05T09:30:00Z"));
    ASSERT_EQ(snapshot.processes.size(), 2u);
    EXPECT_TRUE(snapshot.processes[1].isAggregate);
    EXPECT_EQ(snapshot.anePowerWatts, 0.0);
    EXPECT_EQ(snapshot.error, "partial sample");

    EXPECT_EQ(snapshot.toJson(), fullSnapshotJson());
    // Searching the dumped text for "null" shows that present optionals are written as values and
    // are never encoded as null.
    EXPECT_EQ(json::dump(snapshot.toJson()).find("null"), std::string::npos);
}

// A null optional decodes the same as an absent one and an unknown nested key is ignored, so
// re-encoding gives back exactly the minimal object.
TEST(ProTelemetrySnapshotJson, AbsentOptionalsAreLeftOut) {
    Json withNulls = minimalSnapshotJson();
    withNulls["cpuPowerWatts"] = nullptr;
    withNulls["error"] = nullptr;
    withNulls["futureField"] = {{"nested", true}};
    const auto snapshot = ProTelemetrySnapshot::fromJson(withNulls);
    EXPECT_FALSE(snapshot.cpuPowerWatts);
    EXPECT_FALSE(snapshot.error);
    EXPECT_EQ(snapshot.toJson(), minimalSnapshotJson());
}

// A required key must fail both when erased and when set to null, unlike the optionals, which
// accept null.
TEST(ProTelemetrySnapshotJson, EveryRequiredKeyIsRequired) {
    for (const char* key : {"isAvailable", "source", "sampledAt", "sampleIntervalMilliseconds", "processes"}) {
        Json missing = minimalSnapshotJson();
        missing.erase(key);
        EXPECT_FALSE(decodes<ProTelemetrySnapshot>(missing)) << key << " missing";
        Json null = minimalSnapshotJson();
        null[key] = nullptr;
        EXPECT_FALSE(decodes<ProTelemetrySnapshot>(null)) << key << " null";
    }
}

// sampledAt must be whole-second ISO 8601 text with a T and a Z, so fractional seconds, a space
// separator and an epoch number are all refused. One process row with no pid rejects the whole
// snapshot, and a top-level array is refused outright.
TEST(ProTelemetrySnapshotJson, RejectsMalformedValues) {
    const std::pair<const char*, Json> cases[] = {
        {"sampledAt", "2026-01-05T09:30:00.250Z"},  // fractional seconds
        {"sampledAt", "2026-01-05 09:30:00"},
        {"sampledAt", 1767605400},
        {"sampleIntervalMilliseconds", 1000.5},
        {"sampleIntervalMilliseconds", "1000"},
        {"processes", Json::array({Json::object({{"name", "no pid"}})})},  // one bad row spoils all
        {"processes", Json::object()},
        {"isAvailable", 1},
        {"gpuPowerWatts", "2.5"},
    };
    for (const auto& [key, value] : cases) {
        Json object = minimalSnapshotJson();
        object[key] = value;
        EXPECT_FALSE(decodes<ProTelemetrySnapshot>(object)) << key << " = " << value.dump();
    }
    EXPECT_FALSE(decodes<ProTelemetrySnapshot>(Json::array()));
}

// Decoding never sees infinity, so it is set after decoding to show that toJson throws EncodeError
// instead of writing a non-finite number.
TEST(ProTelemetrySnapshotJson, NonFiniteWattsCannotBeWritten) {
    auto snapshot = ProTelemetrySnapshot::fromJson(minimalSnapshotJson());
    snapshot.cpuPowerWatts = std::numeric_limits<double>::infinity();
    EXPECT_THROW(snapshot.toJson(), json::EncodeError);
}

// A total is expected only when the snapshot is available and 0 <= age <= maxAge; the present
// watts are then summed, e.g. 3.25 + 1.5 + 0.25 = 5.0. An age of exactly 15 counts, 15.001 does
// not, a future date (-0.5) does not, and a NaN window never does.
TEST(ProTelemetrySnapshotFreshness, PowerTotal) {
    const Date now = at("2026-01-05T09:30:00Z");
    struct Case {
        const char* what;
        bool available;
        double ageSeconds;  // now - sampledAt
        std::optional<double> cpu, gpu, ane;
        double maxAge;
        std::optional<double> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"unavailable", false, 1, 3, 2, 1, 15, std::nullopt},
        {"gpu only", true, 1, std::nullopt, 2.5, std::nullopt, 15, 2.5},
        {"all three summed", true, 1, 3.25, 1.5, 0.25, 15, 5.0},
        {"no watts at all", true, 1, std::nullopt, std::nullopt, std::nullopt, 15, std::nullopt},
        {"exactly at the limit", true, 15.0, 1, std::nullopt, std::nullopt, 15, 1.0},
        {"just past the limit", true, 15.001, 1, std::nullopt, std::nullopt, 15, std::nullopt},
        {"taken now", true, 0, 1, std::nullopt, std::nullopt, 15, 1.0},
        {"dated in the future", true, -0.5, 1, std::nullopt, std::nullopt, 15, std::nullopt},
        {"NaN window", true, 1, 1, std::nullopt, std::nullopt, nan, std::nullopt},
    };
    for (const auto& c : cases) {
        ProTelemetrySnapshot snapshot;
        snapshot.isAvailable = c.available;
        // Setting the time back by the age makes a negative age put the sample in the future.
        snapshot.sampledAt = addSeconds(now, -c.ageSeconds);
        snapshot.cpuPowerWatts = c.cpu;
        snapshot.gpuPowerWatts = c.gpu;
        snapshot.anePowerWatts = c.ane;
        EXPECT_EQ(snapshot.freshPowerTotal(now, c.maxAge), c.expected) << c.what;
    }
    EXPECT_EQ(ProTelemetrySnapshot::defaultFreshnessWindow, 15.0);
}

// The bare status shows the encoded defaults: false flags, owner and group of -1, and no
// installedVersion key. Unknown helperBuild and a null error decode to a status equal to the
// original.
TEST(HelperStatusJson, RoundTripAndOptionals) {
    const auto status = HelperStatus::fromJson(statusJson());
    EXPECT_EQ(status.installedVersion, "1.4.0");
    EXPECT_FALSE(status.error);
    EXPECT_EQ(status.toJson(), statusJson());

    HelperStatus bare{.path = "/x"};
    EXPECT_EQ(bare.toJson(), Json::parse(R"({"isInstalled": false, "isExecutable": false, "isSetuidRoot": false,
        "ownerUserID": -1, "groupID": -1, "supportsProTelemetry": false, "path": "/x"})"));

    Json extra = statusJson();
    extra["helperBuild"] = 42;
    extra["error"] = nullptr;
    EXPECT_EQ(HelperStatus::fromJson(extra), status);
}

// Every listed key is required, and an ownerUserID of 0.5 is refused because it is not integral.
TEST(HelperStatusJson, EveryRequiredKeyIsRequired) {
    for (const char* key : {"isInstalled", "isExecutable", "isSetuidRoot", "ownerUserID", "groupID",
                            "supportsProTelemetry", "path"}) {
        Json missing = statusJson();
        missing.erase(key);
        EXPECT_FALSE(decodes<HelperStatus>(missing)) << key;
    }
    Json fractionalOwner = statusJson();
    fractionalOwner["ownerUserID"] = 0.5;
    EXPECT_FALSE(decodes<HelperStatus>(fractionalOwner));
}

// Each spoiler changes one field on a copy of a usable status, so any single failed condition,
// including a nonzero owner, must make isUsable false by itself.
TEST(HelperStatus, IsUsableNeedsEveryCondition) {
    const HelperStatus usable = HelperStatus::fromJson(statusJson());
    EXPECT_TRUE(usable.isUsable());
    const std::pair<const char*, void (*)(HelperStatus&)> spoilers[] = {
        {"not installed", [](HelperStatus& s) { s.isInstalled = false; }},
        {"not executable", [](HelperStatus& s) { s.isExecutable = false; }},
        {"not setuid root", [](HelperStatus& s) { s.isSetuidRoot = false; }},
        {"owned by user 501", [](HelperStatus& s) { s.ownerUserID = 501; }},
        {"no pro telemetry", [](HelperStatus& s) { s.supportsProTelemetry = false; }},
    };
    for (const auto& [what, spoil] : spoilers) {
        HelperStatus status = usable;
        spoil(status);
        EXPECT_FALSE(status.isUsable()) << what;
    }
}
