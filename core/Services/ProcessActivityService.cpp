/*
 * Turns each scan of the process table into per-process samples (CPU time as user plus system,
 * disk bytes as read plus written) and ranks processes by how much those cumulative counters grew
 * between two readings. A one-off call scans, sleeps on the clock for the effective window and
 * rescans the same processes. The pass-by-pass variant instead keeps the last reading in
 * previousPass_ under a mutex and measures from it. rank matches readings by pid, turns counter
 * growth into rates over each process's measured elapsed time, scores them and keeps the highest.
 */
#include "Services/ProcessActivityService.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Utilities/Clock.h"

namespace pylonix {

namespace {

// Bounds of effectiveWindow in seconds; 3600 is the one-hour cap.
constexpr double minimumWindow = 0.1;
constexpr double maximumWindow = 3600;
// A process scoring at or below this is dropped from the ranking, so idle processes do not fill
// the list.
constexpr double minimumScore = 0.05;

// Clamps at the largest uint64 instead of wrapping, e.g. max minus 1 plus 5 gives max.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A counter that decreased yields 0 rather than wrapping to a huge unsigned difference.
std::uint64_t counterDelta(std::uint64_t previous, std::uint64_t current) {
    return current > previous ? current - previous : 0;
}

std::uint64_t optionalDelta(const std::optional<std::uint64_t>& previous, const std::optional<std::uint64_t>& current) {
    // A counter readable in only one of the two scans (a process that changed
    // its credentials) says nothing about the window.
    return previous && current ? counterDelta(*previous, *current) : 0;
}

}  // namespace

ProcessSample ProcessSample::from(const ProcessUsage& usage) {
    ProcessSample sample;
    sample.pid = usage.pid;
    sample.name = usage.name;
    sample.cpuTimeNanoseconds = saturatingAdd(usage.userTimeNanoseconds, usage.systemTimeNanoseconds);
    sample.wakeups = usage.wakeups;
    // Disk bytes are kept only when both counters were readable; otherwise diskBytes stays absent,
    // which optionalDelta then counts as no traffic.
    if (usage.diskBytesRead && usage.diskBytesWritten)
        sample.diskBytes = saturatingAdd(*usage.diskBytesRead, *usage.diskBytesWritten);
    sample.readAt = usage.readAt;
    return sample;
}

ProcessActivityService::ProcessActivityService() : ProcessActivityService("/") {}

ProcessActivityService::ProcessActivityService(const std::filesystem::path& root)
    : ProcessActivityService(root, systemClock()) {}

// Only the clock's address is kept, so the clock must outlive the service.
ProcessActivityService::ProcessActivityService(const std::filesystem::path& root, const Clock& clock)
    : table_(root, clock), clock_(&clock) {}

double ProcessActivityService::effectiveWindow(double interval) {
    // NaN would pass through std::clamp unchanged, because every comparison with it is false, so
    // it is handled first. Examples: 0.02 gives 0.1, 5000 gives 3600, infinity gives 3600, and a
    // negative interval gives 0.1.
    if (std::isnan(interval)) return minimumWindow;
    return std::clamp(interval, minimumWindow, maximumWindow);
}

namespace {

// Converts one scan into samples in the scan's own order.
std::vector<ProcessSample> samplesOf(const std::vector<ProcessUsage>& usages) {
    std::vector<ProcessSample> samples;
    samples.reserve(usages.size());
    for (const auto& usage : usages) samples.push_back(ProcessSample::from(usage));
    return samples;
}

}  // namespace

std::vector<ProcessSample> ProcessActivityService::processSamples() const { return samplesOf(table_.scan()); }

bool ProcessActivityService::readAcrossWindow(double interval, std::stop_token stop, std::vector<ProcessSample>& first,
                                              std::vector<ProcessSample>& second) const {
    first = processSamples();
    if (first.empty()) return false;
    // Seconds to a nanosecond duration, e.g. 0.5 becomes 500000000 ns; the deadline is taken after
    // the first scan, so the window starts once that scan is done.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(effectiveWindow(interval)));
    // A false return from sleepUntil ends the call with no second reading.
    if (!clock_->sleepUntil(clock_->continuousNow() + wait, std::move(stop))) return false;
    // Only the processes of the first scan can be ranked: /proc is not listed again.
    second = samplesOf(table_.rescan());
    return !second.empty();
}

std::vector<ProcessActivityInfo> ProcessActivityService::sampleTopProcesses(int limit, double interval,
                                                                          std::stop_token stop) const {
    // Checked before any scan, so a zero or negative limit never blocks.
    if (limit <= 0) return {};
    std::vector<ProcessSample> first, second;
    if (!readAcrossWindow(interval, std::move(stop), first, second)) return {};
    // The effective window is passed only as the fallback for processes whose two timestamps give
    // no usable elapsed time.
    return rank(first, second, limit, effectiveWindow(interval));
}

std::vector<ProcessActivityInfo> ProcessActivityService::sampleTopProcessesSincePreviousPass(int limit, double interval,
                                                                                           bool firstPass) {
    if (limit <= 0) return {};
    // Passes read and replace previousPass_, so the mutex serialises them.
    std::lock_guard lock(passes_);
    // Whatever fails below leaves no reading to measure the next pass from.
    auto previous = std::exchange(previousPass_, {});
    std::vector<ProcessSample> current;
    // With no stored reading there is nothing to measure from, so this pass takes its own window;
    // its stop token is empty, so that wait cannot be cut short.
    if (firstPass || previous.empty()) {
        if (!readAcrossWindow(interval, {}, previous, current)) return {};
    } else {
        // One scan is enough here: rank measures each process from its readAt in the previous
        // pass.
        current = processSamples();
        if (current.empty()) return {};
    }
    auto ranked = rank(previous, current, limit, effectiveWindow(interval));
    // Stored only after a successful ranking, so an empty scan leaves previousPass_ empty and the
    // next pass takes a window of its own.
    previousPass_ = std::move(current);
    return ranked;
}

std::vector<ProcessActivityInfo> ProcessActivityService::rank(const std::vector<ProcessSample>& previous,
                                                             const std::vector<ProcessSample>& current, int limit,
                                                             double window) {
    // The lower_bound below needs `previous` sorted by pid. An unsorted one is copied and
    // stable-sorted, leaving the caller's vector untouched.
    if (limit <= 0) return {};
    // Clamped again because rank is public and may receive any window.
    window = effectiveWindow(window);
    const auto byPid = [](const ProcessSample& a, const ProcessSample& b) { return a.pid < b.pid; };
    std::vector<ProcessSample> sortedCopy;
    const auto* earlier = &previous;
    if (!std::is_sorted(previous.begin(), previous.end(), byPid)) {
        sortedCopy = previous;
        std::stable_sort(sortedCopy.begin(), sortedCopy.end(), byPid);
        earlier = &sortedCopy;
    }

    std::vector<ProcessActivityInfo> kept;
    for (const auto& now : current) {
        auto before = std::lower_bound(earlier->begin(), earlier->end(), now.pid,
                                       [](const ProcessSample& s, std::int32_t pid) { return s.pid < pid; });
        // A pid absent from the earlier reading is skipped, so a process that started in between
        // is not ranked.
        if (before == earlier->end() || before->pid != now.pid) continue;

        double elapsed = std::chrono::duration<double>(now.readAt - before->readAt).count();
        // The negated test also catches NaN. Equal or reversed timestamps fall back to the window.
        if (!(elapsed > 0)) elapsed = window;

        ProcessActivityInfo info;
        info.pid = now.pid;
        info.name = now.name;
        // CPU nanoseconds over elapsed nanoseconds, as a percentage: 500000000 ns in 2 s gives
        // 0.5e9 / 2e9 × 100 = 25. The result can exceed 100 when the counter grows faster than
        // wall time.
        info.cpuPercent = static_cast<double>(counterDelta(before->cpuTimeNanoseconds, now.cpuTimeNanoseconds)) /
                          (elapsed * 1e9) * 100;
        info.wakeupsPerSecond = static_cast<double>(optionalDelta(before->wakeups, now.wakeups)) / elapsed;
        info.diskBytesPerSecond = static_cast<double>(optionalDelta(before->diskBytes, now.diskBytes)) / elapsed;
        // CPU percent plus 0.2 points per wake-up per second and 0.5 points per MB/s of disk
        // traffic, with each of the last two capped at 100. For example, 10 % CPU, 100 wake-ups/s
        // and 4 MB/s give 10 + 20 + 2 = 32.
        double score = info.cpuPercent + std::min(info.wakeupsPerSecond * 0.2, 100.0) +
                       std::min(info.diskBytesPerSecond / 1e6 * 0.5, 100.0);
        // Nanojoules over elapsed nanoseconds gives watts. Each watt adds 10 points, capped at
        // 100, and energy counts only when it grew.
        if (auto energy = counterDelta(before->energyNanojoules, now.energyNanojoules); energy > 0) {
            info.energyWattsEstimate = static_cast<double>(energy) / (elapsed * 1e9);
            score += std::min(*info.energyWattsEstimate * 10, 100.0);
        }
        info.impactScore = score;
        if (score > minimumScore) kept.push_back(std::move(info));
    }
    // The stable sort keeps the current scan's order among equal scores, and the list is then cut
    // to `limit`.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.impactScore > b.impactScore; });
    if (kept.size() > static_cast<std::size_t>(limit)) kept.resize(static_cast<std::size_t>(limit));
    return kept;
}

}  // namespace pylonix
