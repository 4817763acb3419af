#pragma once
// A store file in a private temporary directory with a second connection
// for looking at (or tampering with) it, sample states, and the file's bytes
// for checking that a refused file was left alone.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>

#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "support/DateArithmetic.h"
#include "support/TemporaryDirectory.h"
#include "Utilities/Date.h"

namespace pylonix::testing {

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// States of a sample: with only the thermal pressure, or a discharging
// laptop's battery, fans and sensors.
inline const Date t0 = dateFromSecondsSinceEpoch(1'800'000'000);

inline SystemPowerState bareState(Date at) {
    SystemPowerState state;
    state.thermal.pressure = 2;
    state.timestamp = at;
    return state;
}

inline SystemPowerState fullState(Date at, double watts = 12.5) {
    SystemPowerState state = bareState(at);
    BatteryInfo battery;
    battery.chargePercent = 64;
    battery.voltage = 12.0;
    battery.amperage = -watts / 12.0;
    battery.wattage = -watts;
    battery.acConnected = false;
    state.battery = battery;
    state.fans = {FanInfo{0, "Left", 1800, 1200, 6000}, FanInfo{1, "Right", 2400, 1200, 6000}};
    state.sensors = {TemperatureSensor{"TC0c", "CPU", 61.5}, TemperatureSensor{"TG0c", "GPU", 55.0}};
    return state;
}

inline std::vector<ProcessActivityInfo> someProcesses() {
    return {ProcessActivityInfo{42, "compiler", 80.0, 10.0, 2048.0, std::nullopt, 9.5}};
}

// What the store's summary of these samples must be.
inline PowerSessionSummary expectedSummary(const PowerSession& session, const std::vector<PowerSessionSample>& samples) {
    return PowerSessionMetrics::summary(session, samples);
}

// Pads every kept digest with 64 kB of white space, which leaves it as
// readable as it was: whoever reads a digest reads through the padding.
inline constexpr const char* padKeptDigestsSQL =
    "UPDATE sessionDigests SET digestData = CAST(CAST(digestData AS TEXT) || printf('%65536s', '') AS BLOB)";
// The same for every summary kept beside its digest.
inline constexpr const char* padKeptSummariesSQL =
    "UPDATE sessionSummaries SET summaryData = CAST(CAST(summaryData AS TEXT) || printf('%65536s', '') AS BLOB)";

// A store an earlier build kept: three sessions whose digests it kept
// without summaries, one whose digest is damaged and one it never
// summarised; and what that build's `session list` printed of it, as text
// and as JSON.
inline const std::filesystem::path earlierStore =
    std::filesystem::path(PYLONIX_FIXTURES_DIR) / "sessions" / "store-1.1.0.store";
inline const std::filesystem::path earlierStoreList =
    std::filesystem::path(PYLONIX_FIXTURES_DIR) / "sessions" / "store-1.1.0-list.txt";
inline const std::filesystem::path earlierStoreListJSON =
    std::filesystem::path(PYLONIX_FIXTURES_DIR) / "sessions" / "store-1.1.0-list.json";

class StoreTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;
    std::filesystem::path file = dir / "PylonixSessions.store";

    PowerSessionStore open() { return PowerSessionStore("0.14.0", file, false); }

    // A second connection for looking at (or tampering with) the file.
    long long count(const std::string& sql) {
        SQLite::Database raw(file.string(), SQLite::OPEN_READONLY);
        return raw.execAndGet(sql).getInt64();
    }
    void rawExec(const std::string& sql) {
        SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE);
        raw.exec(sql);
    }
};

}  // namespace pylonix::testing
