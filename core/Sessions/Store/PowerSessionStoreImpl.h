#pragma once
// The session store's state and work behind PowerSessionStore, which hands
// every call on to it. Private to the store's own files (the only ones that
// see SQLite), each defining the members of one concern:
//   PowerSessionStoreSessions.cpp   opening; reading sessions and samples; appending and ending
//   PowerSessionStoreListing.cpp    the list of sessions with their summaries
//   PowerSessionStoreRecording.cpp  who records a session: starts, locks, abandoned sessions
//   PowerSessionStoreDigests.cpp    summaries and reports: computed once, cached and kept
//   PowerSessionStoreChanges.cpp    commits of other connections, which drop the caches
//   PowerSessionStoreDeletes.cpp    deletes in bounded batches, the space given back
//   PowerSessionStoreExport.cpp     the JSON-lines export
// beside the row mapping (StoreRows), the sample scans (StoreSampleScans)
// and the computation of summaries and reports (SessionFolds).
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/RecordingLock.h"
#include "Sessions/Store/SessionCache.h"
#include "Sessions/Store/SessionDatabase.h"
#include "Sessions/Store/SessionDigests.h"

namespace pylonix {

class PowerSessionStore::Impl {
public:
    Impl(std::string appVersion, std::optional<std::filesystem::path> storeURL, bool inMemory,
         SessionDatabase::Access access);

    long long othersChangeCount();
    std::optional<PowerSession> activeSession();
    std::vector<PowerSession> sessions();
    std::vector<PowerSession> completedSessions();
    std::optional<PowerSession> session(const Uuid& id);
    std::vector<PowerSessionSample> samples(const PowerSession& session);
    void listSessions(bool printed, const std::function<void(std::span<const ListedSession>)>& block,
                      const std::function<bool(const PowerSession&)>& printable,
                      const std::function<void(std::size_t, std::size_t)>& progress);
    PowerSession startSession(const std::optional<std::string>& title, PowerSessionSource source,
                              double sampleInterval, Date startedAt);
    std::vector<PowerSession> recoverAbandonedSessions();
    std::optional<PowerSession> resumeActiveSession();
    RecordingOwner recordingOwner(const PowerSession& session);
    void releaseRecording(const PowerSession& session);
    SessionProgress progress(const PowerSession& session);
    void stopSession(PowerSession& session, Date endedAt);
    void interruptSession(PowerSession& session, Date endedAt);
    PowerSessionSample appendSample(const PowerSession& session, const SystemPowerState& state,
                                    const std::vector<ProcessActivityInfo>& processActivities,
                                    const std::optional<ProTelemetrySnapshot>& proTelemetry,
                                    std::optional<Date> timestamp);
    void eachObservationBlock(const PowerSession& session,
                              const std::function<void(std::span<const Observation>)>& block);
    void deleteSession(const PowerSession& session, bool recordedByCaller);
    PowerSessionSummary summary(const PowerSession& session);
    PowerSessionReport report(const PowerSession& session);
    PowerSessionExportText exportJSONL(const PowerSession& session, Date exportedAt);
    PowerSessionExportCounts exportJSONL(const PowerSession& session, Date exportedAt,
                                         const std::filesystem::path& output);

    std::string appVersion_;
    std::optional<std::filesystem::path> file_;
    SQLite::Database db_;
    // The file db_ opened (device, inode), to find it if it moves.
    std::optional<std::pair<dev_t, ino_t>> fileIdentity_;
    std::vector<PowerSession> recovered_;

private:
    struct Recovery;
    // How refusals name a session: its title and id.
    static std::string named(const PowerSession& session);
    std::vector<PowerSession> activeSessions();  // newest first
    Recovery markAbandoned(const std::vector<PowerSession>& active);
    std::vector<PowerSession> finishRecovery(Recovery& recovery);
    // Throws SessionStoreMoved, once what this connection committed is
    // copied into the moved file, when the file is no longer the one the
    // store's path leads to; `session`, written to last, is no longer
    // recorded here then.
    void checkFileNotMoved(const PowerSession& session);
    void endSession(PowerSession& session, PowerSessionStatus status, Date endedAt);
    void forget(const Uuid& id);
    void removeOrphanedSamples();
    void noticeOtherWriters();
    // Computes and keeps the digests of `sessions` (ended, none kept), a
    // block a transaction, caching nothing; tells `progress` after each block.
    void keepDigests(const std::vector<PowerSession>& sessions,
                     const std::function<void(std::size_t, std::size_t)>& progress);
    // Drops the kept summaries in `rows` (found damaged) and empties it.
    void dropKeptSummaries(std::vector<std::int64_t>& rows);
    // An ended session's report from its stored digest, computed and kept
    // when there is none yet; absent for a session still active.
    std::optional<PowerSessionReport> storedReport(const PowerSession& session);
    // Stores the digest computed inside an export's transaction, if it is
    // this session's (see storedReport()).
    void keepUnkeptDigest(const PowerSession& session);

    std::optional<SQLite::Statement> appendStatement_;  // after db_: finalised before it closes
    std::optional<SQLite::Statement> dataVersionQuery_;  // likewise
    long long dataVersion_ = 0;
    // Each value for the copy of its session it was computed from, and only
    // a few: the app's connection lives as long as the app.
    SessionCache<PowerSessionSummary> summaryCache_{64};
    SessionCache<PowerSessionReport> reportCache_{8};
    std::unordered_map<Uuid, RecordingLock> recording_;  // the sessions this store records
    std::optional<std::pair<Uuid, SessionDigest>> unkeptDigest_;
};

}  // namespace pylonix
