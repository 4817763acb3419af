#pragma once
// The live sampler: polls every telemetry source on a steady loop and
// publishes the latest state, a bounded history, the last poll's duration and
// the bytes moved on all interfaces since the engine was created.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Models/SystemPowerState.h"
#include "Engine/TelemetrySources.h"
#include "Utilities/Clock.h"
#include "Utilities/Executor.h"
#include "Utilities/Observable.h"
#include "Utilities/SerialWorker.h"

namespace pylonix {

// Counter memory behind the byte totals.
struct NetworkCounterAccumulator {
    // Interface index -> (bytesIn, bytesOut) as last seen; never shrinks.
    std::map<std::int64_t, std::pair<std::uint64_t, std::uint64_t>> lastCounters;
    std::uint64_t totalBytesIn = 0;
    std::uint64_t totalBytesOut = 0;

    // Bytes counted between two readings of one counter: a decrease from a
    // value that fits in 32 bits is one 32-bit wrap, any other decrease a
    // reset that counts nothing.
    static std::uint64_t increase(std::uint64_t previous, std::uint64_t current);
    // Adds every known interface's increase (a first sighting adds nothing),
    // remembers the new counters and returns (totalBytesIn, totalBytesOut).
    std::pair<std::uint64_t, std::uint64_t> ingest(const NetworkSnapshot& snapshot);
};

// Lives on the thread that runs `owner`: every member function, every
// property read and every observer callback belongs to that thread. The
// blocking reads run one at a time, in request order, on the engine's own
// worker thread, which also keeps the loop's timer and what a poll
// publishes (the state, the history, the byte totals): while the loop runs
// that thread sleeps until the next poll is due, reads, publishes and sleeps
// again. The owner's thread is woken for a poll only while someone watches
// (watch(): a view on screen); otherwise its properties fall behind and are
// brought up to date, whole, when a watch is taken or catchUp() is called.
// A reader or an observer that throws never stops the engine: the loop goes
// on and `lastError` tells what failed.
class MetricsEngine final {
public:
    using StateHandler = std::function<void(const SystemPowerState&)>;

    // Keeps the engine's properties following every poll as it is published
    // while it lives. Move-only; one that outlives its engine does nothing.
    class [[nodiscard]] Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept : engine_(std::exchange(other.engine_, nullptr)), alive_(std::move(other.alive_)) {}
        Watch& operator=(Watch&& other) noexcept;
        ~Watch() { release(); }
        void release() noexcept;

    private:
        friend class MetricsEngine;
        Watch(MetricsEngine& engine, std::weak_ptr<const bool> alive) : engine_(&engine), alive_(std::move(alive)) {}
        MetricsEngine* engine_ = nullptr;
        std::weak_ptr<const bool> alive_;
    };

    static constexpr double minimumInterval = 0.001;    // s
    static constexpr double maximumInterval = 86400.0;  // s; keeps deadlines representable
    static constexpr double defaultInterval = 2.0;      // s; taken for a NaN interval at construction

    // `owner` and `clock` must outlive the engine. A non-positive interval
    // becomes minimumInterval, one above maximumInterval (or +inf) becomes
    // maximumInterval; a negative history limit becomes 0.
    MetricsEngine(double interval, int historyLimit, std::unique_ptr<TelemetrySources> sources, Executor& owner,
                  const Clock& clock = systemClock());
    // Over this machine's readers (LiveTelemetrySources at "/").
    MetricsEngine(double interval, int historyLimit, Executor& owner);
    // Stops the loop, ends a read in progress early (its waits are
    // interrupted: the energy window, the helper's run) and joins the worker
    // before the sources go. Handlers of requests still pending are dropped.
    ~MetricsEngine();
    MetricsEngine(const MetricsEngine&) = delete;
    MetricsEngine& operator=(const MetricsEngine&) = delete;

    // Observable properties.
    const Observable<SystemPowerState>& currentState() const { return currentState_; }
    const Observable<std::vector<SystemPowerState>>& history() const { return history_; }  // oldest first
    const Observable<bool>& isRunning() const { return isRunning_; }
    const Observable<std::optional<double>>& lastPollDuration() const { return lastPollDuration_; }  // s
    const Observable<double>& interval() const { return interval_; }  // s
    const Observable<bool>& lowImpactMode() const { return lowImpactMode_; }
    const Observable<NetworkCounterAccumulator>& networkCounterAccumulatorForTesting() const { return accumulator_; }
    const Observable<std::uint64_t>& totalBytesInSinceStart() const { return totalBytesIn_; }
    const Observable<std::uint64_t>& totalBytesOutSinceStart() const { return totalBytesOut_; }
    // The latest failure of a reader or of an observer callback, e.g.
    // "battery read failed: ..."; absent until one happens.
    const Observable<std::optional<std::string>>& lastError() const { return lastError_; }
    // At least one watch is held.
    const Observable<bool>& isWatched() const { return isWatched_; }

    int historyLimit() const { return historyLimit_; }
    // lastPollDuration / max(interval, 0.001); absent before the first read.
    std::optional<double> pollUtilizationFraction() const;

    // Every assignment while running restarts the loop (with an immediate
    // poll), also one of the value already held. NaN keeps the current value.
    void setInterval(double seconds);
    // Applies from the next read.
    void setLowImpactMode(bool on);

    // Starts the loop unless it runs: poll at once, then sleep `interval`
    // after each poll, on the continuous clock.
    void start();
    // Ends the loop; a poll already reading still publishes.
    void stop();
    // One poll; `done` (optional) gets currentState once it is published.
    void sampleAndPublish(StateHandler done = {});
    // One read handed to `done` without publishing it: only lastPollDuration
    // (and lastError) change.
    void snapshot(StateHandler done);

    // Brings the properties up to what the polls have published so far
    // (observers are told as for a poll); watch() does it first.
    Watch watch();
    void catchUp();

private:
    enum class ReadKind { poll, snapshot };

    // What the polls have published: written by the worker under
    // publishedMutex_, read by the owner's catchUp() under it too.
    struct Published {
        std::uint64_t revision = 0;  // moves with every change below
        std::uint64_t polls = 0;     // polls published
        bool siliconPowerRead = false;  // a published poll read the silicon power (low-impact mode off)
        SystemPowerState state;
        std::deque<SystemPowerState> history;  // oldest first, at most historyLimit_
        NetworkCounterAccumulator accumulator;
        std::optional<double> lastPollDuration;
        std::optional<std::string> readError;  // the latest not yet handed to the owner
        // Monotonic time of the interface read behind state's rates.
        std::chrono::nanoseconds interfacesReadAt{0};
    };

    // On the worker: one read, published (a poll) or only measured (a
    // snapshot); the owner is woken when it watches or `done` waits.
    void readAndPublish(ReadKind kind, bool lowImpact, StateHandler done);
    // On the worker: the loop's poll and the scheduling of the next one.
    void loopPoll(std::uint64_t loop);
    void release();
    static double sanitizedInterval(double seconds, double fallback);
    // Runs outside code (observers, handlers) so that what it throws becomes lastError.
    template <class F>
    void shielded(F&& step) noexcept;
    void reportFailure(const std::string& text) noexcept;

    std::unique_ptr<TelemetrySources> sources_;
    Executor& owner_;
    const Clock& clock_;
    const int historyLimit_;

    Observable<SystemPowerState> currentState_;
    Observable<std::vector<SystemPowerState>> history_;
    Observable<bool> isRunning_{false};
    Observable<std::optional<double>> lastPollDuration_;
    Observable<double> interval_;
    Observable<bool> lowImpactMode_{false};
    Observable<NetworkCounterAccumulator> accumulator_;
    Observable<std::uint64_t> totalBytesIn_{0};
    Observable<std::uint64_t> totalBytesOut_{0};
    Observable<std::optional<std::string>> lastError_;
    Observable<bool> isWatched_{false};
    int watches_ = 0;  // owner only; the worker sees it in watched_

    std::mutex publishedMutex_;
    Published published_;
    bool watched_ = false;            // under publishedMutex_
    std::uint64_t caughtUpRevision_ = 0;  // owner only
    std::uint64_t caughtUpPolls_ = 0;     // owner only

    std::atomic<double> loopInterval_;      // interval_ as the worker sees it
    std::atomic<bool> loopLowImpact_{false};  // lowImpactMode_ as the worker sees it
    std::mutex loopMutex_;                  // loop_ and the worker's timed job change together
    std::uint64_t loop_ = 0;                // the running loop's number; 0 when stopped
    std::uint64_t lastLoop_ = 0;
    std::shared_ptr<const bool> alive_;     // closures on `owner` and watches hold it weakly
    std::stop_source cancelReads_;          // requested only on destruction
    SerialWorker worker_;                   // after sources_: joined before they go
};

}  // namespace pylonix
