// The sessions panel: its formatters, the live card's six figures, the
// selection kept across reloads and the export's three outcomes.
#include <cmath>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "UI/ViewModels/SessionPanelModel.h"
#include "Utilities/ByteFormatting.h"

using namespace pylonix;
using namespace pylonix::dashboard;

namespace pylonix::dashboard {
// A figure as it reads, in a failure's message.
void PrintTo(const SessionFigure& figure, std::ostream* out) {
    *out << figure.label << " " << figure.value;
}
}  // namespace pylonix::dashboard

namespace {

// NaN stands for a figure that is present but not finite; the card test below expects it to read
// exactly like an absent one.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Each session gets a fresh random id, so two built here are always distinct for the selection and
// export checks; only the title is set.
PowerSession session(const char* title) {
    PowerSession s;
    s.id = Uuid::random();
    s.title = title;
    return s;
}

// The label is set equal to the kind. In these tests only the number of segments and their count
// in the phase strip are looked at.
PowerSessionPowerSegment segment(std::int64_t index, const char* kind, double seconds) {
    PowerSessionPowerSegment s;
    s.index = index;
    s.sourceKind = kind;
    s.sourceLabel = kind;
    s.durationSeconds = seconds;
    return s;
}

// Traced: an empty summary and a single segment both give "--", and three segments give "3
// phases". A sparse-coverage note on either the average watts or the total watt-hours overrides
// the count with "Sparse". The history button appends a count in parentheses only when it is
// nonzero.
TEST(SessionPanelFormat, SegmentedLabelAndHistoryButton) {
    PowerSessionSummary summary;
    EXPECT_EQ(segmentedSummaryLabel(summary), "--");
    summary.powerSegments = {segment(0, "batteryDischarge", 60)};
    EXPECT_EQ(segmentedSummaryLabel(summary), "--");  // one phase is never "1 phases"
    summary.powerSegments.push_back(segment(1, "batteryChargeInput", 60));
    summary.powerSegments.push_back(segment(2, "batteryDischarge", 60));
    EXPECT_EQ(segmentedSummaryLabel(summary), "3 phases");
    summary.averageWattsNote = std::string(PowerSessionMetrics::sparsePowerCoverageNote);
    EXPECT_EQ(segmentedSummaryLabel(summary), "Sparse");
    summary.averageWattsNote.reset();
    summary.totalWattHoursNote = std::string(PowerSessionMetrics::sparsePowerCoverageNote);
    EXPECT_EQ(segmentedSummaryLabel(summary), "Sparse");

    EXPECT_EQ(historyButtonTitle(0), "View History");
    EXPECT_EQ(historyButtonTitle(12), "View History (12)");
}

// Each row carries its reason, streamed into the failure message, so a failing row names its rule.
// Punctuation, path separators, dots and other white space each become one hyphen. Outer spaces
// are trimmed, and an empty or blank title falls back to the default name. Letters, digits and
// combining marks in any script survive. An emoji or a broken byte becomes a single hyphen.
TEST(SessionPanelFormat, SafeFilenames) {
    const struct {
        const char* title;
        const char* expected;
        const char* why;
    } cases[] = {
        {"Idle / Battery: 50%", "Idle - Battery- 50-", "ASCII punctuation"},
        {"???", "---", "only punctuation"},
        {"   ", "Pylonix Session", "blanks only"},
        {"", "Pylonix Session", "empty"},
        {"  Bench run  ", "Bench run", "outer blanks trimmed"},
        {"a/b\\c..", "a-b-c--", "no path separators or dots survive"},
        {"\tTab\n", "-Tab-", "other white space becomes a hyphen first"},
        {"under_score-dash", "under_score-dash", "hyphen and underscore kept"},
        {"Caf\u00e9 Cr\u00e8me", "Caf\u00e9 Cr\u00e8me", "precomposed accents"},
        {"Cafe\u0301", "Cafe\u0301", "a combining mark"},
        {"\u96fb\u6c60\u30c6\u30b9\u30c8", "\u96fb\u6c60\u30c6\u30b9\u30c8", "CJK and kana"},
        {"\u0627\u062e\u062a\u0628\u0627\u0631 \u0661\u0662", "\u0627\u062e\u062a\u0628\u0627\u0631 \u0661\u0662",
         "Arabic letters and digits"},
        {"\U0001D400 bold", "\U0001D400 bold", "a letter outside the basic plane"},
        {"\U0001F600 run", "- run", "an emoji outside the basic plane: one hyphen"},
        {"bad\xff byte", "bad- byte", "a broken UTF-8 sequence"},
    };
    // Because tab and newline are turned into hyphens before trimming, they are kept at the ends
    // as "-Tab-" rather than trimmed away.
    for (const auto& c : cases) EXPECT_EQ(safeFilename(c.title), c.expected) << c.why;
}

// Traced: 125 s reads "2m 5s", and 12.345 W rounds to one decimal as "12.3W". 0.4286 Wh rounds to
// three decimals as "0.429Wh". A negative battery delta keeps its sign.
TEST(SessionPanelCard, SixFigures) {
    PowerSessionSummary summary;
    summary.durationSeconds = 125;
    summary.averageWatts = 12.345;
    summary.totalWattHours = 0.4286;
    summary.batteryPercentDelta = -7;
    summary.totalBytesIn = 1536;
    summary.totalBytesOut = 0;
    summary.powerSegments = {segment(0, "batteryDischarge", 125)};
    auto card = liveCard(session("Render"), summary);
    EXPECT_EQ(card.title, "Render");
    EXPECT_EQ(card.status, "Recording");
    EXPECT_EQ(card.dot, Tone::red);
    // The figure order is fixed: Duration, Average, Energy, Battery, Down, Up. Later checks index
    // by position (1 average, 2 energy, 3 battery). The byte figures are built with formatBytes,
    // so this test follows that formatter rather than fixing its text.
    const std::array<SessionFigure, 6> expected{{{"Duration", "2m 5s"},
                                                 {"Average", "12.3W"},
                                                 {"Energy", "0.429Wh"},
                                                 {"Battery", "-7%"},
                                                 {"Down", formatBytes(1536, ByteFormatStyle::binary)},
                                                 {"Up", formatBytes(0, ByteFormatStyle::binary)}}};
    EXPECT_EQ(card.figures, expected);
    EXPECT_TRUE(card.phases.empty());  // one phase: no strip

    summary.batteryPercentDelta = 3;
    // A positive delta shows no plus sign, and an absent delta reads "--".
    EXPECT_EQ(liveCard(session("x"), summary).figures[3].value, "3%");
    summary.batteryPercentDelta.reset();
    EXPECT_EQ(liveCard(session("x"), summary).figures[3].value, "--");

    // Absent (or not finite) figures read as the summary's label.
    summary.averageWatts = nan;
    summary.totalWattHours.reset();
    card = liveCard(session("x"), summary);
    EXPECT_EQ(card.figures[1].value, "--");
    EXPECT_EQ(card.figures[2].value, "--");
    // With a second segment, the missing average reads "2 phases" from the segmented label instead
    // of "--", and the card gains a phase strip with one entry per segment.
    summary.powerSegments.push_back(segment(1, "batteryChargeInput", 30));
    card = liveCard(session("x"), summary);
    EXPECT_EQ(card.figures[1].value, "2 phases");
    EXPECT_EQ(card.phases.size(), 2u);
    // The sparse note on the average alone also turns the energy figure into "Sparse", because the
    // label is derived from the whole summary.
    summary.averageWattsNote = std::string(PowerSessionMetrics::sparsePowerCoverageNote);
    EXPECT_EQ(liveCard(session("x"), summary).figures[2].value, "Sparse");
}

TEST(SessionPanelCard, PanelFollowsTheRecorder) {
    // With no recording session the panel offers Start and has no card. A history count of 0 gives
    // the bare button title.
    const auto idle = sessionPanel(std::nullopt, PowerSessionSummary::empty(), std::nullopt, 0);
    EXPECT_EQ(idle.startStopTitle, "Start");
    EXPECT_FALSE(idle.card);
    EXPECT_FALSE(idle.error);
    EXPECT_EQ(idle.historyButtonTitle, "View History");

    // A recording session switches the button to Stop, builds a card even from an empty summary,
    // and passes the store error text through unchanged.
    const auto recording = sessionPanel(session("Bench"), PowerSessionSummary::empty(), "disk I/O error", 4);
    EXPECT_EQ(recording.startStopTitle, "Stop");
    ASSERT_TRUE(recording.card);
    EXPECT_EQ(recording.card->title, "Bench");
    EXPECT_EQ(recording.error, "disk I/O error");
    EXPECT_EQ(recording.historyButtonTitle, "View History (4)");
}

// A session another process records is followed by its time and sample
// count alone: every other figure reads "--", never the zeros of an empty
// summary, and Start is offered.
TEST(SessionPanelCard, ARecordingElsewhereShowsOnlyWhatItFollows) {
    // Traced: the 65.4 handed in reads as "1m 5s" with the fraction dropped, and 12 appears as the
    // sample count. The raw source value goes into the status. An orange dot sets this card apart
    // from the red of a local recording.
    auto recording = session("cli del");
    recording.sourceRaw = "cli";
    const SessionRecordedElsewhereState elsewhere{recording, 12, 65.4};
    const auto panel = sessionPanel(std::nullopt, PowerSessionSummary::empty(), std::nullopt, 1, elsewhere);
    EXPECT_EQ(panel.startStopTitle, "Start");
    ASSERT_TRUE(panel.card);
    EXPECT_EQ(panel.card->title, "cli del");
    EXPECT_EQ(panel.card->status, "Recording elsewhere (cli), 12 samples");
    EXPECT_EQ(panel.card->dot, Tone::orange);
    const std::array<SessionFigure, 6> expected{{{"Duration", "1m 5s"},
                                                 {"Average", "--"},
                                                 {"Energy", "--"},
                                                 {"Battery", "--"},
                                                 {"Down", "--"},
                                                 {"Up", "--"}}};
    EXPECT_EQ(panel.card->figures, expected);
    EXPECT_TRUE(panel.card->phases.empty());
}

// The rule: a listed id is kept; any other id or none falls back to the list's first entry, here
// the newest; only an empty list gives nullopt.
TEST(SessionPanelList, SelectionRepair) {
    const auto newest = session("newest"), older = session("older");
    const std::vector<PowerSession> listed{newest, older};
    EXPECT_EQ(repairedSelection(listed, older.id), older.id);             // kept
    EXPECT_EQ(repairedSelection(listed, Uuid::random()), newest.id);      // deleted elsewhere: the newest
    EXPECT_EQ(repairedSelection(listed, std::nullopt), newest.id);        // none yet
    EXPECT_EQ(repairedSelection({}, older.id), std::nullopt);             // empty store
}

TEST(SessionPanelExport, CancelledWrittenAndFailed) {
    const auto idle = session("Idle / Battery: 50%");
    std::vector<std::string> proposed;
    int writes = 0;
    // choose(answer) builds a chooser that records the proposed file name and returns the given
    // path. A nullopt answer means no path was chosen.
    auto choose = [&](std::optional<std::filesystem::path> answer) {
        return [&, answer](const std::string& name) {
            proposed.push_back(name);
            return answer;
        };
    };
    // writer(counts) checks that it was handed the exported session, counts the call and returns
    // the given counts. Their second field is the number of unreadable samples.
    auto writer = [&](PowerSessionExportCounts counts) {
        return [&, counts](const PowerSession& s, const std::filesystem::path&) {
            EXPECT_EQ(s.id, idle.id);
            ++writes;
            return counts;
        };
    };

    // A cancelled choice never calls the writer. The proposed name is the safe filename of the
    // title plus ".jsonl".
    auto outcome = exportSession(idle, choose(std::nullopt), writer({}));
    EXPECT_EQ(outcome.kind, SessionExportOutcome::Kind::cancelled);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(proposed, std::vector<std::string>{"Idle - Battery- 50-.jsonl"});

    outcome = exportSession(idle, choose("/tmp/out.jsonl"), writer({10, 0}));
    EXPECT_EQ(outcome.kind, SessionExportOutcome::Kind::written);
    EXPECT_EQ(outcome.path, "/tmp/out.jsonl");
    EXPECT_EQ(outcome.message, "Session exported to /tmp/out.jsonl");
    // A nonzero second count appends the note about unreadable samples left out.
    outcome = exportSession(idle, choose("/tmp/out.jsonl"), writer({8, 2}));
    EXPECT_EQ(outcome.message, "Session exported to /tmp/out.jsonl (2 unreadable samples left out)");

    // A PowerSessionStoreError thrown by the writer becomes a failed outcome whose message carries
    // the error text. The return after the throw only gives the lambda its return type.
    outcome = exportSession(idle, choose("/full/out.jsonl"), [](const PowerSession&, const std::filesystem::path&) {
        throw PowerSessionStoreError("No space left on device");
        return PowerSessionExportCounts{};
    });
    EXPECT_EQ(outcome.kind, SessionExportOutcome::Kind::failed);
    EXPECT_EQ(outcome.message, "Session export failed: No space left on device");
}

}  // namespace
