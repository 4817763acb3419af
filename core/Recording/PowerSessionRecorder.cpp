#include "Recording/PowerSessionRecorder.h"

#include <exception>
#include <span>
#include <utility>

#include "Services/NetworkService.h"
#include "Services/ProcessActivityService.h"
#include "Utilities/ExceptionText.h"

namespace pylonix {

RecorderReads RecorderReads::live() {
    return {
        .sampleTopProcesses = [](std::stop_token stop) {
            static const ProcessActivityService service;
            return service.sampleTopProcesses(5, 0.35, stop);
        },
        .readNettopCounters = [](std::stop_token stop) {
            static const NetworkService service(NetworkProcessAttributionMode::nettop,
                                                std::string(NetworkService::defaultNettopPath),
                                                NetworkService::defaultNettopTimeout);
            return service.readProcessAttribution(stop);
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

// Runs one store call; its error becomes lastError. Returns whether it succeeded.
template <class F>
bool PowerSessionRecorder::storeOperation(F&& operation) {
    try {
        std::forward<F>(operation)();
        return true;
    } catch (...) {
        lastError_.set(exceptionText(std::current_exception()));
        return false;
    }
}

void PowerSessionRecorder::refreshActiveSession() {
    std::optional<PowerSession> active;
    if (!storeOperation([&] { active = store_->activeSession(); })) return;
    activeSession_.set(std::move(active));
    if (rebuildRunningSummary()) lastError_.set(std::nullopt);
}

bool PowerSessionRecorder::rebuildRunningSummary() {
    const auto& session = *activeSession_;
    if (!session) {
        running_ = RunningSummary();
        activeSummary_.set(PowerSessionSummary::empty());
        lastProTelemetrySampledAt_.reset();
        lastRecordedStateTimestamp_.reset();
        return true;
    }
    std::vector<PowerSessionSample> samples;
    if (!storeOperation([&] { samples = store_->samples(*session); })) return false;
    running_ = RunningSummary(samples, PowerSessionMetrics::maxReliableSampleGap(session->sampleInterval));
    lastProTelemetrySampledAt_ = running_.lastProTelemetrySampledAt();
    lastRecordedStateTimestamp_.reset();
    for (const auto& sample : samples)
        if (!lastRecordedStateTimestamp_ || sample.timestamp > *lastRecordedStateTimestamp_)
            lastRecordedStateTimestamp_ = sample.timestamp;
    activeSummary_.set(running_.materialize(*session));
    return true;
}

std::optional<PowerSession> PowerSessionRecorder::start(const std::optional<std::string>& title,
                                                        PowerSessionSource source, double sampleInterval,
                                                        Date startedAt) {
    std::optional<PowerSession> session;
    if (!storeOperation([&] { session = store_->startSession(title, source, sampleInterval, startedAt); }))
        return std::nullopt;
    activeSession_.set(session);
    lastNetworkProcessCounters_.reset();
    lastNetworkProcessSampleAt_.reset();
    // A session that was already active keeps its stored samples: the live
    // summary covers them too, as after a restart (a new one has none).
    if (rebuildRunningSummary()) lastError_.set(std::nullopt);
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
    running_ = RunningSummary();
    activeSummary_.set(PowerSessionSummary::empty());
    lastProcessSampleAt_.reset();
    lastProTelemetrySampledAt_.reset();
    lastNetworkProcessCounters_.reset();
    lastNetworkProcessSampleAt_.reset();
    lastRecordedStateTimestamp_.reset();
}

bool PowerSessionRecorder::stillActive(const PowerSession& session) const {
    return activeSession_->has_value() && (*activeSession_)->id == session.id;
}

void PowerSessionRecorder::record(SystemPowerState state, std::optional<ProTelemetrySnapshot> proTelemetry,
                                  std::function<void()> done) {
    if (!done) done = [] {};
    if (!activeSession_->has_value()) return done();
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
    const bool readNettop = tick && state.network.has_value();
    if (!sampleProcesses && !readNettop) {
        append(session, std::move(state), previous, {}, std::move(proTelemetry));
        return done();
    }

    auto finish = [this, alive = std::weak_ptr<const bool>(alive_), session = std::move(session),
                   state = std::move(state), previous, proTelemetry = std::move(proTelemetry),
                   done = std::move(done)](TickReads reads) mutable {
        if (alive.expired()) return;
        // The session may have been stopped (or replaced) while the reads ran.
        if (!stillActive(session)) return done();
        if (reads.nettop) state = withNetworkAttribution(std::move(state), *reads.nettop);
        append(session, std::move(state), previous, reads.processes, std::move(proTelemetry));
        done();
    };
    worker_.post([this, sampleProcesses, readNettop, stop = cancelReads_.get_token(),
                  finish = std::make_shared<decltype(finish)>(std::move(finish))] {
        TickReads reads;
        if (sampleProcesses) reads.processes = reads_.sampleTopProcesses(stop);
        if (readNettop) reads.nettop = reads_.readNettopCounters(stop);
        owner_.post([finish, reads = std::move(reads)]() mutable { (*finish)(std::move(reads)); });
    });
}

SystemPowerState PowerSessionRecorder::withNetworkAttribution(SystemPowerState state,
                                                              const NetworkProcessReading& reading) {
    const auto& counters = reading.processes;
    if (counters.empty()) {
        // nettop failed or listed nothing: the snapshot says why, where there is a reason.
        state.network->attributionUnavailableReason = reading.unavailableReason;
        return state;
    }
    std::vector<NetworkProcessInfo> rows =
        lastNetworkProcessCounters_ && lastNetworkProcessSampleAt_
            ? NetworkService::processThroughput(*lastNetworkProcessCounters_, counters,
                                                secondsBetween(*lastNetworkProcessSampleAt_, state.timestamp))
            : counters;
    lastNetworkProcessCounters_ = counters;
    lastNetworkProcessSampleAt_ = state.timestamp;
    state.network->processes = std::move(rows);
    state.network->attributionSource = NetworkAttributionSource::nettop;
    state.network->attributionUnavailableReason.reset();
    return state;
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
    if (!storeOperation([&] { store_->appendSample(session, state, processes, fresh); })) {
        // Reopen the state's time for a retry. The helper snapshot was not
        // stored, so it still counts as new.
        if (lastRecordedStateTimestamp_ == state.timestamp) lastRecordedStateTimestamp_ = previousTimestamp;
        return;
    }
    if (fresh) lastProTelemetrySampledAt_ = fresh->sampledAt;
    running_.ingest(state, processes, fresh);
    activeSummary_.set(running_.materialize(session));
    lastError_.set(std::nullopt);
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

void PowerSessionRecorder::deleteSession(const PowerSession& session) {
    if (!storeOperation([&] { store_->deleteSession(session); })) return;
    std::optional<PowerSession> active;
    if (storeOperation([&] { active = store_->activeSession(); })) {
        activeSession_.set(std::move(active));
        rebuildRunningSummary();
    }
    lastError_.set(std::nullopt);
}

std::string PowerSessionRecorder::exportJSONL(const PowerSession& session) {
    return store_->exportJSONL(session, clock_.wallNow()).text;
}

}  // namespace pylonix
