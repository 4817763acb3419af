#pragma once
// A session's summary and the parts of its report that come from its
// samples, kept in the store once the session has ended: they can no longer
// change, and computing them reads and decodes every sample.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "Sessions/PowerSession.h"
#include "Sessions/PowerSessionReport.h"
#include "Sessions/PowerSessionSummary.h"
#include "Sessions/PowerSessionThermalDigest.h"

namespace pylonix {

struct SessionDigest {
    PowerSessionSummary summary{};
    std::vector<PowerSessionTimelinePoint> timeline{};  // already cut to the report's points
    PowerSessionThermalDigest thermalDigest{};

    bool operator==(const SessionDigest&) const = default;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("summary", summary);
        visit("timeline", timeline);
        visit("thermalDigest", thermalDigest);
    }
};

namespace SessionDigests {

// Raised whenever the summary or report computation changes what it gives,
// so digests of an earlier computation are computed anew.
inline constexpr int format = 2;

// The table and the triggers that drop a session's digest as soon as any of
// its samples is added, changed or removed, by whichever connection.
extern const char* const schemaSQL;

// Exact: dates keep their microseconds, doubles their every bit.
std::string encode(const SessionDigest& digest);
// Absent for text that is not such a digest.
std::optional<SessionDigest> decode(std::string_view text);

// True for the sessions whose digest is kept: those that have ended.
bool keeps(const PowerSession& session);

// The digest stored for `session` as it is now (same start, end and
// interval), if any; never throws.
std::optional<SessionDigest> read(SQLite::Database& db, const PowerSession& session);
// Stores the digest of `session` unless the session or its samples changed
// since the caller's read transaction began (the write then fails and is
// dropped). Best effort, never throws: a store that cannot be written (busy,
// read-only, full) still answers, computing again next time.
void write(SQLite::Database& db, const PowerSession& session, const SessionDigest& digest);

}  // namespace SessionDigests

}  // namespace pylonix
