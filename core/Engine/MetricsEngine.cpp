#include "Engine/MetricsEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "Engine/LiveTelemetrySources.h"
#include "Services/NetworkService.h"
#include "Utilities/ExceptionText.h"

namespace pylonix {
namespace {

// No readings yet: nominal thermal state, no records, stamped at construction.
SystemPowerState initialState(Date now) {
    SystemPowerState state;
    state.timestamp = now;
    return state;
}

std::chrono::nanoseconds toNanoseconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

}  // namespace

std::uint64_t NetworkCounterAccumulator::increase(std::uint64_t previous, std::uint64_t current) {
    // The totals count wraps and resets as the interface rates do, so the two agree.
    return NetworkService::counterDelta(previous, current);
}

std::pair<std::uint64_t, std::uint64_t> NetworkCounterAccumulator::ingest(const NetworkSnapshot& snapshot) {
    for (const auto& interface : snapshot.interfaces) {
        const std::pair counters{interface.bytesIn, interface.bytesOut};
        auto [entry, inserted] = lastCounters.try_emplace(interface.id, counters);
        if (inserted) continue;
        totalBytesIn += increase(entry->second.first, counters.first);
        totalBytesOut += increase(entry->second.second, counters.second);
        entry->second = counters;
    }
    return {totalBytesIn, totalBytesOut};
}

double MetricsEngine::sanitizedInterval(double seconds, double fallback) {
    if (std::isnan(seconds)) return fallback;
    return std::clamp(seconds, minimumInterval, maximumInterval);
}

MetricsEngine::MetricsEngine(double interval, int historyLimit, std::unique_ptr<TelemetrySources> sources,
                             Executor& owner, const Clock& clock)
    : sources_(std::move(sources)),
      owner_(owner),
      clock_(clock),
      historyLimit_(std::max(historyLimit, 0)),
      currentState_(initialState(clock.wallNow())),
      interval_(sanitizedInterval(interval, defaultInterval)),
      loopInterval_(interval_.get()),
      alive_(std::make_shared<const bool>(true)),
      worker_(clock) {
    // Polled on a steady loop, the silicon power is measured from one poll to the next
    // instead of over a window of its own each time.
    sources_->measurePowerBetweenReads();
}

MetricsEngine::MetricsEngine(double interval, int historyLimit, Executor& owner)
    : MetricsEngine(interval, historyLimit, std::make_unique<LiveTelemetrySources>(), owner) {}

MetricsEngine::~MetricsEngine() {
    cancelReads_.request_stop();
    worker_.shutdown();
}

template <class F>
void MetricsEngine::shielded(F&& step) noexcept {
    try {
        step();
    } catch (...) {
        reportFailure(exceptionText(std::current_exception()));
    }
}

void MetricsEngine::reportFailure(const std::string& text) noexcept {
    try {
        lastError_.set(text);
    } catch (...) {
        // An observer of lastError failed as well: stderr is all that is left.
        std::fprintf(stderr, "pylonix: %s\n", exceptionText(std::current_exception()).c_str());
    }
}

std::optional<double> MetricsEngine::pollUtilizationFraction() const {
    if (!lastPollDuration_.get()) return std::nullopt;
    return *lastPollDuration_.get() / std::max(interval_.get(), 0.001);
}

void MetricsEngine::setInterval(double seconds) {
    const double value = sanitizedInterval(seconds, interval_.get());
    loopInterval_ = value;
    shielded([&] { interval_.set(value); });
    if (isRunning_.get()) {
        stop();
        start();
    }
}

void MetricsEngine::setLowImpactMode(bool on) {
    loopLowImpact_ = on;
    shielded([&] { lowImpactMode_.set(on); });
}

void MetricsEngine::start() {
    if (isRunning_.get()) return;
    shielded([&] { isRunning_.set(true); });
    if (!isRunning_.get()) return;  // an observer of isRunning already called stop()
    loopInterval_ = interval_.get();
    std::lock_guard lock(loopMutex_);
    const std::uint64_t loop = loop_ = ++lastLoop_;
    worker_.schedule(clock_.continuousNow(), [this, loop] { loopPoll(loop); });
}

void MetricsEngine::stop() {
    {
        // A poll reading now still publishes; it schedules no next one.
        std::lock_guard lock(loopMutex_);
        loop_ = 0;
        worker_.cancelScheduled();
    }
    shielded([&] { isRunning_.set(false); });
}

void MetricsEngine::sampleAndPublish(StateHandler done) { requestRead(ReadKind::poll, std::move(done)); }

void MetricsEngine::snapshot(StateHandler done) { requestRead(ReadKind::snapshot, std::move(done)); }

// Runs on the worker: reads, hands the state to the owner to publish, and
// sets the worker's timer `interval` after the read ended (the publishing
// that follows takes no measurable time beside the read).
void MetricsEngine::loopPoll(std::uint64_t loop) {
    {
        std::lock_guard lock(loopMutex_);
        if (loop != loop_) return;
    }
    TelemetryReadOptions options;
    options.lowImpactMode = loopLowImpact_;
    if (options.lowImpactMode) options.carriedPower = lastPolledPower_;
    TelemetryRead read = readTelemetry(*sources_, options, clock_, cancelReads_.get_token());
    lastPolledPower_ = read.state.power;
    {
        std::lock_guard lock(loopMutex_);
        if (loop == loop_)
            worker_.schedule(clock_.continuousNow() + toNanoseconds(loopInterval_.load()),
                             [this, loop] { loopPoll(loop); });
    }
    const std::weak_ptr<const bool> alive = alive_;
    owner_.post([this, alive, read = std::move(read)]() mutable {
        if (!alive.expired()) shielded([&] { finishRead(std::move(read), ReadKind::poll, {}); });
    });
}

void MetricsEngine::requestRead(ReadKind kind, StateHandler done) {
    TelemetryReadOptions options;
    options.lowImpactMode = lowImpactMode_.get();
    if (options.lowImpactMode) options.carriedPower = currentState_->power;

    const std::weak_ptr<const bool> alive = alive_;
    worker_.post([this, alive, kind, options, done = std::move(done)]() mutable {
        // readTelemetry never throws.
        TelemetryRead read = readTelemetry(*sources_, options, clock_, cancelReads_.get_token());
        if (kind == ReadKind::poll) lastPolledPower_ = read.state.power;
        owner_.post([this, alive, kind, read = std::move(read), done = std::move(done)]() mutable {
            if (!alive.expired()) shielded([&] { finishRead(std::move(read), kind, done); });
        });
    });
}

void MetricsEngine::finishRead(TelemetryRead read, ReadKind kind, const StateHandler& done) {
    if (read.error) reportFailure(*read.error);
    shielded([&] { lastPollDuration_.set(read.duration); });

    // Rates over the monotonic time between the two interface reads: a step
    // of the wall clock must not skew them.
    const SystemPowerState& previous = currentState_.get();
    const auto readAt = read.interfacesReadAt;
    if (previous.network && !previous.network->interfaces.empty())
        read.interfaces = NetworkService::throughput(previous.network->interfaces, std::move(read.interfaces),
                                                     Clock::seconds(readAt - publishedInterfacesReadAt_));
    SystemPowerState state = std::move(read).stateWithNetwork();

    if (kind == ReadKind::snapshot) {
        if (done) shielded([&] { done(state); });
        return;
    }
    // Reads run one at a time in request order, so every result is newer
    // than the one published before it, even when the wall clock has stepped
    // back (dropping such states would freeze the display for as long).
    publishedInterfacesReadAt_ = readAt;
    publish(std::move(state));
    if (done) shielded([&] { done(currentState_.get()); });
}

void MetricsEngine::publish(SystemPowerState state) {
    // Each property is set under its own shield: an observer that throws
    // does not keep the properties after it from being assigned.
    shielded([&] { currentState_.set(state); });
    if (state.network) {
        shielded([&] { accumulator_.modify([&](NetworkCounterAccumulator& a) { a.ingest(*state.network); }); });
        shielded([&] { totalBytesIn_.set(accumulator_->totalBytesIn); });
        shielded([&] { totalBytesOut_.set(accumulator_->totalBytesOut); });
    }
    const auto limit = static_cast<std::size_t>(historyLimit_);
    shielded([&] {
        history_.modify([&](std::vector<SystemPowerState>& history) {
            history.push_back(std::move(state));
            if (history.size() > limit)
                history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(limit));
        });
    });
}

}  // namespace pylonix
