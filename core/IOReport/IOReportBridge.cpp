/*
 * Maps the energy zones of an EnergyCounterSource onto named channels of the "Energy Model" group,
 * and turns two counter samples into energy per channel. channelsInGroup picks the zones behind
 * each channel name. subscription keeps that list in a shared pointer and points into its zones.
 * sample reads those zones' counters into a sample that shares the same list. delta then sums each
 * channel's counter steps between two samples, and the channel accessors read the result back.
 */
#include "IOReport/IOReportBridge.h"

#include <algorithm>
#include <limits>

#include "Utilities/SameText.h"

namespace pylonix {

IOReportBridge::IOReportBridge(const std::filesystem::path& root, const Clock& clock)
    : source_(std::make_shared<PowercapEnergyCounters>(root, clock)) {}

IOReportBridge::IOReportBridge(std::shared_ptr<const EnergyCounterSource> source) : source_(std::move(source)) {}

std::optional<IOReportChannelList> IOReportBridge::channelsInGroup(std::string_view group,
                                                                  std::optional<std::string_view> subgroup) const {
    // Only kEnergyModelGroup with no subgroup has channels; any subgroup, even an empty one, gives
    // none.
    if (group != kEnergyModelGroup || subgroup) return std::nullopt;
    const auto zones = source_->zones();
    // A package zone stands for the CPU only when no zone named "core" is among the zones.
    const bool hasCore = std::any_of(zones.begin(), zones.end(), [](const EnergyZone& z) { return z.name == "core"; });
    // Gives nullptr for a zone no channel takes. With two packages and no core zone, both map to
    // "CPU Energy", and delta adds them into one total.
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
    // A machine with no mapped zone gets no list rather than an empty one.
    if (list.entries.empty()) return std::nullopt;
    // A machine without a zone (no neural engine anywhere, often no DRAM) lacks nothing; one
    // whose zone exists but cannot be read does.
    const auto unreadable = source_->unreadableZoneNames();
    // Only an unreadable zone that would map to a channel makes the list incomplete, judged with
    // the hasCore found among zones().
    list.complete = std::none_of(unreadable.begin(), unreadable.end(),
                                 [&](const std::string& zone) { return channelFor(zone) != nullptr; });
    return list;
}

std::optional<IOReportSubscription> IOReportBridge::subscription(const IOReportChannelList& channels) const {
    if (channels.entries.empty()) return std::nullopt;
    // The list is copied into a shared const list, so the zone pointers taken next stay valid
    // while the subscription or any sample holds it.
    IOReportSubscription subscription{std::make_shared<const IOReportChannelList>(channels), {}};
    for (const auto& entry : subscription.subbedChannels->entries) subscription.zones.push_back(&entry.zone);
    return subscription;
}

bool IOReportBridge::sample(const IOReportSubscription& subscription, IOReportSample& sample) const {
    sample.channels = subscription.subbedChannels;
    source_->energyMicrojoules(subscription.zones, sample.counters);
    // True when at least one counter was read.
    return std::any_of(sample.counters.begin(), sample.counters.end(), [](const auto& counter) { return counter.has_value(); });
}

bool IOReportBridge::delta(const IOReportSample& previous, const IOReportSample& current, IOReportDelta& result) const {
    if (!current.channels) return false;
    const auto& entries = current.channels->entries;
    // previous.channels itself is not compared; only the counter counts must match current's
    // entries.
    if (previous.counters.size() != entries.size() || current.counters.size() != entries.size()) return false;
    // Capping a total at this many µJ keeps the final ×1000 to nanojoules within int64.
    constexpr std::int64_t kMaxMicrojoules = std::numeric_limits<std::int64_t>::max() / 1000;
    constexpr std::int64_t kIncomplete = -1;  // a total never goes below 0

    // The totals are summed in the last delta's channels, whose texts are written over: a
    // steady reading builds no list and no name.
    auto& totals = result.channels;
    // Counts the leading totals in use for this delta; those past it are leftover storage for
    // reuse.
    std::size_t used = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto begin = totals.begin();
        // Entries that share a name add into the one total found by this search.
        auto total = std::find_if(begin, begin + static_cast<std::ptrdiff_t>(used),
                                  [&](const IOReportChannel& t) { return sameText(t.name, entries[i].name); });
        if (total == begin + static_cast<std::ptrdiff_t>(used)) {
            if (used == totals.size()) totals.emplace_back();
            total = totals.begin() + static_cast<std::ptrdiff_t>(used++);
            if (!sameText(total->group, kEnergyModelGroup)) total->group.assign(kEnergyModelGroup);
            if (!sameText(total->name, entries[i].name)) total->name.assign(entries[i].name);
            total->value = 0;
        }
        // Once a channel is marked incomplete, its remaining zones are skipped.
        if (total->value == kIncomplete) continue;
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
        // Comparing against the room left below kMaxMicrojoules avoids overflowing the sum.
        if (!step || *step > static_cast<std::uint64_t>(kMaxMicrojoules - total->value)) {
            total->value = kIncomplete;
            continue;
        }
        total->value += static_cast<std::int64_t>(*step);
    }
    // Starts from the list's completeness; each dropped channel clears it below.
    result.complete = current.channels->complete;
    // The channels with a total, in nanojoules, in the order their names first came.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < used; ++i) {
        if (totals[i].value == kIncomplete) {
            result.complete = false;
            continue;
        }
        // Compacts in place, keeping the order names first came; dropped totals move behind the
        // kept ones.
        if (kept != i) std::swap(totals[kept], totals[i]);
        // µJ to nJ; the cap above keeps this from overflowing.
        totals[kept++].value *= 1000;
    }
    totals.resize(kept);
    return true;
}

std::int64_t IOReportBridge::channelCount(const IOReportDelta& delta) const {
    return static_cast<std::int64_t>(delta.channels.size());
}

const IOReportChannel* IOReportBridge::channelEntry(const IOReportDelta& delta, std::int64_t index) const {
    // Any index outside the delta's channels gives nullptr.
    if (index < 0 || index >= channelCount(delta)) return nullptr;
    return &delta.channels[static_cast<size_t>(index)];
}

std::optional<std::string> IOReportBridge::channelName(const IOReportChannel& channel) const {
    // An empty name reads as absent.
    return channel.name.empty() ? std::nullopt : std::optional<std::string>(channel.name);
}

std::int64_t IOReportBridge::integerValue(const IOReportChannel& channel, int index) const {
    // Only index 0 holds a value; every other index reads as 0.
    return index == 0 ? channel.value : 0;
}

}  // namespace pylonix
