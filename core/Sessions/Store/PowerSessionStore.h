#pragma once
// The one place where power sessions are persisted: a SQLite file shared by
// the app and the command line (or a store in memory), at most one active
// session across both, recorded by one process at a time (the holder of its
// RecordingLock), every change one transaction that is on disk when the call
// returns, per-session summary and report caches, and the JSON-lines export.
// Its work is done behind it, one concern a file (PowerSessionStoreImpl.h):
// its users see no SQLite.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <memory>
#include <vector>

#include "Models/ProTelemetrySnapshot.h"
#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"
#include "Sessions/Records/PowerSession.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Records/SessionObservations.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/Store/SessionStoreAccess.h"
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

// Who records an active session.
enum class RecordingOwner {
    thisStore,     // this store took it and has not let go
    otherProcess,  // a live process (or another store of this one) holds its lock
    nobody,        // its recorder is gone: crashed, killed, or the power went
};

// A start or a delete refused because a live process records the session.
struct SessionRecordedElsewhere : PowerSessionStoreError {
    SessionRecordedElsewhere(PowerSession recorded, const std::string& message);
    PowerSession session;
};

// The store's file was moved or removed (or another file took its name)
// while it was open: what is written to it reaches no one who opens the
// store by its path.
struct SessionStoreMoved : PowerSessionStoreError {
    SessionStoreMoved(const std::string& message, bool kept);
    // Whether what the call that found it wrote went with the file (and its
    // log): false when the file was removed.
    bool kept;
};

// One line telling the user how the recording of `session` is stopped,
// by the kind of program that records it.
std::string howToStopRecording(const PowerSession& session);

// How far a session recorded elsewhere has come.
struct SessionProgress {
    std::int64_t sampleCount = 0;
    std::optional<Date> lastSampleAt;
};

// The active session while another process records it, as far as it has come.
struct SessionRecordedElsewhereState {
    PowerSession session;
    std::int64_t sampleCount = 0;
    double elapsedSeconds = 0;  // from its start to its last sample
    bool operator==(const SessionRecordedElsewhereState&) const = default;
};

// A session with what a list of sessions shows of its summary.
struct ListedSession {
    PowerSession session;
    PowerSessionListFigures figures;
    // KeptSummaries::printedSummary() of its summary when asked for: compact
    // JSON, one object, its sampleCount and durationSeconds those of
    // `figures` (a kept one is checked before it is handed out); empty when
    // not asked for, or when the list cannot be printed whole.
    std::string printedSummary;
};

// Not safe for use from several threads at once (cancelQueries() aside);
// several stores (in one or several processes) may share one file.
class PowerSessionStore final {
public:
    // Opens the file `storeURL`, else defaultStoreURL(), or a fresh store in
    // memory when `inMemory` is set. Throws PowerSessionStoreError when the
    // file cannot be opened or is not a store of this schema version. A
    // store opened for `read` in a folder that cannot be written is read-only.
    PowerSessionStore(std::string appVersion, std::optional<std::filesystem::path> storeURL, bool inMemory,
                      SessionDatabase::Access access = SessionDatabase::Access::readWrite);

    // "PylonixSessions.store" in the user's data folder, which it creates.
    static std::filesystem::path defaultStoreURL();

    PowerSessionStore(PowerSessionStore&&) noexcept;
    PowerSessionStore& operator=(PowerSessionStore&&) noexcept;
    ~PowerSessionStore();

    const std::string& appVersion() const;
    // The file this store uses (another connection may open it); absent in memory.
    const std::optional<std::filesystem::path>& file() const;
    // Moves whenever another connection to the file (another process, or
    // another store object) commits; this store's own writes leave it alone.
    // Each watcher keeps the last value it saw, so several can watch one
    // store without taking a change from each other. Throws on a database
    // error.
    long long othersChangeCount();

    // Queries; each throws on a database error.
    std::optional<PowerSession> activeSession();            // newest "active"
    std::vector<PowerSession> sessions();                   // newest first
    std::vector<PowerSession> completedSessionsForTesting();          // newest first
    std::optional<PowerSession> session(const Uuid& id);
    std::vector<PowerSessionSample> samples(const PowerSession& session);  // oldest first
    // Every session, newest first, with the list figures of the summary
    // summary() gives it and, when `printed`, that summary as printed,
    // handed to `block` a block at a time (memory stays bounded however many
    // there are). What is kept of ended sessions' summaries for a list is
    // read with their rows in one transaction, nothing decoded; ended
    // sessions not summarised yet are summarised and kept first, each block
    // of them in a transaction of its own and nothing of them held past its block, telling
    // `progress` (if given) how many of how many are done after each block;
    // an active session's summary is computed from its samples, as
    // summary() does, all before the first block. When `printed`, every session comes with its
    // printed summary or none does: none when one cannot be printed or
    // `printable` (if given) refuses a session, so that a printed list
    // knows before its first byte whether it prints whole. A kept summary
    // whose row does not match its checksum (KeptSummaries::intact()) is
    // dropped and kept again with those not summarised yet (where the store
    // cannot be written, computed from the session's digest or samples); a
    // printed summary that does not match its own is computed again before
    // its block is handed out, and its row dropped once the listing's read
    // is over. Throws on a database error.
    void listSessions(bool printed, const std::function<void(std::span<const ListedSession>)>& block,
                      const std::function<bool(const PowerSession&)>& printable = {},
                      const std::function<void(std::size_t done, std::size_t total)>& progress = {});
    static constexpr std::size_t listingBlockSize = 128;
    // Sessions a listing summarises and keeps in each transaction.
    static constexpr std::size_t keepingBlockSize = 64;
    // A smaller block, so that a test crosses blocks with a few sessions.
    void setKeepingBlockSizeForTesting(std::size_t sessions);
    // Shorter lengths of the log (in frames) past which a first listing
    // takes a passive checkpoint and restarts the log, so that a test with
    // a few sessions crosses both; and how long a restart waits for the
    // reads open to end.
    void setKeepingCheckpointsForTesting(int passiveFrames, int restartFrames,
                                         std::chrono::milliseconds restartWait = std::chrono::milliseconds(250));
    // A smaller count of samples past which a first listing reads a session
    // on as a long one, so that a test with short sessions takes that path.
    void setKeepingSampleBlockSizeForTesting(std::size_t samples);
    // The one-connection order: a first listing writes between its reads on
    // the store's own connection (as a store in memory does), never through
    // a second and a third.
    void setKeepingOnOneConnectionForTesting(bool one);
    // Called on the listing's thread as each restart of the log begins.
    void setKeepingBeforeRestartForTesting(std::function<void()> hook);
    // What the first listings' checkpoints did since the store was opened.
    struct KeepingCheckpoints {
        int passiveStarted = 0;
        int restartsTaken = 0;
        int restartsRefused = 0;  // by a read or a checkpoint of another connection, past the wait
    };
    KeepingCheckpoints keepingCheckpointsForTesting() const;

    // One write transaction across processes: the active session this store
    // records is handed back (whatever the arguments); an active session
    // whose recorder is gone is marked interrupted, its samples kept (see
    // recoveredSessions()); one that a live process records refuses with
    // SessionRecordedElsewhere. Else a new session, recorded by this store
    // until it ends or the store goes. In memory every session is this
    // store's own.
    PowerSession startSession(const std::optional<std::string>& title, PowerSessionSource source,
                              double sampleInterval, Date startedAt);
    // The sessions the last startSession marked interrupted, newest first.
    const std::vector<PowerSession>& recoveredSessions() const;
    // The session the last startSession was adding when its insert or
    // commit failed. It may reach the file all the same: a commit whose
    // sync failed stays in the log, unseen here but read by the next
    // connection to open the file.
    const std::optional<PowerSession>& failedStart() const;
    // Marks every active session whose recorder is gone interrupted at its
    // last sample, keeping its samples and removing its lock file, and
    // returns them, newest first; a session a live process records is left
    // alone. Does nothing in a store opened read-only, and leaves the marks
    // to a later call when the store cannot be written now (busy past the
    // wait, full). Removes too the lock files of sessions not active that
    // nobody holds (left by a command whose removal of its file failed).
    // Cheap when no session is active and no lock file is left over.
    std::vector<PowerSession> recoverAbandonedSessions();
    // The active session when this store records it, or takes over its
    // recording because its recorder is gone (a restart after a crash);
    // absent when there is none or a live process records it.
    std::optional<PowerSession> resumeActiveSession();
    RecordingOwner recordingOwner(const PowerSession& session);
    // Lets go of a session this store recorded that ended or went elsewhere.
    void releaseRecording(const PowerSession& session);
    SessionProgress progress(const PowerSession& session);
    // Busy (another writer kept the file past the wait) or full: worth
    // trying again later.
    static bool isTransientError(const std::exception& error);
    static bool isDiskFull(const std::exception& error);
    // "the session store \"<file>\"" (or "the session store in memory"),
    // for a message that names where a failure happened.
    std::string described() const;
    // Says that no sample could be stored on time from `from` (the last one
    // stored on time, or the session's start) to `to` (the first one taken
    // once the store was free, or the last one tried), because another
    // program kept the store busy past the wait: the stretch a user finds,
    // how long and when, with how many of the samples `due` in it were
    // `stored` (late).
    std::string leftOutText(Date from, Date to, int due, int stored) const;
    // The title without surrounding white space, or "Power Session " and the
    // local start date and time when nothing is left.
    static std::string normalizedTitle(const std::optional<std::string>& title, Date startedAt);

    // End an active session; one that has already ended keeps its status and
    // end time. `session` is refreshed from the file either way. An
    // interrupted session without `endedAt` ends where its recording ended:
    // at its last stored sample, or at its start when it has none.
    void stopSession(PowerSession& session, Date endedAt);
    void interruptSession(PowerSession& session, std::optional<Date> endedAt = std::nullopt);

    // Stores one state as a sample of `session`, durable on return. Throws
    // PowerSessionStoreError when the session has ended or no longer exists,
    // and the encoder's error when the state or process list holds a number
    // that is not finite; nothing is stored then. Throws SessionStoreMoved
    // when the file is no longer the one the store's path leads to (this
    // and stopSession / interruptSession check it after writing): its log
    // is moved beside it under its new name first, and the session, if still
    // active, is marked interrupted there at its last sample.
    PowerSessionSample appendSample(const PowerSession& session, const SystemPowerState& state,
                                    const std::vector<ProcessActivityInfo>& processActivities,
                                    const std::optional<ProTelemetrySnapshot>& proTelemetry,
                                    std::optional<Date> timestamp = std::nullopt);

    // The session's observations in time order, a block at a time; the
    // samples behind them (columns without blobs) live as long as the call
    // to `block`. Memory stays bounded however long the session.
    void eachObservationBlock(const PowerSession& session,
                              const std::function<void(std::span<const Observation>)>& block);

    // Removes the session and all its samples, and returns the space they
    // took to the file system. The session goes at once, its samples in
    // short transactions after it, so another process writing meanwhile
    // waits milliseconds, not seconds. An active session whose recorder is
    // gone goes with its lock file; one that another store or process
    // records is refused with SessionRecordedElsewhere, unless the caller
    // says its own process records it (`recordedByCaller`: that recorder
    // then lets go of it).
    void deleteSession(const PowerSession& session, bool recordedByCaller = false);
    // Samples deleted in one transaction.
    static constexpr int deleteBatchRows = 250;

    // Cached per session; dropped by this store's changes to the session and
    // by any change another process commits to the file. An ended session's
    // summary and report are also kept in the file, computed once at the
    // first read and dropped when any of its samples changes; its summary is
    // read without the report.
    PowerSessionSummary summary(const PowerSession& session);
    // Cached the same way; carries the cached summary of the same moment
    // and at most reportTimelinePoints chart points.
    PowerSessionReport report(const PowerSession& session);
    static constexpr std::int64_t reportTimelinePoints = 240;

    // Makes the query under way on another thread, if any, stop at its next
    // row and throw: for an owner that must not wait for a long summary.
    void cancelQueries();

    // The envelope with the session's summary (from the cache as summary()
    // keeps it), then one line per readable sample in time order, each line
    // ending in a line feed.
    PowerSessionExportText exportJSONL(const PowerSession& session, Date exportedAt);
    // The same written to `output` as ExportTarget describes: a file is
    // replaced only once complete, so a failed export leaves no partial
    // file; a device or FIFO is written in place; this store's own files
    // are refused.
    PowerSessionExportCounts exportJSONL(const PowerSession& session, Date exportedAt,
                                         const std::filesystem::path& output);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pylonix
