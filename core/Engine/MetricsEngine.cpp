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
    published_.state = currentState_.get();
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

MetricsEngine::Watch& MetricsEngine::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        release();
        engine_ = std::exchange(other.engine_, nullptr);
        alive_ = std::move(other.alive_);
    }
    return *this;
}

void MetricsEngine::Watch::release() noexcept {
    if (engine_ && !alive_.expired()) engine_->release();
    engine_ = nullptr;
    alive_.reset();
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

void MetricsEngine::sampleAndPublish(StateHandler done) {
    const bool lowImpact = lowImpactMode_.get();
    worker_.post([this, lowImpact, done = std::move(done)]() mutable {
        readAndPublish(ReadKind::poll, lowImpact, std::move(done));
    });
}

void MetricsEngine::snapshot(StateHandler done) {
    const bool lowImpact = lowImpactMode_.get();
    worker_.post([this, lowImpact, done = std::move(done)]() mutable {
        readAndPublish(ReadKind::snapshot, lowImpact, std::move(done));
    });
}

MetricsEngine::Watch MetricsEngine::watch() {
    if (watches_++ == 0) {
        {
            std::lock_guard lock(publishedMutex_);
            watched_ = true;
        }
        shielded([&] { isWatched_.set(true); });
    }
    catchUp();
    return Watch(*this, alive_);
}

void MetricsEngine::release() {
    if (--watches_ > 0) return;
    {
        std::lock_guard lock(publishedMutex_);
        watched_ = false;
    }
    shielded([&] { isWatched_.set(false); });
}

// Runs on the worker: reads, publishes, and sets the worker's timer
// `interval` after the read ended (the publishing takes no measurable time
// beside the read).
void MetricsEngine::loopPoll(std::uint64_t loop) {
    {
        std::lock_guard lock(loopMutex_);
        if (loop != loop_) return;
    }
    readAndPublish(ReadKind::poll, loopLowImpact_, {});
    std::lock_guard lock(loopMutex_);
    if (loop == loop_)
        worker_.schedule(clock_.continuousNow() + toNanoseconds(loopInterval_.load()), [this, loop] { loopPoll(loop); });
}

void MetricsEngine::readAndPublish(ReadKind kind, bool lowImpact, StateHandler done) {
    // published_ changes only here, on this thread: it is read without the lock.
    TelemetryReadOptions options;
    options.lowImpactMode = lowImpact;
    if (lowImpact) {
        options.carriedPower = published_.state.power;
        // No poll has read the silicon power yet: where the machine has
        // counters, the setting is why there is no power figure.
        options.carriedPowerUnread = !published_.siliconPowerRead;
    }
    // readTelemetry never throws.
    TelemetryRead read = readTelemetry(*sources_, options, clock_, cancelReads_.get_token());

    // Rates over the monotonic time between the two interface reads: a step
    // of the wall clock must not skew them.
    const SystemPowerState& previous = published_.state;
    const auto readAt = read.interfacesReadAt;
    if (previous.network && !previous.network->interfaces.empty())
        read.interfaces = NetworkService::throughput(previous.network->interfaces, std::move(read.interfaces),
                                                     Clock::seconds(readAt - published_.interfacesReadAt));
    const double duration = read.duration;
    std::optional<std::string> error = std::move(read.error);
    SystemPowerState state = std::move(read).stateWithNetwork();

    bool wake = false;
    {
        std::lock_guard lock(publishedMutex_);
        ++published_.revision;
        published_.lastPollDuration = duration;
        if (error) published_.readError = std::move(error);
        if (kind == ReadKind::poll) {
            // Reads run one at a time in request order, so every result is
            // newer than the one published before it, even when the wall
            // clock has stepped back (dropping such states would freeze the
            // display for as long).
            ++published_.polls;
            if (!lowImpact) published_.siliconPowerRead = true;
            published_.interfacesReadAt = readAt;
            published_.accumulator.ingest(*state.network);
            if (historyLimit_ > 0) {
                if (published_.history.size() == static_cast<std::size_t>(historyLimit_)) published_.history.pop_front();
                published_.history.push_back(state);
            }
            // The state goes on to `done` too: a requested poll answers with
            // its own state, even when a later one is published first.
            published_.state = done ? state : std::move(state);
        }
        wake = watched_ || done;
    }
    if (!wake) return;
    const std::weak_ptr<const bool> alive = alive_;
    owner_.post([this, alive, state = std::move(state), done = std::move(done)] {
        if (alive.expired()) return;
        catchUp();
        if (done) shielded([&] { done(state); });
    });
}

void MetricsEngine::catchUp() {
    std::optional<double> duration;
    std::optional<std::string> error;
    std::optional<SystemPowerState> state;
    NetworkCounterAccumulator accumulator;
    std::vector<SystemPowerState> newest;
    {
        std::lock_guard lock(publishedMutex_);
        if (published_.revision == caughtUpRevision_) return;
        caughtUpRevision_ = published_.revision;
        duration = published_.lastPollDuration;
        error = std::exchange(published_.readError, std::nullopt);
        const std::uint64_t polls = published_.polls - caughtUpPolls_;
        caughtUpPolls_ = published_.polls;
        if (polls > 0) {
            state = published_.state;
            accumulator = published_.accumulator;
            const auto kept = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(polls, published_.history.size()));
            newest.assign(published_.history.end() - kept, published_.history.end());
        }
    }
    // Each property is set under its own shield: an observer that throws
    // does not keep the properties after it from being assigned.
    if (error) reportFailure(*error);
    shielded([&] { lastPollDuration_.set(duration); });
    if (!state) return;
    shielded([&] { currentState_.set(std::move(*state)); });
    shielded([&] { accumulator_.set(std::move(accumulator)); });
    shielded([&] { totalBytesIn_.set(accumulator_->totalBytesIn); });
    shielded([&] { totalBytesOut_.set(accumulator_->totalBytesOut); });
    const auto limit = static_cast<std::size_t>(historyLimit_);
    shielded([&] {
        history_.modify([&](std::vector<SystemPowerState>& history) {
            history.insert(history.end(), std::make_move_iterator(newest.begin()), std::make_move_iterator(newest.end()));
            if (history.size() > limit)
                history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(limit));
        });
    });
}

}  // namespace pylonix
