#pragma once
// Turns live states into stored samples of the active power session and
// keeps its live summary. Lives on the thread that runs `owner`: every member
// function, property read and observer callback belongs to that thread. The
// slow read of a process tick (the top processes) runs on the recorder's own
// worker thread and its result comes back through `owner`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Models/ProTelemetrySnapshot.h"
#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"
#include "Recording/UnstoredStretches.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Analysis/RunningSummary.h"
#include "Utilities/Clock.h"
#include "Utilities/Date.h"
#include "Utilities/Executor.h"
#include "Utilities/Observable.h"
#include "Utilities/SerialWorker.h"

namespace pylonix {

// The blocking read of a process tick; it ends early once `stop` is requested.
// (Per-process network counts are not measured on this system: a state's
// network snapshot is stored as it comes.)
struct RecorderReads {
    // The top 5 processes over a 0.35 s window.
    std::function<std::vector<ProcessActivityInfo>(std::stop_token)> sampleTopProcesses;

    // This machine's process table.
    static RecorderReads live();
};

class PowerSessionRecorder final {
public:
    static constexpr double defaultProcessSampleInterval = 10.0;  // s of state time

    // Resumes a session the store holds active when nobody else records it
    // (its live summary is rebuilt on the worker). `owner` and `clock` must
    // outlive the recorder.
    PowerSessionRecorder(std::unique_ptr<PowerSessionStore> store, Executor& owner,
                         double processSampleInterval = defaultProcessSampleInterval,
                         RecorderReads reads = RecorderReads::live(), const Clock& clock = systemClock());
    // Ends a read in progress early and joins the worker; a record still
    // waiting for its reads is dropped without calling its `done`.
    ~PowerSessionRecorder();
    PowerSessionRecorder(const PowerSessionRecorder&) = delete;
    PowerSessionRecorder& operator=(const PowerSessionRecorder&) = delete;

    const Observable<std::optional<PowerSession>>& activeSession() const { return activeSession_; }
    const Observable<PowerSessionSummary>& activeSummary() const { return activeSummary_; }
    // The text of the last failed store operation, until one succeeds; once
    // a state was left out because the store stayed busy, how many were,
    // until the recording ends.
    const Observable<std::optional<std::string>>& lastError() const { return lastError_; }
    // The active session another process records (this recorder then has
    // none of its own and never writes to it).
    const Observable<std::optional<SessionRecordedElsewhereState>>& recordedElsewhere() const {
        return recordedElsewhere_;
    }
    // True while the live summary of a resumed session is being rebuilt from
    // the store; states offered meanwhile are dropped.
    const Observable<bool>& resumingForTesting() const { return resuming_; }

    PowerSessionStore& store() { return *store_; }
    double processSampleInterval() const { return processSampleInterval_; }

    // The session this recorder records if there is one (its live summary
    // rebuilt from its stored samples), else a new one; a session whose
    // recorder is gone is marked interrupted first. Absent on a store error
    // and while another process records (lastError says how to stop that).
    std::optional<PowerSession> start(const std::optional<std::string>& title, PowerSessionSource source,
                                      double sampleInterval, Date startedAt);
    // Completes the active session; on a store error it stays active.
    void stop(Date endedAt);
    // Stores `state` in the active session, with the top processes on a
    // process tick; `done` runs on the owner's thread
    // once the state is stored or dropped. A state that could not be stored
    // is tried again with the next one, except when the store's file was
    // moved or removed: the recording then ends (as a stop finding it moved
    // does), and lastError says where its samples are.
    void record(SystemPowerState state, std::optional<ProTelemetrySnapshot> proTelemetry,
                std::function<void()> done = {});

    std::vector<PowerSession> sessions();                      // empty on a store error
    PowerSessionSummary summary(const PowerSession& session);  // empty on a store error
    // On a store error: the report of the session without samples.
    PowerSessionReport report(const PowerSession& session);
    // After `session` was deleted through another connection of this
    // process (a long delete runs off the owner's thread): the recording
    // released when it was this one, the active session read again and
    // lastError cleared.
    void sessionDeleted(const PowerSession& session);
    // Throws the store's error; lastError stays as it was.
    std::string exportJSONL(const PowerSession& session);

    // Re-reads the active session and rebuilds its live summary.
    void refreshActiveSession();
    void refreshSummary() { rebuildRunningSummary(); }
    // Catches up with other processes when the store's file has changed:
    // the session being recorded ended or deleted elsewhere ends here too,
    // and a session recorded elsewhere is followed (also when its recorder
    // quietly went, which changes nothing in the file).
    void followStore();

private:
    // False (with lastError set) when the samples could not be read.
    bool rebuildRunningSummary();
    struct Rebuilt;
    void publish(const PowerSession& session, Rebuilt rebuilt);
    void readRecordedElsewhere();
    void refuse(const PowerSession& recording, std::string text);
    void clearLiveState();
    bool stillActive(const PowerSession& session) const;
    std::optional<ProTelemetrySnapshot> freshProTelemetry(const std::optional<ProTelemetrySnapshot>& snapshot) const;
    // lastError: the last stretch left without samples, if any.
    void tellUnstored();
    void append(const PowerSession& session, SystemPowerState state, std::optional<Date> previousTimestamp,
               const std::vector<ProcessActivityInfo>& processes, std::optional<ProTelemetrySnapshot> proTelemetry);
    template <class F>
    bool storeOperation(F&& operation);

    std::unique_ptr<PowerSessionStore> store_;
    Executor& owner_;
    const double processSampleInterval_;
    RecorderReads reads_;
    const Clock& clock_;

    Observable<std::optional<PowerSession>> activeSession_;
    Observable<PowerSessionSummary> activeSummary_{PowerSessionSummary::empty()};
    Observable<std::optional<std::string>> lastError_;
    Observable<std::optional<SessionRecordedElsewhereState>> recordedElsewhere_;
    // A refusal in lastError and the recording it names: it says how to stop
    // that recording, so it goes once the recording is no longer live.
    struct Refusal {
        Uuid recording;
        std::string text;
    };
    std::optional<Refusal> refusal_;
    Observable<bool> resuming_{false};
    std::uint64_t rebuild_ = 0;  // numbers rebuilds: only the latest is published
    std::optional<long long> storeChangeCount_;  // store_->othersChangeCount() at the last followStore

    RunningSummary running_;
    std::optional<Date> lastProcessSampleAt_;
    std::optional<Date> lastProTelemetrySampledAt_;
    std::optional<Date> lastRecordedStateTimestamp_;
    // The stretches of this recording a busy store left without samples;
    // made at its first append.
    std::optional<UnstoredStretches> unstored_;

    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);  // held weakly by posted results
    std::stop_source cancelReads_;  // requested only on destruction
    SerialWorker worker_;           // last: joined before the rest goes
};

}  // namespace pylonix
