#pragma once
// The report of a session: its chart timeline and power phases. The
// downsampling keeps the first and last point and, from each stretch in
// between, the point where the most is happening.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Analysis/PowerSessionStory.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Analysis/PowerSessionThermalDigest.h"
#include "Sessions/Records/SessionObservations.h"
#include "Utilities/Date.h"
#include "Utilities/Uuid.h"

namespace pylonix {

struct PowerSessionTimelinePoint {
    std::int64_t id = 0;  // position of the sample in time order
    double elapsedSeconds = 0;
    Date timestamp{};
    std::optional<double> watts{};
    std::optional<std::int64_t> batteryPercent{};
    std::optional<double> maxTemperature{};
    std::optional<std::int64_t> maxFanRPM{};
    std::optional<double> bytesInPerSec{};
    std::optional<double> bytesOutPerSec{};
    std::string sourceKind{};
    std::string sourceLabel{};

    bool operator==(const PowerSessionTimelinePoint&) const = default;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("id", id);
        visit("elapsedSeconds", elapsedSeconds);
        visit("timestamp", timestamp);
        visit("watts", watts);
        visit("batteryPercent", batteryPercent);
        visit("maxTemperature", maxTemperature);
        visit("maxFanRPM", maxFanRPM);
        visit("bytesInPerSec", bytesInPerSec);
        visit("bytesOutPerSec", bytesOutPerSec);
        visit("sourceKind", sourceKind);
        visit("sourceLabel", sourceLabel);
    }
};

// One power segment of a summary with its share of the session.
struct PowerSessionPhaseDigest {
    std::int64_t index = 0;
    std::string sourceKind{};
    std::string sourceLabel{};
    std::optional<bool> acConnected{};
    Date startedAt{};
    Date endedAt{};
    double durationSeconds = 0;
    double durationFraction = 0;
    std::int64_t sampleCount = 0;
    std::int64_t wattSampleCount = 0;
    std::optional<double> averageWatts{};
    std::optional<double> minWatts{};
    std::optional<double> maxWatts{};
    std::optional<double> totalWattHours{};
    std::optional<std::int64_t> batteryPercentDelta{};

    bool operator==(const PowerSessionPhaseDigest&) const = default;
    std::int64_t id() const { return index; }
};

// A session's report: built once from its summary and samples, never changed.
struct PowerSessionReport {
    Uuid sessionID{};
    std::string title{};
    std::string status{};  // "active", "completed" or "interrupted"
    std::string source{};  // "app" or "cli"
    Date startedAt{};
    std::optional<Date> endedAt{};
    double sampleInterval = 0;
    PowerSessionSummary summary{};
    std::vector<PowerSessionPhaseDigest> phases{};
    std::vector<PowerSessionTimelinePoint> timeline{};
    std::vector<PowerSessionContributor> actionableContributors{};
    std::vector<PowerSessionContributor> aggregateContributors{};
    PowerSessionThermalDigest thermalDigest{};

    bool operator==(const PowerSessionReport&) const = default;

    // The phases carry more than one source kind.
    bool hasMixedPowerSources() const;
    // Battery points per hour over the summary's duration; absent without a
    // delta or a positive duration.
    std::optional<double> batteryPercentPerHourForTesting() const;
    // Told anew on each call, in the user's current locale and time zone.
    PowerSessionStory story() const;
};

namespace PowerSessionReportBuilder {

// The report of `session` with its `summary` (not recomputed); samples in
// any order, at most `maxTimelinePoints` chart points.
PowerSessionReport report(const PowerSession& session, const PowerSessionSummary& summary,
                          std::span<const PowerSessionSample> samples, std::int64_t maxTimelinePoints);
// The same over observations in time order (see observeSession), so that a
// caller building the summary too reads each blob once.
PowerSessionReport report(const PowerSession& session, const PowerSessionSummary& summary,
                          std::span<const Observation> observations, std::int64_t maxTimelinePoints);

// The report of `session` from parts computed earlier: its summary, its
// already downsampled timeline and its thermal digest.
PowerSessionReport assemble(const PowerSession& session, const PowerSessionSummary& summary,
                            std::vector<PowerSessionTimelinePoint> timeline,
                            const PowerSessionThermalDigest& thermalDigest);
// The timeline of observations in time order, cut to at most
// `maxTimelinePoints` as report() does.
std::vector<PowerSessionTimelinePoint> timeline(std::span<const Observation> observations,
                                                std::int64_t maxTimelinePoints);

// The same timeline folded from observations given block after block in
// time order: each sample is kept as a row of a few numbers (64 bytes),
// and only the points the cut keeps are built.
class TimelineFold {
public:
    // Room for the rows of this many samples, when known beforehand: grown
    // by doubling instead, the rows of a long session would briefly take
    // three times their room.
    void reserve(std::size_t samples) { rows_.reserve(samples); }
    void add(std::span<const Observation> block);
    std::vector<PowerSessionTimelinePoint> result(std::int64_t maxTimelinePoints) const;

private:
    // A point's figures; an absent one has its bit clear in `present`.
    struct Row {
        enum Present : std::uint8_t { hasWatts = 1, hasTemperature = 2, hasFan = 4, hasNetwork = 8, hasPercent = 16 };
        Date timestamp{};
        double elapsedSeconds = 0;
        double watts = 0;
        double maxTemperature = 0;
        double bytesInPerSec = 0, bytesOutPerSec = 0;
        std::int64_t maxFanRPM = 0;
        std::uint32_t source = 0;  // in `sources_`
        std::int8_t batteryPercent = 0;
        std::uint8_t present = 0;
    };
    static_assert(sizeof(Row) <= 64);
    PowerSessionTimelinePoint point(std::size_t id, bool withTexts = true) const;

    std::vector<Row> rows_;
    // Distinct source kinds and labels, in the order first seen; a session
    // has a handful.
    std::vector<std::pair<std::string, std::string>> sources_;
    std::unordered_map<std::string, std::uint32_t> sourceIndex_;  // kind, '\0', label
    std::string sourceKey_;  // scratch of the lookup, kept for its capacity
};

// At most max(maxCount, 3) points in time order (the list unchanged when
// maxCount is below 1 or not exceeded; only the first point for 1).
std::vector<PowerSessionTimelinePoint> downsample(std::span<const PowerSessionTimelinePoint> points,
                                                  std::int64_t maxCount);
// One phase per segment with more than one sample or a positive duration.
std::vector<PowerSessionPhaseDigest> phaseDigests(const PowerSessionSummary& summary);

}  // namespace PowerSessionReportBuilder

}  // namespace pylonix
