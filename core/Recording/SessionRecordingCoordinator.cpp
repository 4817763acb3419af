#include "Recording/SessionRecordingCoordinator.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>


namespace pylonix {

namespace {

// The helper may take its whole time-out; it gets a thread of its own so that
// it never holds up the engine's reads. Going away stops the read in progress
// first, so the join does not wait for the time-out.
struct HelperReads {
    ProTelemetryService helper;
    std::stop_source stop;
    SerialWorker thread;  // last: joined before the rest goes

    explicit HelperReads(ProTelemetryService service) : helper(std::move(service)) {}
    ~HelperReads() { stop.request_stop(); }
};

}  // namespace

RecordingHooks RecordingHooks::forEngine(MetricsEngine& engine, Executor& owner,
                                         std::function<bool()> proTelemetryEnabled, const Clock& clock,
                                         ProTelemetryService helper) {
    auto reads = std::make_shared<HelperReads>(std::move(helper));
    return {
        .stateProvider =
            [&engine, &clock](Date notBefore, std::function<void(SystemPowerState)> done) {
                // Unwatched, the engine's properties wait for someone to look.
                engine.catchUp();
                const auto& state = *engine.currentState();
                // A state from before the session began would stretch the
                // first interval's energy over the shorter time since the start.
                const bool fresh = *engine.isRunning() && !engine.history()->empty() &&
                                   secondsBetween(state.timestamp, clock.wallNow()) < *engine.interval() + 0.5 &&
                                   !(state.timestamp < notBefore);
                if (fresh) return done(state);
                engine.sampleAndPublish(std::move(done));
            },
        .ensureEngineRunning = [&engine] { engine.start(); },
        .proTelemetryEnabled = std::move(proTelemetryEnabled),
        .proTelemetryProvider =
            [reads, &owner](std::function<void(std::optional<ProTelemetrySnapshot>)> done) {
                HelperReads& r = *reads;
                r.thread.post([&r, &owner, done = std::move(done)] {
                    auto snapshot = r.helper.readSnapshot(r.stop.get_token());
                    if (r.stop.stop_requested()) return;  // cut short: nobody is waiting
                    owner.post([done, snapshot = std::move(snapshot)] { done(snapshot); });
                });
            },
        .observePolls =
            [&engine](std::function<void()> polled, std::function<void()> pollingChanged) {
                std::vector<Subscription> subscriptions;
                subscriptions.push_back(engine.currentState().observe([polled](const auto&) { polled(); }));
                subscriptions.push_back(engine.isRunning().observe([pollingChanged](bool) { pollingChanged(); }));
                subscriptions.push_back(engine.interval().observe([pollingChanged](double) { pollingChanged(); }));
                subscriptions.push_back(engine.isWatched().observe([pollingChanged](bool) { pollingChanged(); }));
                return subscriptions;
            },
        .pollsWithin = [&engine](double seconds) { return *engine.isRunning() && *engine.interval() <= seconds; },
        .watched = [&engine] { return *engine.isWatched(); },
    };
}

SessionRecordingCoordinator::SessionRecordingCoordinator(PowerSessionRecorder& recorder, Executor& owner,
                                                         RecordingHooks hooks, double proTelemetrySampleInterval,
                                                         const Clock& clock)
    : recorder_(recorder),
      owner_(owner),
      hooks_(std::move(hooks)),
      proTelemetrySampleInterval_(proTelemetrySampleInterval),
      clock_(clock),
      watcher_(clock) {}

SessionRecordingCoordinator::SessionRecordingCoordinator(MetricsEngine& engine, PowerSessionRecorder& recorder,
                                                         Executor& owner, std::function<bool()> proTelemetryEnabled,
                                                         double proTelemetrySampleInterval)
    : SessionRecordingCoordinator(recorder, owner,
                                  RecordingHooks::forEngine(engine, owner, std::move(proTelemetryEnabled)),
                                  proTelemetrySampleInterval) {
    resumeIfNeeded();
    watchStore();
}

SessionRecordingCoordinator::~SessionRecordingCoordinator() {
    loopStop_.request_stop();
    watchStop_.request_stop();
    watcher_.shutdown();
    sleeper_.shutdown();
}

template <class F>
auto SessionRecordingCoordinator::guarded(F step) {
    return [alive = std::weak_ptr<const bool>(alive_), step = std::move(step)](auto&&... args) mutable {
        if (!alive.expired()) step(std::forward<decltype(args)>(args)...);
    };
}

std::optional<PowerSession> SessionRecordingCoordinator::start(const std::optional<std::string>& title,
                                                               PowerSessionSource source, double sampleInterval,
                                                               Date startedAt) {
    auto session = recorder_.start(title, source, sampleInterval, startedAt);
    if (session) startSamplingIfNeeded();
    return session;
}

void SessionRecordingCoordinator::stop(Date endedAt) {
    stopSampling();
    recorder_.stop(endedAt);
}

void SessionRecordingCoordinator::resumeIfNeeded() {
    if (recorder_.activeSession()->has_value()) startSamplingIfNeeded();
}

void SessionRecordingCoordinator::watchStore() {
    if (watching_ || !recorder_.store().file()) return;  // nobody else writes to a store in memory
    watching_ = true;
    // The first look takes the store's change mark: with nothing on screen
    // the next may come long after, and must see what changed meanwhile.
    followStore();
    if (hooks_.observePolls)
        pollWatch_ = hooks_.observePolls(
            guarded([this] {
                if (pollsFollowStore()) followStore();
            }),
            guarded([this] {
                if (!timedWatchPending_) watchAgain();
            }));
    watchAgain();
}

// The timed check, for while the engine does not poll often enough to carry it.
void SessionRecordingCoordinator::watchAgain() {
    if (!timedWatchWanted() || timedWatchPending_) return;
    timedWatchPending_ = true;
    scheduleWatch(watchStop_.get_token());
}

// The watcher sets its next check itself before handing this one to the
// owner, so a check wakes the watcher and the owner once, nothing more.
void SessionRecordingCoordinator::scheduleWatch(std::stop_token stop) {
    const auto deadline = clock_.continuousNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                       std::chrono::duration<double>(idlePause));
    watcher_.schedule(deadline, [this, stop, alive = std::weak_ptr<const bool>(alive_)] {
        if (stop.stop_requested()) return;
        scheduleWatch(stop);
        owner_.post([this, alive] {
            if (alive.expired()) return;
            if (!timedWatchPending_ || !timedWatchWanted()) {  // the polls took over, or nobody watches
                timedWatchPending_ = false;
                watcher_.cancelScheduled();
                return;
            }
            followStore();
        });
    });
}

void SessionRecordingCoordinator::followStore() {
    recorder_.followStore();
    // A session that ended elsewhere ends the sampling loop too.
    if (!recorder_.activeSession()->has_value() && samplingLoop_) stopSampling();
}

void SessionRecordingCoordinator::startSamplingIfNeeded() {
    if (!recorder_.activeSession()->has_value() || samplingLoop_) return;
    hooks_.ensureEngineRunning();
    isSampling_.set(true);
    const std::uint64_t loop = ++lastNumber_;
    samplingLoop_ = loop;
    loopStop_ = std::stop_source();
    // Posted, not run here: the first sample is taken after the caller of
    // this start has returned, like every later one.
    owner_.post(guarded([this, loop] {
        if (loopCancelled(loop)) return;
        if (!recorder_.activeSession()->has_value()) return stopSampling();
        recordState(guarded([this, loop] { afterRecord(loop); }), loop);
    }));
}

void SessionRecordingCoordinator::stopSampling() {
    loopStop_.request_stop();
    samplingLoop_.reset();
    isSampling_.set(false);
}

void SessionRecordingCoordinator::afterRecord(std::uint64_t loop) {
    if (loopCancelled(loop)) return;
    const auto& session = *recorder_.activeSession();
    const double interval = session ? session->sampleInterval : idlePause;
    const double pause = std::isnan(interval) ? minimumPause : std::min(std::max(interval, minimumPause), 86400.0);
    const auto deadline =
        clock_.continuousNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(pause));
    sleeper_.post([this, loop, deadline, stop = loopStop_.get_token(), alive = std::weak_ptr<const bool>(alive_)] {
        clock_.sleepUntil(deadline, stop);
        owner_.post([this, loop, alive] {
            if (!alive.expired()) afterSleep(loop);
        });
    });
}

void SessionRecordingCoordinator::afterSleep(std::uint64_t loop) {
    if (loopCancelled(loop)) return endLoop(loop);
    if (!recorder_.activeSession()->has_value()) {
        stopSampling();
        return endLoop(loop);
    }
    recordState(guarded([this, loop] { afterRecord(loop); }), loop);
}

// A loop that ends clears the handle only while it is still its own: a stop
// and a new start may already have put the next loop in place.
void SessionRecordingCoordinator::endLoop(std::uint64_t loop) {
    if (samplingLoop_ != loop) return;
    samplingLoop_.reset();
    isSampling_.set(false);
}

void SessionRecordingCoordinator::recordSampleNowForTesting(std::function<void()> done) {
    recordCurrentSample(done ? std::move(done) : [] {});
}

void SessionRecordingCoordinator::recordCurrentSample(std::function<void()> done) {
    if (!recorder_.activeSession()->has_value()) {
        stopSampling();
        return done();
    }
    recordState(std::move(done));
}

void SessionRecordingCoordinator::recordState(std::function<void()> done, std::optional<std::uint64_t> loop) {
    const auto& session = *recorder_.activeSession();
    hooks_.stateProvider(session ? session->startedAt : Date{}, guarded([this, loop, done = std::move(done)](SystemPowerState state) mutable {
        // A loop stopped while the state was read (an engine poll) records nothing.
        if (loop && loopCancelled(*loop)) return done();
        auto snapshot = proTelemetryForSample(state.timestamp);
        recorder_.record(std::move(state), std::move(snapshot), std::move(done));
    }));
}

void SessionRecordingCoordinator::resetProTelemetry() {
    latestProTelemetry_.set(std::nullopt);
    lastProTelemetryRefreshAt_.reset();
    cancelRefresh();
}

std::optional<ProTelemetrySnapshot> SessionRecordingCoordinator::proTelemetryForSample(Date at) {
    if (!hooks_.proTelemetryEnabled()) {
        resetProTelemetry();
        return std::nullopt;
    }
    if (lastProTelemetryRefreshAt_ && secondsBetween(*lastProTelemetryRefreshAt_, at) < proTelemetrySampleInterval_)
        return *latestProTelemetry_;
    lastProTelemetryRefreshAt_ = at;
    if (!refreshing_) {
        // The refresh runs beside the loop: this sample takes the cached snapshot.
        const std::uint64_t refresh = ++lastNumber_;
        refreshing_ = refresh;
        hooks_.proTelemetryProvider(guarded([this, refresh](std::optional<ProTelemetrySnapshot> snapshot) {
            if (refreshing_ != refresh) return;  // cancelled meanwhile
            takeProTelemetry(std::move(snapshot));
            refreshing_.reset();
        }));
    }
    return *latestProTelemetry_;
}

void SessionRecordingCoordinator::takeProTelemetry(std::optional<ProTelemetrySnapshot> snapshot) {
    if (snapshot && snapshot->error) lastMessage_.set(snapshot->error);
    latestProTelemetry_.set(std::move(snapshot));
}

void SessionRecordingCoordinator::sampleProTelemetryNow(
    std::function<void(std::optional<ProTelemetrySnapshot>)> done) {
    if (!hooks_.proTelemetryEnabled()) {
        resetProTelemetry();
        return done(std::nullopt);
    }
    cancelRefresh();
    hooks_.proTelemetryProvider(guarded([this, done = std::move(done)](std::optional<ProTelemetrySnapshot> snapshot) {
        takeProTelemetry(snapshot);
        lastProTelemetryRefreshAt_ = clock_.wallNow();
        done(std::move(snapshot));
    }));
}

}  // namespace pylonix
