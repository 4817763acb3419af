#pragma once
// Drives recording in the app: while the recorder has an active session, a
// loop on the owner's thread records one state at once and then one after
// every sample interval, each with the cached helper telemetry, which it
// refreshes beside the loop. Lives on the thread that runs `owner`; every
// callback of its hooks must come back on that thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Engine/MetricsEngine.h"
#include "Recording/PowerSessionRecorder.h"
#include "Services/ProTelemetryService.h"
#include "Utilities/Clock.h"
#include "Utilities/Executor.h"
#include "Utilities/Observable.h"
#include "Utilities/SerialWorker.h"

namespace pylonix {

// The coordinator's contacts with the outside. The two providers answer
// later, on the owner's thread.
using ProTelemetryProvider = std::function<void(std::function<void(std::optional<ProTelemetrySnapshot>)>)>;

struct RecordingHooks {
    // The state for the next sample, taken no earlier than `notBefore`.
    std::function<void(Date notBefore, std::function<void(SystemPowerState)>)> stateProvider;
    std::function<void()> ensureEngineRunning;
    std::function<bool()> proTelemetryEnabled;
    ProTelemetryProvider proTelemetryProvider;
    // Optional, where states come from a polling engine: calls `polled` on
    // the owner's thread after every poll that reaches it and
    // `pollingChanged` when the engine starts, stops or changes its interval
    // or whether it is watched, for as long as the subscriptions live;
    // `pollsWithin(s)` tells whether the engine polls at least every s
    // seconds; `watched()` whether its polls reach the owner's thread as
    // they come (a view shows them), without which nobody looks at the store
    // between recorded samples.
    std::function<std::vector<Subscription>(std::function<void()> polled, std::function<void()> pollingChanged)>
        observePolls = {};
    std::function<bool(double seconds)> pollsWithin = {};
    std::function<bool()> watched = {};

    // States from `engine` (its current one while fresh, else a new poll),
    // the helper read through `helper` on a thread of its own; a read still
    // running when the hooks go is ended at once, not left to its time-out.
    static RecordingHooks forEngine(MetricsEngine& engine, Executor& owner, std::function<bool()> proTelemetryEnabled,
                                    const Clock& clock = systemClock(), ProTelemetryService helper = {});
};

class SessionRecordingCoordinator final {
public:
    static constexpr double defaultProTelemetrySampleInterval = 10.0;  // s
    static constexpr double minimumPause = 0.5;                        // s between samples
    static constexpr double idlePause = 2.0;                           // s when no session is active

    // Starts nothing. `recorder`, `owner` and `clock` must outlive it.
    SessionRecordingCoordinator(PowerSessionRecorder& recorder, Executor& owner, RecordingHooks hooks,
                                double proTelemetrySampleInterval = defaultProTelemetrySampleInterval,
                                const Clock& clock = systemClock());
    // Over the engine; resumes sampling when the recorder has an active session.
    SessionRecordingCoordinator(MetricsEngine& engine, PowerSessionRecorder& recorder, Executor& owner,
                                std::function<bool()> proTelemetryEnabled,
                                double proTelemetrySampleInterval = defaultProTelemetrySampleInterval);
    // Ends the loop and the refresh; answers that come later are dropped.
    ~SessionRecordingCoordinator();
    SessionRecordingCoordinator(const SessionRecordingCoordinator&) = delete;
    SessionRecordingCoordinator& operator=(const SessionRecordingCoordinator&) = delete;

    const Observable<bool>& isSampling() const { return isSampling_; }
    const Observable<std::optional<ProTelemetrySnapshot>>& latestProTelemetry() const { return latestProTelemetry_; }
    // The error text of the last helper snapshot that had one.
    const Observable<std::optional<std::string>>& lastMessageForTesting() const { return lastMessage_; }

    // The recorder's start; sampling begins when it gives a session.
    std::optional<PowerSession> start(const std::optional<std::string>& title, PowerSessionSource source,
                                      double sampleInterval, Date startedAt);
    void stop(Date endedAt);
    // A fresh helper snapshot now (absent while the setting is off); a
    // background refresh in progress is cancelled.
    void sampleProTelemetryNow(std::function<void(std::optional<ProTelemetrySnapshot>)> done);
    void recordSampleNowForTesting(std::function<void()> done = {});
    void resumeIfNeeded();
    // From now on the recorder follows what other processes do to the store
    // (see PowerSessionRecorder::followStore), checked every idlePause while
    // the engine is watched: after each of its polls while it polls that
    // often, which costs no wake-up of its own, else on a timer. Unwatched,
    // the store is looked at with each recorded sample and each poll that
    // reaches the owner (a view opening), and not in between.
    void watchStore();

private:
    void startSamplingIfNeeded();
    void stopSampling();
    void recordCurrentSample(std::function<void()> done);
    // `loop`: the loop this pass belongs to, if any.
    void recordState(std::function<void()> done, std::optional<std::uint64_t> loop = std::nullopt);
    void afterRecord(std::uint64_t loop);
    void afterSleep(std::uint64_t loop);
    void endLoop(std::uint64_t loop);
    void watchAgain();
    void scheduleWatch(std::stop_token stop);
    void followStore();
    bool pollsFollowStore() const { return hooks_.pollsWithin && hooks_.pollsWithin(idlePause); }
    bool timedWatchWanted() const { return !pollsFollowStore() && (!hooks_.watched || hooks_.watched()); }
    bool loopCancelled(std::uint64_t loop) const { return samplingLoop_ != loop; }
    std::optional<ProTelemetrySnapshot> proTelemetryForSample(Date at);
    void resetProTelemetry();
    void cancelRefresh() { refreshing_.reset(); }
    void takeProTelemetry(std::optional<ProTelemetrySnapshot> snapshot);
    // `step` as a callback that does nothing once the coordinator is gone.
    template <class F>
    auto guarded(F step);

    PowerSessionRecorder& recorder_;
    Executor& owner_;
    RecordingHooks hooks_;
    const double proTelemetrySampleInterval_;
    const Clock& clock_;

    std::optional<std::uint64_t> samplingLoop_;  // the running loop's number
    std::optional<std::uint64_t> refreshing_;    // the running refresh's number
    std::uint64_t lastNumber_ = 0;               // numbers loops and refreshes apart
    std::stop_source loopStop_;                  // interrupts the running loop's sleep
    std::optional<Date> lastProTelemetryRefreshAt_;

    Observable<bool> isSampling_{false};
    Observable<std::optional<ProTelemetrySnapshot>> latestProTelemetry_;
    Observable<std::optional<std::string>> lastMessage_;

    bool watching_ = false;
    bool timedWatchPending_ = false;  // the watcher's timer runs the checks
    std::vector<Subscription> pollWatch_;
    std::stop_source watchStop_;

    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    SerialWorker sleeper_;  // last two: joined before the rest goes
    SerialWorker watcher_;
};

}  // namespace pylonix
