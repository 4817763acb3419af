#include "IOReport/PowerService.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pylonix {
namespace {

enum Rail { cpu, gpu, ane, dram, railCount };

double watts(std::int64_t nanojoules, double intervalSeconds) {
    const double value = static_cast<double>(nanojoules) * (1.0 / (intervalSeconds * 1e9));
    return value >= 0 && std::isfinite(value) ? value : 0.0;
}

}  // namespace

PowerService::PowerService(const std::filesystem::path& root, const Clock& clock) : bridge_(root, clock), clock_(&clock) {}

PowerService::PowerService(IOReportBridge bridge, const Clock& clock) : bridge_(std::move(bridge)), clock_(&clock) {}

std::optional<PowerMetrics> PowerService::read(std::stop_token stop) { return measure(false, std::move(stop)); }

std::optional<PowerMetrics> PowerService::readSincePreviousRead(bool firstRead, std::stop_token stop) {
    if (firstRead) lastSampleAt_.reset();
    return measure(true, std::move(stop));
}

std::optional<PowerMetrics> PowerService::measure(bool sincePrevious, std::stop_token stop) {
    // Whatever fails below leaves no sample to measure the next read from.
    std::optional<SampleTime> opening = std::exchange(lastSampleAt_, std::nullopt);
    if (!sincePrevious) opening.reset();
    if (!cachedSubscription_) {
        const auto channels = bridge_.channelsInGroup(kEnergyModelGroup);
        if (!channels) return std::nullopt;
        cachedSubscription_ = bridge_.subscription(*channels);
        if (!cachedSubscription_) return std::nullopt;
        longestSpan_ = spanWithinOneRange(*cachedSubscription_);
        opening.reset();
    }
    const auto& subscription = *cachedSubscription_;
    if (opening) {
        // A suspend stops the monotonic clock but not the continuous one, and the counters may
        // restart while the machine sleeps: such a span is not measured.
        const auto continuousSpan = clock_->continuousNow() - opening->continuous;
        const auto monotonicSpan = clock_->monotonicNow() - opening->monotonic;
        if (continuousSpan >= longestSpan_ || continuousSpan - monotonicSpan > kWindow) opening.reset();
    }
    if (!opening) {
        if (!bridge_.sample(subscription, first_)) return std::nullopt;
        opening = SampleTime{clock_->monotonicNow(), clock_->continuousNow()};
    }
    const auto windowEnd = opening->continuous + kWindow;
    if (clock_->continuousNow() < windowEnd && !clock_->sleepUntil(windowEnd, std::move(stop))) return std::nullopt;
    const bool sampled = bridge_.sample(subscription, second_);
    const SampleTime closing{clock_->monotonicNow(), clock_->continuousNow()};
    if (!sampled) return std::nullopt;
    if (!bridge_.delta(first_, second_, delta_)) return std::nullopt;
    if (sincePrevious) {
        std::swap(first_, second_);
        lastSampleAt_ = closing;
    }
    // The measured time, not the nominal window: a sleep that overran under load would
    // otherwise overstate the power.
    return parseEnergyDelta(bridge_, delta_, Clock::seconds(closing.monotonic - opening->monotonic));
}

std::chrono::nanoseconds PowerService::spanWithinOneRange(const IOReportSubscription& subscription) {
    // A counter found lower than before is taken to have wrapped once; that holds while it
    // cannot pass its whole range between two samples, at the most its zone can draw.
    double seconds = std::chrono::duration<double>(std::chrono::hours(24 * 365)).count();
    for (const EnergyZone* zone : subscription.zones) {
        if (zone->wrapMicrojoules == 0) {
            seconds = std::min(seconds, std::chrono::duration<double>(kSpanWithoutRange).count());
            continue;
        }
        const double microwatts =
            zone->maxPowerMicrowatts > 0 ? static_cast<double>(zone->maxPowerMicrowatts) : kPowerCeilingWatts * 1e6;
        seconds = std::min(seconds, static_cast<double>(zone->wrapMicrojoules) / microwatts);
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

std::optional<PowerMetrics> PowerService::parseEnergyDelta(const IOReportBridge& bridge, const IOReportDelta& delta,
                                                           double intervalSeconds) {
    const std::int64_t count = bridge.channelCount(delta);
    if (count <= 0) return std::nullopt;

    std::array<std::int64_t, railCount> exact{};
    std::array<bool, railCount> exactSeen{};
    std::array<std::int64_t, railCount> sums{};
    std::array<bool, railCount> railSeen{};
    bool anyMatch = false;
    // Views: a name is compared by its length first.
    static constexpr std::array<std::string_view, railCount> exactNames{"CPU Energy", "GPU Energy", "ANE0", "DRAM0"};
    static constexpr std::array<std::pair<const char*, Rail>, 5> substrings{
        {{"cpu", cpu}, {"gpu", gpu}, {"ane", ane}, {"dram", dram}, {"ram", dram}}};

    for (std::int64_t index = 0; index < count; ++index) {
        const IOReportChannel* channel = bridge.channelEntry(delta, index);
        if (channel == nullptr) continue;
        const auto name = bridge.channelName(*channel);
        if (!name) continue;
        const std::int64_t value = bridge.integerValue(*channel, 0);
        const auto exactMatch = std::find(exactNames.begin(), exactNames.end(), *name);
        if (exactMatch != exactNames.end()) {
            const auto rail = static_cast<size_t>(exactMatch - exactNames.begin());
            exact[rail] = value;
            exactSeen[rail] = true;
            railSeen[rail] = true;
            anyMatch = true;
            continue;
        }
        std::string lower = *name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const auto& [needle, rail] : substrings) {
            if (lower.find(needle) != std::string::npos) {
                // Saturate rather than overflow: an absurd sum is no more wrong than a huge one.
                sums[rail] = value > 0 && sums[rail] > INT64_MAX - value   ? INT64_MAX
                             : value < 0 && sums[rail] < INT64_MIN - value ? INT64_MIN
                                                                           : sums[rail] + value;
                railSeen[rail] = true;
                anyMatch = true;
                break;
            }
        }
    }
    if (!anyMatch || !(intervalSeconds > 0)) return std::nullopt;

    std::array<double, railCount> railWatts{};
    for (size_t rail = 0; rail < railCount; ++rail) {
        railWatts[rail] = watts(exactSeen[rail] ? exact[rail] : sums[rail], intervalSeconds);
    }
    PowerMetrics metrics;
    metrics.cpuPower = railWatts[cpu];
    metrics.gpuPower = railWatts[gpu];
    metrics.anePower = railWatts[ane];
    metrics.ramPower = railWatts[dram];
    metrics.systemPower = ((metrics.cpuPower + metrics.gpuPower) + metrics.anePower) + metrics.ramPower;
    metrics.cpuUsagePercent = 0;
    metrics.gpuUsagePercent = std::nullopt;
    // Complete when every counter the machine has was read and each rail measured came from its
    // aggregate channel: a rail the machine has no counter for (RAPL has no neural engine) is not
    // missing.
    metrics.siliconChannelsComplete = delta.complete;
    for (size_t rail = 0; rail < railCount; ++rail)
        if (railSeen[rail] && !exactSeen[rail]) metrics.siliconChannelsComplete = false;
    metrics.channels = {railSeen[cpu], railSeen[gpu], railSeen[ane], railSeen[dram]};
    return metrics;
}

}  // namespace pylonix
