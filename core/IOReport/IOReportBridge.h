#pragma once
// The energy report: channels of the group "Energy Model", a subscription to them, samples of
// their counters and deltas between two samples.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/EnergyCounters.h"

namespace pylonix {

inline constexpr std::string_view kEnergyModelGroup = "Energy Model";

// One channel as the report hands it out: in a delta, `value` is the energy in nanojoules.
struct IOReportChannel {
    std::string group;
    std::string name;
    std::int64_t value = 0;
};

// The channels of a group: each channel name with the counters it is made of (a machine with
// two packages has two zones behind "CPU Energy").
struct IOReportChannelList {
    struct Entry {
        std::string name;
        EnergyZone zone;
    };
    std::vector<Entry> entries;
    // False when a counter the machine has for one of these channels cannot be read.
    bool complete = true;
};

struct IOReportSubscription {
    std::shared_ptr<const IOReportChannelList> subbedChannels;  // shared with its samples
    std::vector<const EnergyZone*> zones;                        // of subbedChannels' entries
};

// The counter of every subscribed zone at one moment (µJ); absent where it could not be read.
struct IOReportSample {
    std::vector<std::optional<std::uint64_t>> counters;  // parallel to channels->entries
    std::shared_ptr<const IOReportChannelList> channels;
};

// Energy per channel between two samples.
struct IOReportDelta {
    std::vector<IOReportChannel> channels;
    // Every counter the machine has for the channels was read in both samples.
    bool complete = true;
};

class IOReportBridge final {
public:
    // `clock` (when the zones are looked for again) must outlive the bridge.
    explicit IOReportBridge(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    explicit IOReportBridge(std::shared_ptr<const EnergyCounterSource> source);

    // The channels of `group` (only "Energy Model" exists): RAPL core -> "CPU Energy" (the
    // package where there is no core zone), uncore -> "GPU Energy", dram -> "DRAM0". Absent
    // when the machine has none; incomplete when a zone behind a channel cannot be read.
    std::optional<IOReportChannelList> channelsInGroup(std::string_view group,
                                                      std::optional<std::string_view> subgroup = std::nullopt) const;
    std::optional<IOReportSubscription> subscription(const IOReportChannelList& channels) const;
    // Samples the subscribed counters into `sample`, reusing its storage; false when not one
    // could be read.
    bool sample(const IOReportSubscription& subscription, IOReportSample& sample) const;
    // Counters that went down wrapped once past their range. A channel with a zone that could
    // not be read in either sample is left out. Written over `delta`, reusing its storage; false
    // (and `delta` not to be used) when the samples do not belong together.
    bool delta(const IOReportSample& previous, const IOReportSample& current, IOReportDelta& delta) const;

    std::int64_t channelCount(const IOReportDelta& delta) const;
    const IOReportChannel* channelEntry(const IOReportDelta& delta, std::int64_t index) const;
    std::optional<std::string> channelName(const IOReportChannel& channel) const;
    std::int64_t integerValue(const IOReportChannel& channel, int index) const;
    // The machine has energy counters, but this process may not read any of them.
    bool countersNeedReadAccess() const { return source_->countersNeedReadAccess(); }
    // The group has channels whose counters this process can read: known from looking for
    // the zones, without sampling a counter.
    bool hasReadableChannels(std::string_view group) const { return channelsInGroup(group).has_value(); }

private:
    std::shared_ptr<const EnergyCounterSource> source_;
};

}  // namespace pylonix
