#pragma once
// The History tab's list: which stored sessions a search shows, the count
// line, which session is selected, and the figures of one list row.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "UI/ViewModels/Tone.h"
#include "Utilities/Uuid.h"

namespace pylonix::history {

// Whether a title contains the search text, ignoring case under the user's
// locale (the widgets supply the toolkit's comparison).
using TitleMatcher = std::function<bool(std::string_view title, std::string_view search)>;

// Positions in `sessions` of the sessions the search shows, in list order:
// all of them for an empty search; the text is used as typed (not trimmed).
std::vector<std::size_t> filterSessions(const std::vector<PowerSession>& sessions, const std::string& search,
                                        const TitleMatcher& contains);

// "1 session", "3 sessions"; while searching "1 match", "0 matches".
std::string sessionCountText(std::size_t count, bool searching);

// The session the report shows: the selected one when it is listed, else
// the first listed, else none. A position in `listed`.
std::optional<std::size_t> shownSession(const std::vector<PowerSession>& sessions,
                                        const std::vector<std::size_t>& listed, const std::optional<Uuid>& selected);

// The selection after the list or the search changed: kept while it names a
// listed session, else the first listed one, else none.
std::optional<Uuid> repairedSelection(const std::vector<PowerSession>& sessions,
                                      const std::vector<std::size_t>& listed, const std::optional<Uuid>& selected);

// "7.3W", else "Sparse" for sparse samples, else "3 phases", else "--".
std::string primaryPowerText(const PowerSessionSummary& summary);

struct SessionRowStatus {
    std::string text;  // "Active", "Completed", "Interrupted"
    Tone tone = Tone::secondary;
    bool operator==(const SessionRowStatus&) const = default;
};
SessionRowStatus sessionRowStatus(const PowerSession& session);

// The three small figures of a row.
struct SessionRowFigures {
    std::string duration;
    std::string battery;  // "+5%", "--"
    std::string power;
    bool operator==(const SessionRowFigures&) const = default;
};
SessionRowFigures sessionRowFigures(const PowerSessionSummary& summary);

// "+5%", "+0%", "-12%"; "--" when absent.
std::string signedPercentText(const std::optional<std::int64_t>& delta);

}  // namespace pylonix::history
