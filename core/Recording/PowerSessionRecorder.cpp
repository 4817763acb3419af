#include "Recording/PowerSessionRecorder.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <malloc.h>
#include <span>
#include <utility>

#include "Services/ProcessActivityService.h"
#include "Utilities/ExceptionText.h"

namespace pylonix {

RecorderReads RecorderReads::live() {
    return {
        .sampleTopProcesses = [](std::stop_token stop) {
            static const ProcessActivityService service;
            return service.sampleTopProcesses(5, 0.35, stop);
        },
    };
}

PowerSessionRecorder::PowerSessionRecorder(std::unique_ptr<PowerSessionStore> store, Executor& owner,
                                           double processSampleInterval, RecorderReads reads, const Clock& clock)
    : store_(std::move(store)),
      owner_(owner),
      processSampleInterval_(processSampleInterval),
      reads_(std::move(reads)),
      clock_(clock) {
    refreshActiveSession();
}

PowerSessionRecorder::~PowerSessionRecorder() {
    cancelReads_.request_stop();
    worker_.shutdown();
}

// Runs one store call; its error becomes lastError. Returns whether it
// succeeded. A store found moved ends the recording: whatever it wrote is in
// the moved file (the error says where), and nothing written there any more
// reaches the store's path.
template <class F>
bool PowerSessionRecorder::storeOperation(F&& operation) {
    try {
        std::forward<F>(operation)();
        return true;
    } catch (const SessionStoreMoved& moved) {
        if (activeSession_->has_value()) {
            activeSession_.set(std::nullopt);
            clearLiveState();
        }
        lastError_.set(moved.what());
        return false;
    } catch (...) {
        lastError_.set(exceptionText(std::current_exception()));
        return false;
    }
}

void PowerSessionRecorder::refreshActiveSession() {
    std::optional<PowerSession> active;
    if (!storeOperation([&] { active = store_->resumeActiveSession(); })) return;
    activeSession_.set(std::move(active));
    // The one this recorder resumes is taken first: only other recordings
    // whose process died are marked.
    store_->recoverAbandonedSessions();
    readRecordedElsewhere();
    if (rebuildRunningSummary()) lastError_.set(std::nullopt);
}

// What a rebuild of the live summary from the stored samples yields.
struct PowerSessionRecorder::Rebuilt {
    RunningSummary running;
    std::optional<Date> lastTimestamp;
    std::optional<std::string> error;
};

namespace {

// Thrown into the block reader to end a rebuild the recorder no longer needs.
struct RebuildCancelled {};

// Folds the session's stored observations a block at a time.
void foldStored(PowerSessionStore& store, const PowerSession& session, RunningSummary& running,
                std::optional<Date>& lastTimestamp, const std::stop_token& stop = {}) {
    store.eachObservationBlock(session, [&](std::span<const Observation> block) {
        if (stop.stop_requested()) throw RebuildCancelled{};
        running.ingestStored(block);
        for (const auto& observation : block)
            if (!lastTimestamp || observation.sample->timestamp > *lastTimestamp)
                lastTimestamp = observation.sample->timestamp;
    });
}

}  // namespace

bool PowerSessionRecorder::rebuildRunningSummary() {
    ++rebuild_;
    const auto& session = *activeSession_;
    if (!session) {
        running_ = RunningSummary();
        activeSummary_.set(PowerSessionSummary::empty());
        lastProTelemetrySampledAt_.reset();
        lastRecordedStateTimestamp_.reset();
        resuming_.set(false);
        return true;
    }
    const std::optional<double> gap = PowerSessionMetrics::maxReliableSampleGap(session->sampleInterval);
    const auto& file = store_->file();
    if (!file) {
        // A store in memory has no other connection: read in place.
        Rebuilt rebuilt{RunningSummary(gap), std::nullopt, std::nullopt};
        if (!storeOperation([&] { foldStored(*store_, *session, rebuilt.running, rebuilt.lastTimestamp); }))
            return false;
        publish(*session, std::move(rebuilt));
        return true;
    }
    // A long session takes a while to fold: a connection of its own on the
    // worker does it, so the owner's thread goes on at once. States offered
    // meanwhile are dropped (the next pass brings a newer one).
    resuming_.set(true);
    running_ = RunningSummary(gap);
    activeSummary_.set(running_.materialize(*session));
    worker_.post([this, number = rebuild_, path = *file, appVersion = store_->appVersion(), session = *session, gap,
                  stop = cancelReads_.get_token(), alive = std::weak_ptr<const bool>(alive_)] {
        auto rebuilt = std::make_shared<Rebuilt>(Rebuilt{RunningSummary(gap), std::nullopt, std::nullopt});
        try {
            PowerSessionStore reader(appVersion, path, false);
            foldStored(reader, session, rebuilt->running, rebuilt->lastTimestamp, stop);
        } catch (const RebuildCancelled&) {
            return;
        } catch (...) {
            rebuilt->error = exceptionText(std::current_exception());
        }
        // The blocks' memory goes back to the system, not to this thread's arena.
        ::malloc_trim(0);
        owner_.post([this, number, session, rebuilt, alive] {
            if (alive.expired() || number != rebuild_) return;
            if (rebuilt->error) {
                lastError_.set(rebuilt->error);
                resuming_.set(false);
                return;
            }
            publish(session, std::move(*rebuilt));
        });
    });
    return true;
}

void PowerSessionRecorder::publish(const PowerSession& session, Rebuilt rebuilt) {
    running_ = std::move(rebuilt.running);
    lastProTelemetrySampledAt_ = running_.lastProTelemetrySampledAt();
    lastRecordedStateTimestamp_ = rebuilt.lastTimestamp;
    activeSummary_.set(running_.materialize(session));
    resuming_.set(false);
}

void PowerSessionRecorder::readRecordedElsewhere() {
    std::optional<SessionRecordedElsewhereState> elsewhere;
    if (!activeSession_->has_value())
        storeOperation([&] {
            const auto active = store_->activeSession();
            if (!active) return;
            const RecordingOwner owner = store_->recordingOwner(*active);
            // Its process died (perhaps while it was followed here): it ends interrupted.
            if (owner == RecordingOwner::nobody) store_->recoverAbandonedSessions();
            if (owner != RecordingOwner::otherProcess) return;
            const SessionProgress progress = store_->progress(*active);
            elsewhere = SessionRecordedElsewhereState{
                *active, progress.sampleCount,
                progress.lastSampleAt ? std::max(0.0, secondsBetween(active->startedAt, *progress.lastSampleAt)) : 0.0};
        });
    if (refusal_ && (!elsewhere || elsewhere->session.id != refusal_->recording)) {
        // Left alone when another error has taken its place since.
        if (*lastError_ == refusal_->text) lastError_.set(std::nullopt);
        refusal_.reset();
    }
    recordedElsewhere_.set(std::move(elsewhere));
}

void PowerSessionRecorder::refuse(const PowerSession& recording, std::string text) {
    lastError_.set(text);
    refusal_ = Refusal{recording.id, std::move(text)};
    readRecordedElsewhere();
}

void PowerSessionRecorder::followStore() {
    if (!store_->file()) return;
    long long count = 0;
    if (!storeOperation([&] { count = store_->othersChangeCount(); })) return;
    // The first look only takes the mark: the store was read as it then was
    // when this recorder was made.
    const bool changed = storeChangeCount_ && *storeChangeCount_ != count;
    storeChangeCount_ = count;
    if (const auto& active = *activeSession_) {
        if (!changed) return;
        std::optional<PowerSession> stored;
        if (!storeOperation([&] { stored = store_->session(active->id); })) return;
        if (stored && stored->statusRaw == "active") return;
        // Completed, interrupted or deleted by another process: the
        // recording ends here without an error, and without writing.
        store_->releaseRecording(*active);
        activeSession_.set(std::nullopt);
        clearLiveState();
        lastError_.set(std::nullopt);
    }
    if (changed || recordedElsewhere_->has_value()) readRecordedElsewhere();
}

std::optional<PowerSession> PowerSessionRecorder::start(const std::optional<std::string>& title,
                                                        PowerSessionSource source, double sampleInterval,
                                                        Date startedAt) {
    std::optional<PowerSession> session;
    try {
        session = store_->startSession(title, source, sampleInterval, startedAt);
    } catch (const SessionRecordedElsewhere& refused) {
        refuse(refused.session, std::string(refused.what()) + " Stop it before starting a new one.\n" +
                                    howToStopRecording(refused.session));
        return std::nullopt;
    } catch (...) {
        lastError_.set(exceptionText(std::current_exception()));
        return std::nullopt;
    }
    // The store hands back only the session this recorder already records,
    // whose live summary is current (or being rebuilt): it goes on. A new
    // session has no samples yet.
    const bool alreadyRecorded = activeSession_->has_value() && (*activeSession_)->id == session->id;
    activeSession_.set(session);
    recordedElsewhere_.set(std::nullopt);
    if (!alreadyRecorded) {
        ++rebuild_;
        running_ = RunningSummary(PowerSessionMetrics::maxReliableSampleGap(session->sampleInterval));
        activeSummary_.set(running_.materialize(*session));
        lastProTelemetrySampledAt_.reset();
        lastRecordedStateTimestamp_.reset();
        unstored_.reset();
        resuming_.set(false);
    }
    lastError_.set(std::nullopt);
    return session;
}

void PowerSessionRecorder::stop(Date endedAt) {
    if (!activeSession_->has_value()) return;
    PowerSession session = **activeSession_;
    if (!storeOperation([&] { store_->stopSession(session, endedAt); })) return;
    activeSession_.set(std::nullopt);
    clearLiveState();
    lastError_.set(std::nullopt);
}

void PowerSessionRecorder::clearLiveState() {
    ++rebuild_;  // a rebuild under way is for a session no longer recorded
    unstored_.reset();
    resuming_.set(false);
    running_ = RunningSummary();
    activeSummary_.set(PowerSessionSummary::empty());
    lastProcessSampleAt_.reset();
    lastProTelemetrySampledAt_.reset();
    lastRecordedStateTimestamp_.reset();
}

bool PowerSessionRecorder::stillActive(const PowerSession& session) const {
    return activeSession_->has_value() && (*activeSession_)->id == session.id;
}

void PowerSessionRecorder::record(SystemPowerState state, std::optional<ProTelemetrySnapshot> proTelemetry,
                                  std::function<void()> done) {
    if (!done) done = [] {};
    followStore();
    if (!activeSession_->has_value() || *resuming_) return done();
    PowerSession session = **activeSession_;

    const std::optional<Date> previous = lastRecordedStateTimestamp_;
    if (previous && !(state.timestamp > *previous)) return done();
    // Set before any wait: a second call meanwhile with a state no newer is dropped.
    lastRecordedStateTimestamp_ = state.timestamp;

    bool tick = !lastProcessSampleAt_;
    if (lastProcessSampleAt_) tick = secondsBetween(*lastProcessSampleAt_, state.timestamp) >= processSampleInterval_;
    if (tick) lastProcessSampleAt_ = state.timestamp;

    // An available helper snapshot stands in for the process sample, new or not.
    const bool sampleProcesses = tick && !(proTelemetry && proTelemetry->isAvailable);
    if (!sampleProcesses) {
        append(session, std::move(state), previous, {}, std::move(proTelemetry));
        return done();
    }

    auto finish = [this, alive = std::weak_ptr<const bool>(alive_), session = std::move(session),
                   state = std::move(state), previous, proTelemetry = std::move(proTelemetry),
                   done = std::move(done)](std::vector<ProcessActivityInfo> processes) mutable {
        if (alive.expired()) return;
        // The session may have been stopped (or replaced) while the read ran.
        if (!stillActive(session)) return done();
        append(session, std::move(state), previous, processes, std::move(proTelemetry));
        done();
    };
    worker_.post([this, stop = cancelReads_.get_token(),
                  finish = std::make_shared<decltype(finish)>(std::move(finish))] {
        auto processes = reads_.sampleTopProcesses(stop);
        owner_.post([finish, processes = std::move(processes)]() mutable { (*finish)(std::move(processes)); });
    });
}

std::optional<ProTelemetrySnapshot> PowerSessionRecorder::freshProTelemetry(
    const std::optional<ProTelemetrySnapshot>& snapshot) const {
    if (!snapshot || !snapshot->isAvailable) return std::nullopt;
    if (lastProTelemetrySampledAt_ && !(snapshot->sampledAt > *lastProTelemetrySampledAt_)) return std::nullopt;
    return snapshot;
}

void PowerSessionRecorder::append(const PowerSession& session, SystemPowerState state,
                                  std::optional<Date> previousTimestamp,
                                  const std::vector<ProcessActivityInfo>& processes,
                                  std::optional<ProTelemetrySnapshot> proTelemetry) {
    const auto fresh = freshProTelemetry(proTelemetry);
    bool busy = false;
    const auto began = clock_.monotonicNow();
    if (!storeOperation([&] {
            try {
                store_->appendSample(session, state, processes, fresh);
            } catch (const std::exception& error) {
                busy = PowerSessionStore::isTransientError(error) && !PowerSessionStore::isDiskFull(error);
                throw;
            }
        })) {
        // Reopen the state's time for a retry. The helper snapshot was not
        // stored, so it still counts as new.
        if (lastRecordedStateTimestamp_ == state.timestamp) lastRecordedStateTimestamp_ = previousTimestamp;
        // The next state is a later one: this one is lost, and the stretch
        // without samples says since when.
        if (busy) {
            if (!unstored_)
                unstored_.emplace(session.sampleInterval, previousTimestamp.value_or(session.startedAt),
                                  previousTimestamp.has_value());
            unstored_->leftOut(state.timestamp);
            tellUnstored();
        }
        return;
    }
    const std::chrono::duration<double> waited = clock_.monotonicNow() - began;
    if (fresh) lastProTelemetrySampledAt_ = fresh->sampledAt;
    running_.ingest(state, processes, fresh);
    activeSummary_.set(running_.materialize(session));
    if (unstored_)
        unstored_->stored(state.timestamp, waited);
    else
        unstored_.emplace(session.sampleInterval, state.timestamp, true);
    // The last stretch left without samples stays said for as long as the
    // recording lasts.
    tellUnstored();
}

void PowerSessionRecorder::tellUnstored() {
    const auto stretch = unstored_ ? unstored_->last() : std::nullopt;
    lastError_.set(stretch ? std::optional(store_->leftOutText(stretch->from, stretch->to, stretch->due, stretch->stored))
                           : std::nullopt);
}

std::vector<PowerSession> PowerSessionRecorder::sessions() {
    try {
        return store_->sessions();
    } catch (const std::exception&) {
        return {};
    }
}

PowerSessionSummary PowerSessionRecorder::summary(const PowerSession& session) {
    try {
        return store_->summary(session);
    } catch (const std::exception&) {
        return PowerSessionSummary::empty();
    }
}

PowerSessionReport PowerSessionRecorder::report(const PowerSession& session) {
    try {
        return store_->report(session);
    } catch (const std::exception&) {
        return PowerSessionReportBuilder::report(session, PowerSessionSummary::empty(),
                                                 std::span<const PowerSessionSample>(),
                                                 PowerSessionStore::reportTimelinePoints);
    }
}

void PowerSessionRecorder::sessionDeleted(const PowerSession& session) {
    store_->releaseRecording(session);
    std::optional<PowerSession> active;
    if (storeOperation([&] { active = store_->resumeActiveSession(); })) {
        activeSession_.set(std::move(active));
        readRecordedElsewhere();
        rebuildRunningSummary();
    }
    lastError_.set(std::nullopt);
}

std::string PowerSessionRecorder::exportJSONL(const PowerSession& session) {
    return store_->exportJSONL(session, clock_.wallNow()).text;
}

}  // namespace pylonix
