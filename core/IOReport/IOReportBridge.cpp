#include "IOReport/IOReportBridge.h"

#include <algorithm>
#include <limits>

namespace pylonix {

IOReportBridge::IOReportBridge(const std::filesystem::path& root, const Clock& clock)
    : source_(std::make_shared<PowercapEnergyCounters>(root, clock)) {}

IOReportBridge::IOReportBridge(std::shared_ptr<const EnergyCounterSource> source) : source_(std::move(source)) {}

std::optional<IOReportChannelList> IOReportBridge::channelsInGroup(std::string_view group,
                                                                  std::optional<std::string_view> subgroup) const {
    if (group != kEnergyModelGroup || subgroup) return std::nullopt;
    const auto zones = source_->zones();
    const bool hasCore = std::any_of(zones.begin(), zones.end(), [](const EnergyZone& z) { return z.name == "core"; });
    const auto channelFor = [hasCore](const std::string& zone) -> const char* {
        if (zone == "core") return "CPU Energy";
        if (zone.starts_with("package-") && !hasCore) return "CPU Energy";
        if (zone == "uncore") return "GPU Energy";
        if (zone == "dram") return "DRAM0";
        return nullptr;
    };
    IOReportChannelList list;
    for (const auto& zone : zones)
        if (const char* channel = channelFor(zone.name)) list.entries.push_back({channel, zone});
    if (list.entries.empty()) return std::nullopt;
    // A machine without a zone (no neural engine anywhere, often no DRAM) lacks nothing; one
    // whose zone exists but cannot be read does.
    const auto unreadable = source_->unreadableZoneNames();
    list.complete = std::none_of(unreadable.begin(), unreadable.end(),
                                 [&](const std::string& zone) { return channelFor(zone) != nullptr; });
    return list;
}

std::optional<IOReportSubscription> IOReportBridge::subscription(const IOReportChannelList& channels) const {
    if (channels.entries.empty()) return std::nullopt;
    IOReportSubscription subscription{std::make_shared<const IOReportChannelList>(channels), {}};
    for (const auto& entry : subscription.subbedChannels->entries) subscription.zones.push_back(&entry.zone);
    return subscription;
}

bool IOReportBridge::sample(const IOReportSubscription& subscription, IOReportSample& sample) const {
    sample.channels = subscription.subbedChannels;
    source_->energyMicrojoules(subscription.zones, sample.counters);
    return std::any_of(sample.counters.begin(), sample.counters.end(), [](const auto& counter) { return counter.has_value(); });
}

std::optional<IOReportDelta> IOReportBridge::delta(const IOReportSample& previous, const IOReportSample& current) const {
    if (!current.channels) return std::nullopt;
    const auto& entries = current.channels->entries;
    if (previous.counters.size() != entries.size() || current.counters.size() != entries.size()) return std::nullopt;
    constexpr std::int64_t kMaxMicrojoules = std::numeric_limits<std::int64_t>::max() / 1000;

    struct Total {
        const std::string* name;
        std::int64_t microjoules = 0;
        bool complete = true;
    };
    std::vector<Total> totals;
    totals.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        auto total = std::find_if(totals.begin(), totals.end(), [&](const Total& t) { return *t.name == entries[i].name; });
        if (total == totals.end()) total = totals.insert(totals.end(), Total{&entries[i].name});
        const auto& before = previous.counters[i];
        const auto& after = current.counters[i];
        const std::uint64_t range = entries[i].zone.wrapMicrojoules;
        std::optional<std::uint64_t> step;
        if (before && after) {
            if (*after >= *before) {
                step = *after - *before;
            } else if (range > 0 && *before <= range) {
                step = (range - *before) + *after;
            }
        }
        if (!step || *step > static_cast<std::uint64_t>(kMaxMicrojoules - total->microjoules)) {
            total->complete = false;
            continue;
        }
        total->microjoules += static_cast<std::int64_t>(*step);
    }
    IOReportDelta result;
    result.channels.reserve(totals.size());
    result.complete = current.channels->complete;
    for (const auto& total : totals) {
        if (total.complete) result.channels.push_back({std::string(kEnergyModelGroup), *total.name, total.microjoules * 1000});
        else result.complete = false;
    }
    return result;
}

std::int64_t IOReportBridge::channelCount(const IOReportDelta& delta) const {
    return static_cast<std::int64_t>(delta.channels.size());
}

const IOReportChannel* IOReportBridge::channelEntry(const IOReportDelta& delta, std::int64_t index) const {
    if (index < 0 || index >= channelCount(delta)) return nullptr;
    return &delta.channels[static_cast<size_t>(index)];
}

std::optional<std::string> IOReportBridge::channelGroupName(const IOReportChannel& channel) const {
    return channel.group.empty() ? std::nullopt : std::optional<std::string>(channel.group);
}

std::optional<std::string> IOReportBridge::channelName(const IOReportChannel& channel) const {
    return channel.name.empty() ? std::nullopt : std::optional<std::string>(channel.name);
}

std::int64_t IOReportBridge::integerValue(const IOReportChannel& channel, int index) const {
    return index == 0 ? channel.value : 0;
}

}  // namespace pylonix
