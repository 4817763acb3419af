#include "Engine/MetricsEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "Engine/LiveTelemetrySources.h"
#include "Services/NetworkService.h"

namespace pylonix {
namespace {

// The loop thread waits on this until the poll it asked for has published.
class PollTicket {
public:
    void finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_all();
    }
    // False when `stop` came first.
    bool wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        return ready_.wait(lock, stop, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any ready_;
    bool done_ = false;
};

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
    // The same rule as the interface rates.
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
      alive_(std::make_shared<const bool>(true)) {}

MetricsEngine::MetricsEngine(double interval, int historyLimit, Executor& owner)
    : MetricsEngine(interval, historyLimit, std::make_unique<LiveTelemetrySources>(), owner) {}

MetricsEngine::~MetricsEngine() {
    if (loop_.joinable()) {
        loop_.request_stop();
        loop_.join();
    }
    worker_.shutdown();
}

std::optional<double> MetricsEngine::pollUtilizationFraction() const {
    if (!lastPollDuration_.get()) return std::nullopt;
    return *lastPollDuration_.get() / std::max(interval_.get(), 0.001);
}

void MetricsEngine::setInterval(double seconds) {
    const double value = sanitizedInterval(seconds, interval_.get());
    loopInterval_ = value;
    interval_.set(value);
    if (isRunning_.get()) {
        stop();
        start();
    }
}

void MetricsEngine::setLowImpactMode(bool on) { lowImpactMode_.set(on); }

void MetricsEngine::start() {
    if (isRunning_.get()) return;
    isRunning_.set(true);
    if (!isRunning_.get()) return;  // an observer stopped it again
    loopInterval_ = interval_.get();
    loop_ = std::jthread([this](std::stop_token stop) { runLoop(stop); });
}

void MetricsEngine::stop() {
    // The loop only ever waits interruptibly, so the join is prompt.
    if (loop_.joinable()) {
        loop_.request_stop();
        loop_.join();
    }
    isRunning_.set(false);
}

void MetricsEngine::sampleAndPublish(StateHandler done) { requestRead(ReadKind::poll, std::move(done)); }

void MetricsEngine::snapshot(StateHandler done) { requestRead(ReadKind::snapshot, std::move(done)); }

// Runs on the loop thread: asks the owner for a poll, waits until it has
// published, then sleeps `interval` on the continuous clock.
void MetricsEngine::runLoop(std::stop_token stop) {
    const std::weak_ptr<const bool> alive = alive_;
    while (!stop.stop_requested()) {
        auto ticket = std::make_shared<PollTicket>();
        owner_.post([this, alive, stop, ticket] {
            if (alive.expired() || stop.stop_requested()) return ticket->finish();
            requestRead(ReadKind::poll, [ticket](const SystemPowerState&) { ticket->finish(); });
        });
        if (!ticket->wait(stop)) break;
        clock_.sleepUntil(clock_.continuousNow() + toNanoseconds(loopInterval_.load()), stop);
    }
}

void MetricsEngine::requestRead(ReadKind kind, StateHandler done) {
    TelemetryReadOptions options;
    options.lowImpactMode = lowImpactMode_.get();
    if (options.lowImpactMode) options.carriedPower = currentState_->power;

    const std::weak_ptr<const bool> alive = alive_;
    worker_.post([this, alive, kind, options, done = std::move(done)]() mutable {
        TelemetryRead read = readTelemetry(*sources_, options, clock_);
        owner_.post([this, alive, kind, read = std::move(read), done = std::move(done)]() mutable {
            if (!alive.expired()) finishRead(std::move(read), kind, done);
        });
    });
}

void MetricsEngine::finishRead(TelemetryRead read, ReadKind kind, const StateHandler& done) {
    lastPollDuration_.set(read.duration);

    const SystemPowerState& previous = currentState_.get();
    if (previous.network && !previous.network->interfaces.empty())
        read.interfaces = NetworkService::throughput(previous.network->interfaces, std::move(read.interfaces),
                                                     secondsBetween(previous.network->timestamp, read.state.timestamp));
    SystemPowerState state = std::move(read).stateWithNetwork();

    if (kind == ReadKind::snapshot) {
        if (done) done(state);
        return;
    }
    // Reads run one at a time in request order, so every result is newer
    // than the one published before it, even when the wall clock has stepped
    // back (dropping such states would freeze the display for as long).
    publish(std::move(state));
    if (done) done(currentState_.get());
}

void MetricsEngine::publish(SystemPowerState state) {
    currentState_.set(state);
    if (state.network) {
        accumulator_.modify([&](NetworkCounterAccumulator& a) { a.ingest(*state.network); });
        totalBytesIn_.set(accumulator_->totalBytesIn);
        totalBytesOut_.set(accumulator_->totalBytesOut);
    }
    const auto limit = static_cast<std::size_t>(historyLimit_);
    history_.modify([&](std::vector<SystemPowerState>& history) {
        history.push_back(std::move(state));
        if (history.size() > limit) history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(limit));
    });
}

}  // namespace pylonix
