/*
 * Tests the session record and the sample recorder. Status and source are stored as raw text and
 * read back through accessors with fallbacks, while JSON coding of the enums is strict.
 * `PowerSession::make` stamps its own creation time. `PowerSessionSample::record` derives its
 * columns from a power state and the session start, and encodes the snapshot, process and helper
 * blobs. The `sessionStartedAt` helper builds an active app session, so elapsed times are measured
 * from the start time passed to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Records/PowerSessionCoders.h"
#include "support/RecordSetters.h"
#include "support/SessionFixtures.h"

using namespace pylonix;
using fixtures::at;

namespace {

PowerSession sessionStartedAt(const char* iso) {
    return PowerSession::make(Uuid::random(), "Bench", at(iso), std::nullopt, PowerSessionStatus::active,
                              PowerSessionSource::app, "0.14.0", 6, 2.0);
}

}  // namespace

TEST(PowerSession, StatusAndSourceReadTheirRawTextsWithFallbacks) {
    struct Case {
        std::optional<std::string> raw;
        PowerSessionStatus status;
        PowerSessionSource source;
    };
    // The same raw text is put in both fields. Anything unknown, empty, absent or differently
    // cased falls back to active and app, so matching is exact and case-sensitive.
    const Case cases[] = {
        {std::nullopt, PowerSessionStatus::active, PowerSessionSource::app},
        {"", PowerSessionStatus::active, PowerSessionSource::app},
        {"active", PowerSessionStatus::active, PowerSessionSource::app},
        {"completed", PowerSessionStatus::completed, PowerSessionSource::app},
        {"Completed", PowerSessionStatus::active, PowerSessionSource::app},
        {"interrupted", PowerSessionStatus::interrupted, PowerSessionSource::app},
        {"cli", PowerSessionStatus::active, PowerSessionSource::cli},
        {"CLI", PowerSessionStatus::active, PowerSessionSource::app},
        {"app", PowerSessionStatus::active, PowerSessionSource::app},
    };
    for (const auto& c : cases) {
        PowerSession session;
        session.statusRaw = c.raw;
        session.sourceRaw = c.raw;
        // An absent raw value prints as `<absent>`, so a failing case is still identified.
        EXPECT_EQ(session.status(), c.status) << c.raw.value_or("<absent>");
        EXPECT_EQ(session.source(), c.source) << c.raw.value_or("<absent>");
    }
}

// `createdAt` is bracketed by two clock reads, showing it comes from the clock and not from the
// much earlier start time passed in.
TEST(PowerSession, MakeStoresRawTextsAndItsOwnCreationTime) {
    const Date before = currentDate();
    PowerSession session = PowerSession::make(Uuid::random(), "Evening", at("2020-01-01T00:00:00Z"), std::nullopt,
                                              PowerSessionStatus::active, PowerSessionSource::cli, "0.14.0", 6, 2.0);
    EXPECT_EQ(session.statusRaw, "active");
    EXPECT_EQ(session.sourceRaw, "cli");
    EXPECT_FALSE(session.endedAt);
    EXPECT_GE(session.createdAt, before);
    EXPECT_LE(session.createdAt, currentDate());

    // The setters rewrite the raw text, which is what gets stored.
    setStatus(session, PowerSessionStatus::interrupted);
    EXPECT_EQ(session.statusRaw, "interrupted");
    setSource(session, PowerSessionSource::app);
    EXPECT_EQ(session.sourceRaw, "app");
}

// Unlike the accessors, JSON decoding does not fall back: `CLI` and `paused` throw `DecodeError`.
TEST(PowerSession, EnumerationsCodeAsTheirRawTextOnly) {
    EXPECT_EQ(json::decodeValue<PowerSessionSource>(json::Json("cli"), "source"), PowerSessionSource::cli);
    EXPECT_EQ(json::encodeValue(PowerSessionStatus::interrupted), json::Json("interrupted"));
    EXPECT_THROW(json::decodeValue<PowerSessionSource>(json::Json("CLI"), "source"), json::DecodeError);
    EXPECT_THROW(json::decodeValue<PowerSessionStatus>(json::Json("paused"), "status"), json::DecodeError);
}

TEST(PowerSessionSample, RecordDerivesTheColumnsFromTheState) {
    const PowerSession session = sessionStartedAt("2026-12-14T18:20:00Z");
    const SystemPowerState state = fixtures::realisticState();
    ProcessActivityInfo activity;
    activity.pid = 42;
    activity.name = "cc1plus";
    activity.cpuPercent = 97.5;
    activity.impactScore = 88.0;

    const PowerSessionSample sample = PowerSessionSample::record(session, state, {activity}, std::nullopt);

    EXPECT_EQ(sample.timestamp, state.timestamp);
    // The state's time stamp is 31 s after the session start.
    EXPECT_DOUBLE_EQ(sample.elapsedSeconds, 31.0);
    EXPECT_DOUBLE_EQ(*sample.totalWatts, 15.931011);
    EXPECT_EQ(sample.batteryPercent, 73);
    EXPECT_EQ(sample.acConnected, false);
    EXPECT_EQ(sample.thermalPressure, 1);
    EXPECT_EQ(sample.maxFanRPM, 2498);
    EXPECT_DOUBLE_EQ(*sample.maxTemperature, 41.25 + 11 * 2.375);
    EXPECT_EQ(sample.sessionID, session.id);
    EXPECT_NE(sample.id, Uuid{});

    // The snapshot blob decodes to the DTO built from the same state, so the recorded blob carries
    // the whole state.
    EXPECT_EQ(PowerSessionCoders::decode<SystemPowerStateDTO>(sample.snapshotData), SystemPowerStateDTO::from(state));
    const auto rows = PowerSessionCoders::decode<std::vector<ProcessActivityDTO>>(*sample.processActivityData);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "cc1plus");
    // The activity set no confidence, yet its row carries `estimated`.
    EXPECT_EQ(rows[0].confidence, "estimated");
    // No helper snapshot was passed, so no helper blob is written.
    EXPECT_FALSE(sample.proTelemetryData);
}

TEST(PowerSessionSample, RecordLeavesOutWhatTheStateLacks) {
    const PowerSession session = sessionStartedAt("2026-12-14T18:20:00Z");
    SystemPowerState bare;
    bare.timestamp = at("2026-12-14T18:19:00Z");  // before the session started

    const PowerSessionSample sample = PowerSessionSample::record(session, bare, {}, std::nullopt);

    // A state stamped 60 s before the start gives an elapsed time of 0, not −60.
    EXPECT_EQ(sample.elapsedSeconds, 0.0);
    EXPECT_FALSE(sample.totalWatts);
    EXPECT_FALSE(sample.batteryPercent);
    EXPECT_FALSE(sample.acConnected);
    EXPECT_FALSE(sample.maxFanRPM);
    EXPECT_FALSE(sample.maxTemperature);
    EXPECT_FALSE(sample.processActivityData) << "an empty list is no blob, not []";

    // A given time stamp wins over the state's.
    const auto stamped = PowerSessionSample::record(session, bare, {}, std::nullopt, at("2026-12-14T18:21:30Z"));
    EXPECT_EQ(stamped.timestamp, at("2026-12-14T18:21:30Z"));
    // The explicit stamp is 90 s after the session start.
    EXPECT_DOUBLE_EQ(stamped.elapsedSeconds, 90.0);
}

// A value JSON cannot encode drops only the helper blob; in the state snapshot or in a process
// row, it throws `EncodeError` instead.
TEST(PowerSessionSample, AnUnencodableBlobFailsTheSampleExceptTheHelpers) {
    const PowerSession session = sessionStartedAt("2026-12-14T18:20:00Z");
    const double nan = std::numeric_limits<double>::quiet_NaN();

    ProTelemetrySnapshot helper{.isAvailable = true, .source = "powermetrics",
                                .sampledAt = at("2026-12-14T18:20:31Z"), .cpuPowerWatts = nan};
    const auto sample = PowerSessionSample::record(session, fixtures::realisticState(), {}, helper);
    // A NaN in the helper snapshot leaves the sample recorded without that blob.
    EXPECT_FALSE(sample.proTelemetryData);
    helper.cpuPowerWatts = 2.5;
    // With a finite value the same helper snapshot is kept.
    EXPECT_TRUE(PowerSessionSample::record(session, fixtures::realisticState(), {}, helper).proTelemetryData);

    SystemPowerState broken = fixtures::realisticState();
    broken.sensors[3].temperature = std::numeric_limits<double>::infinity();
    // An infinite sensor temperature makes the whole sample fail.
    EXPECT_THROW(PowerSessionSample::record(session, broken, {}, std::nullopt), json::EncodeError);

    ProcessActivityInfo activity;
    activity.name = "init";
    activity.cpuPercent = nan;
    // A NaN CPU percentage in a process row fails the sample too.
    EXPECT_THROW(PowerSessionSample::record(session, fixtures::realisticState(), {activity}, std::nullopt),
                 json::EncodeError);
}
