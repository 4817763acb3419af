/*
 * Pure functions behind the History list. Filtering yields positions into the sessions vector
 * rather than copies, and `shownSession` and `repairedSelection` resolve a selected id against
 * those positions. The row helpers turn a session and its summary into the row's status label and
 * tone and its duration, battery and power strings.
 */
#include "UI/ViewModels/SessionHistoryModel.h"

#include <algorithm>
#include <cmath>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "UI/ViewModels/DurationText.h"
#include "UI/ViewModels/PhaseStripModel.h"
#include "Utilities/Format.h"

namespace pylonix::history {

std::vector<std::size_t> filterSessions(const std::vector<PowerSession>& sessions, const std::string& search,
                                        const TitleMatcher& contains) {
    std::vector<std::size_t> listed;
    listed.reserve(sessions.size());
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (search.empty() || contains(sessions[i].title, search)) listed.push_back(i);
    return listed;
}

std::string sessionCountText(std::size_t count, bool searching) {
    if (count == 1) return searching ? "1 match" : "1 session";
    return std::to_string(count) + (searching ? " matches" : " sessions");
}

std::optional<std::size_t> shownSession(const std::vector<PowerSession>& sessions,
                                        const std::vector<std::size_t>& listed, const std::optional<Uuid>& selected) {
    if (listed.empty()) return std::nullopt;
    if (selected) {
        const auto found = std::find_if(listed.begin(), listed.end(),
                                        [&](std::size_t i) { return sessions[i].id == *selected; });
        // The result is a position in `listed`, not in `sessions`. With `listed` = {4, 7} and the
        // id of sessions[7] selected, this gives 1, and `repairedSelection` maps it back through
        // listed[1].
        if (found != listed.end()) return static_cast<std::size_t>(found - listed.begin());
    }
    return 0;
}

std::optional<Uuid> repairedSelection(const std::vector<PowerSession>& sessions,
                                      const std::vector<std::size_t>& listed, const std::optional<Uuid>& selected) {
    const auto shown = shownSession(sessions, listed, selected);
    if (!shown) return std::nullopt;
    return sessions[listed[*shown]].id;
}

std::string primaryPowerText(const PowerSessionSummary& summary) {
    if (summary.averageWatts && std::isfinite(*summary.averageWatts)) return format("%.1fW", *summary.averageWatts);
    // Reached only when the average is absent or not finite, so a finite average wins even when
    // the note says sparse.
    if (summary.averageWattsNote == PowerSessionMetrics::sparsePowerCoverageNote) return "Sparse";
    if (summary.powerSegments.size() >= 2) return std::to_string(summary.powerSegments.size()) + " phases";
    return "--";
}

SessionRowStatus sessionRowStatus(const PowerSession& session) {
    const auto status = session.status();
    std::string text(rawValue(status));
    // Shifts the first byte by 'A' - 'a', so "completed" becomes "Completed".
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    // Only a completed session is secondary; every other status is orange.
    return {std::move(text), status == PowerSessionStatus::completed ? Tone::secondary : Tone::orange};
}

std::string signedPercentText(const std::optional<std::int64_t>& delta) {
    // The "+" flag prints a sign for zero too: 0 gives "+0%".
    return delta ? format("%+d%%", *delta) : "--";
}

SessionRowFigures sessionRowFigures(const PowerSessionSummary& summary) {
    return {formatDuration(summary.durationSeconds), signedPercentText(summary.batteryPercentDelta),
            primaryPowerText(summary)};
}

}  // namespace pylonix::history
