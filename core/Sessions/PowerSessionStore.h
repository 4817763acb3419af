#pragma once
// The one place where power sessions are persisted: a SQLite file shared by
// the app and the command line (or a store in memory), at most one active
// session across both, every change one transaction that is on disk when the
// call returns, per-session summary and report caches, and the JSON-lines
// export.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Models/ProTelemetrySnapshot.h"
#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"
#include "Sessions/PowerSession.h"
#include "Sessions/PowerSessionReport.h"
#include "Sessions/PowerSessionSummary.h"
#include "Sessions/SessionDatabase.h"
#include "Sessions/SessionDigests.h"
#include "Utilities/Date.h"
#include "Utilities/Uuid.h"

namespace pylonix {

// How many samples an export wrote, and how many it left out because their
// snapshot could not be decoded (the caller reports those).
struct PowerSessionExportCounts {
    std::size_t sampleLines = 0;
    std::size_t skippedSamples = 0;
};

struct PowerSessionExportText {
    std::string text;
    PowerSessionExportCounts counts;
};

// Not safe for use from several threads at once (cancelQueries() aside);
// several stores (in one or several processes) may share one file.
class PowerSessionStore final {
public:
    // Opens the file `storeURL`, else defaultStoreURL(), or a fresh store in
    // memory when `inMemory` is set. Throws PowerSessionStoreError when the
    // file cannot be opened or is not a store of this schema version.
    PowerSessionStore(std::string appVersion, std::optional<std::filesystem::path> storeURL, bool inMemory);

    // "PylonixSessions.store" in the user's data folder, which it creates.
    static std::filesystem::path defaultStoreURL();

    const std::string& appVersion() const { return appVersion_; }
    // The file this store uses (another connection may open it); absent in memory.
    const std::optional<std::filesystem::path>& file() const { return file_; }

    // Queries; each throws on a database error.
    std::optional<PowerSession> activeSession();            // newest "active"
    std::vector<PowerSession> sessions();                   // newest first
    std::vector<PowerSession> completedSessions();          // newest first
    std::optional<PowerSession> session(const Uuid& id);
    std::vector<PowerSessionSample> samples(const PowerSession& session);  // oldest first

    // The active session if there is one (whatever the arguments), else a
    // new one; check and insert are one transaction across processes.
    PowerSession startSession(const std::optional<std::string>& title, PowerSessionSource source,
                              double sampleInterval, Date startedAt);
    // The title without surrounding white space, or "Power Session " and the
    // local start date and time when nothing is left.
    static std::string normalizedTitle(const std::optional<std::string>& title, Date startedAt);

    // End an active session; one that has already ended keeps its status and
    // end time. `session` is refreshed from the file either way.
    void stopSession(PowerSession& session, Date endedAt);
    void interruptSession(PowerSession& session, Date endedAt);

    // Stores one state as a sample of `session`, durable on return. Throws
    // PowerSessionStoreError when the session has ended or no longer exists,
    // and the encoder's error when the state or process list holds a number
    // that is not finite; nothing is stored then.
    PowerSessionSample appendSample(const PowerSession& session, const SystemPowerState& state,
                                    const std::vector<ProcessActivityInfo>& processActivities,
                                    const std::optional<ProTelemetrySnapshot>& proTelemetry,
                                    std::optional<Date> timestamp = std::nullopt);

    // Removes the session and all its samples (an active one too).
    void deleteSession(const PowerSession& session);

    // Cached per session; dropped by this store's changes to the session and
    // by any change another process commits to the file. An ended session's
    // summary and report are also kept in the file, computed once at the
    // first read and dropped when any of its samples changes.
    PowerSessionSummary summary(const PowerSession& session);
    // Cached the same way; carries the cached summary of the same moment
    // and at most reportTimelinePoints chart points.
    PowerSessionReport report(const PowerSession& session);
    static constexpr std::int64_t reportTimelinePoints = 240;

    // Makes the query under way on another thread, if any, stop at its next
    // row and throw: for an owner that must not wait for a long summary.
    void cancelQueries() { sqlite3_interrupt(db_.getHandle()); }

    // The envelope with the session's summary (from the cache as summary()
    // keeps it), then one line per readable sample in time order, each line
    // ending in a line feed.
    PowerSessionExportText exportJSONL(const PowerSession& session, Date exportedAt);
    // The same written to `output` through a temporary file beside it that is
    // renamed into place, so a failed export leaves no partial file.
    PowerSessionExportCounts exportJSONL(const PowerSession& session, Date exportedAt,
                                         const std::filesystem::path& output);

private:
    void endSession(PowerSession& session, PowerSessionStatus status, Date endedAt);
    void forget(const Uuid& id);
    void noticeOtherWriters();
    std::optional<PowerSession> activeSessionRow();
    // An ended session's report from its stored digest, computed and kept
    // when there is none yet; absent for a session still active.
    std::optional<PowerSessionReport> storedReport(const PowerSession& session);
    // Stores the digest computed inside an export's transaction, if it is
    // this session's (see storedReport()).
    void keepUnkeptDigest(const PowerSession& session);

    std::string appVersion_;
    std::optional<std::filesystem::path> file_;
    SQLite::Database db_;
    std::optional<SQLite::Statement> appendStatement_;  // after db_: finalised before it closes
    long long dataVersion_ = 0;
    std::unordered_map<Uuid, PowerSessionSummary> summaryCache_;
    std::unordered_map<Uuid, PowerSessionReport> reportCache_;
    std::optional<std::pair<Uuid, SessionDigest>> unkeptDigest_;
};

}  // namespace pylonix
