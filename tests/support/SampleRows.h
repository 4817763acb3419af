/*
 * Prepares one INSERT into samples on the caller's connection and reuses it for each add(). Each
 * add() binds all fourteen columns from a PowerSessionSample, together with the session id fixed
 * at construction. Optional fields go in as NULL when they are empty. Rows join whatever
 * transaction the caller has open on that connection.
 */
#pragma once
// Samples written straight into a store file's table through a connection
// of the caller's (in its transaction), as a recorder's appends would have
// left them: a long session in a moment, for tests and benchmarks.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Records/PowerSession.h"
#include "Utilities/Uuid.h"

namespace pylonix::testing {

class SampleRows {
public:
    // The session id is turned into its string once here and then bound to every row.
    SampleRows(SQLite::Database& db, const Uuid& sessionID)
        : sessionID_(sessionID.string()),
          insert_(db,
                  "INSERT INTO samples (id, sessionID, timestamp, elapsedSeconds, snapshotData,"
                  " processActivityData, proTelemetryData, totalWatts, batteryPercent, acConnected,"
                  " thermalPressure, maxFanRPM, maxTemperature, createdAt)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") {}

    void add(const PowerSessionSample& s) {
        insert_.bind(1, s.id.string());
        insert_.bind(2, sessionID_);
        insert_.bind(3, micros(s.timestamp));
        insert_.bind(4, s.elapsedSeconds);
        blob(5, s.snapshotData);
        blob(6, s.processActivityData);
        blob(7, s.proTelemetryData);
        bind(8, s.totalWatts);
        bind(9, s.batteryPercent);
        // A known flag is stored as the integer 0 or 1, and an unknown one becomes NULL.
        bind(10, s.acConnected ? std::optional<int>(*s.acConnected) : std::nullopt);
        insert_.bind(11, s.thermalPressure);
        bind(12, s.maxFanRPM);
        bind(13, s.maxTemperature);
        insert_.bind(14, micros(s.createdAt));
        insert_.exec();
        // reset() lets the same prepared statement run again; the next add rebinds every
        // parameter, so no earlier binding carries over.
        insert_.reset();
    }

    // Stores the raw tick count of Date's duration, which this helper takes to be microseconds.
    static std::int64_t micros(Date date) { return date.time_since_epoch().count(); }

private:
    template <class T>
    void bind(int index, const std::optional<T>& value) {
        if (value) insert_.bind(index, *value);
        else insert_.bind(index);
    }
    void blob(int index, const std::string& bytes) {
        // An empty string binds a zero-length blob, not NULL; only an empty optional gives NULL.
        insert_.bind(index, static_cast<const void*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    void blob(int index, const std::optional<std::string>& bytes) {
        if (bytes) blob(index, *bytes);
        else insert_.bind(index);
    }

    std::string sessionID_;
    SQLite::Statement insert_;
};

}  // namespace pylonix::testing
