/*
 * Tests the pure helpers behind the History list: filtering sessions by search text through a
 * caller-supplied matcher, wording the count, repairing the selection after a filter or a
 * deletion, and formatting a row's power, duration, battery and status. Fixtures come from
 * `session`, and searches go through asciiContains, so results don't depend on a locale. Each
 * table-driven test tags its failures with the case's search text or name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "UI/ViewModels/SessionHistoryModel.h"
#include "support/RecordSetters.h"

using namespace pylonix;
using namespace pylonix::history;

namespace {

// Each fixture gets a fresh random id, so selection cases can tell sessions apart by id alone. The
// status defaults to completed and is set through setStatus.
PowerSession session(std::string title, PowerSessionStatus status = PowerSessionStatus::completed) {
    PowerSession s;
    s.id = Uuid::random();
    s.title = std::move(title);
    setStatus(s, status);
    return s;
}

// ASCII case folding is enough for these rules; the widgets pass the
// toolkit's locale-aware comparison (tested with the view).
bool asciiContains(std::string_view title, std::string_view search) {
    // Only A–Z are folded to lowercase; every other byte, including UTF-8 sequences, passes
    // through unchanged.
    const auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    // An empty search is found at position 0 of any title, so "" lists every session, as the first
    // search case expects.
    return lower(title).find(lower(search)) != std::string::npos;
}

// Maps the indices from filterSessions back to titles so expectations read as names; every index
// must be within sessions.
std::vector<std::string> titles(const std::vector<PowerSession>& sessions, const std::vector<std::size_t>& listed) {
    std::vector<std::string> out;
    for (auto i : listed) out.push_back(sessions[i].title);
    return out;
}

TEST(SessionHistory, SearchKeepsListOrderAndUsesTheTextAsTyped) {
    const std::vector<PowerSession> sessions{session("Power Session 3"), session("Idle"), session("POWERLINE"),
                                             session("Video call")};
    struct Case {
        std::string search;
        std::vector<std::string> titles;
        const char* count;
    };
    // " " matches only the titles containing a space ("Power Session 3", "Video call"), and "  "
    // matches none because no title has two spaces in a row.
    for (const auto& c : std::vector<Case>{
             {"", {"Power Session 3", "Idle", "POWERLINE", "Video call"}, "4 sessions"},
             {"power", {"Power Session 3", "POWERLINE"}, "2 matches"},
             {"idle", {"Idle"}, "1 match"},
             {"zzz", {}, "0 matches"},
             {" ", {"Power Session 3", "Video call"}, "2 matches"},  // blanks are not trimmed away
             {"  ", {}, "0 matches"},
         }) {
        const auto listed = filterSessions(sessions, c.search, asciiContains);
        EXPECT_EQ(titles(sessions, listed), c.titles) << '"' << c.search << '"';
        // The flag says whether a search is active. It switches the noun from sessions to matches,
        // and only a count of 1 is singular.
        EXPECT_EQ(sessionCountText(listed.size(), !c.search.empty()), c.count) << '"' << c.search << '"';
    }
    EXPECT_EQ(sessionCountText(0, false), "0 sessions");
    EXPECT_EQ(sessionCountText(1, false), "1 session");
}

TEST(SessionHistory, SelectionRepair) {
    const std::vector<PowerSession> sessions{session("Power Session 3"), session("Idle"), session("POWERLINE")};
    const Uuid gone = Uuid::random();
    struct Case {
        const char* name;
        std::string search;
        std::optional<Uuid> selected;
        std::optional<Uuid> repaired;
        // In the first and third cases nothing listed is selected, yet position 0 is still
        // expected, because the shown row falls back to the first listed one.
        std::optional<std::size_t> shown;  // position in the filtered list
    };
    // "power" lists indices 0 and 2. Idle (1) is hidden, so the selection moves to index 0, while
    // index 2 is kept and shown at filtered position 1.
    for (const auto& c : std::vector<Case>{
             {"nothing selected takes the first", "", std::nullopt, sessions[0].id, 0},
             {"a listed selection is kept", "", sessions[2].id, sessions[2].id, 2},
             {"a deleted session gives way to the first", "", gone, sessions[0].id, 0},
             {"a search that hides it moves to the first match", "power", sessions[1].id, sessions[0].id, 0},
             {"a search that keeps it keeps it", "power", sessions[2].id, sessions[2].id, 1},
             {"no match clears it", "zzz", sessions[1].id, std::nullopt, std::nullopt},
         }) {
        const auto listed = filterSessions(sessions, c.search, asciiContains);
        EXPECT_EQ(repairedSelection(sessions, listed, c.selected), c.repaired) << c.name;
        EXPECT_EQ(shownSession(sessions, listed, c.selected), c.shown) << c.name;
    }
    // With no sessions listed, even a once-valid id repairs to nothing.
    EXPECT_EQ(repairedSelection({}, {}, sessions[0].id), std::nullopt);

    // Clearing the search keeps what the search moved the selection to.
    auto selected = repairedSelection(sessions, filterSessions(sessions, "line", asciiContains), sessions[1].id);
    // "line" lists only POWERLINE, so the first call moves the Idle selection to sessions[2]. The
    // full list still contains it, so the second call keeps it.
    selected = repairedSelection(sessions, filterSessions(sessions, "", asciiContains), selected);
    EXPECT_EQ(selected, sessions[2].id);
}

TEST(SessionHistory, PrimaryPowerText) {
    const std::string sparse(PowerSessionMetrics::sparsePowerCoverageNote);
    struct Case {
        const char* name;
        std::optional<double> average;
        std::optional<std::string> note;
        std::size_t segments;
        const char* text;
    };
    // Priority: a finite average, shown to one decimal; then the sparse note ("Sparse"); then two
    // or more segments ("N phases"); otherwise "--". A note other than the sparse one doesn't
    // block the phase count.
    for (const auto& c : std::vector<Case>{
             {"average", 12.345, std::nullopt, 3, "12.3W"},
             {"average rounds", 7.25, sparse, 0, "7.2W"},
             {"sparse wins over phases", std::nullopt, sparse, 3, "Sparse"},
             {"other note", std::nullopt, "Mixed power sources; use powerSegments for per-source averages.", 2,
              "2 phases"},
             {"phases", std::nullopt, std::nullopt, 2, "2 phases"},
             {"one segment", std::nullopt, std::nullopt, 1, "--"},
             {"nothing", std::nullopt, std::nullopt, 0, "--"},
             {"not a number counts as absent", std::nan(""), std::nullopt, 0, "--"},
             {"infinite counts as absent", std::numeric_limits<double>::infinity(), std::nullopt, 4, "4 phases"},
         }) {
        PowerSessionSummary s;
        s.averageWatts = c.average;
        s.averageWattsNote = c.note;
        s.powerSegments.resize(c.segments);
        EXPECT_EQ(primaryPowerText(s), c.text) << c.name;
    }
}

TEST(SessionHistory, RowFiguresAndStatus) {
    PowerSessionSummary s;
    s.durationSeconds = 303;
    s.batteryPercentDelta = 0;
    s.averageWatts = 7.3;
    // 303 s reads "5m 3s". A zero or positive delta gets an explicit "+".
    EXPECT_EQ(sessionRowFigures(s), (SessionRowFigures{"5m 3s", "+0%", "7.3W"}));
    s.batteryPercentDelta = -12;
    EXPECT_EQ(sessionRowFigures(s).battery, "-12%");
    s.batteryPercentDelta = 5;
    EXPECT_EQ(sessionRowFigures(s).battery, "+5%");
    s.batteryPercentDelta.reset();
    s.durationSeconds = std::nan("");
    // A missing delta and a NaN duration each read "--", and the power figure is unaffected.
    EXPECT_EQ(sessionRowFigures(s), (SessionRowFigures{"--", "--", "7.3W"}));

    // Interrupted and active both use the orange tone; completed uses secondary.
    EXPECT_EQ(sessionRowStatus(session("a", PowerSessionStatus::interrupted)),
              (SessionRowStatus{"Interrupted", Tone::orange}));
    EXPECT_EQ(sessionRowStatus(session("a", PowerSessionStatus::completed)),
              (SessionRowStatus{"Completed", Tone::secondary}));
    EXPECT_EQ(sessionRowStatus(session("a", PowerSessionStatus::active)), (SessionRowStatus{"Active", Tone::orange}));
}

}  // namespace
