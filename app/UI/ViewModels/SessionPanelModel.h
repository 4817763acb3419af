#pragma once
// The dashboard's "Measurement Sessions" panel: its texts, the live card of
// the session being recorded, the session list's selection and the export of
// one session to a file the user chooses.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "UI/ViewModels/SessionExportOutcome.h"
#include "UI/ViewModels/Tone.h"
#include "Utilities/Uuid.h"

namespace pylonix::dashboard {

// What an absent average or energy reads: "Sparse" for sparse power
// coverage, else "--" below two phases, else "3 phases".
std::string segmentedSummaryLabel(const PowerSessionSummary& summary);
// The title as a file name: letters, marks and digits of every script, "-",
// "_" and spaces kept, anything else "-", trimmed; "Pylonix Session" when
// nothing is left.
std::string safeFilename(std::string_view title);
// "View History", or "View History (12)" after a reload that found 12.
std::string historyButtonTitle(std::size_t sessionCount);

struct SessionFigure {
    std::string label;
    std::string value;
    bool operator==(const SessionFigure&) const = default;
};

struct LiveCardModel {
    std::string title;
    std::string status = "Recording";
    Tone dot = Tone::red;
    std::array<SessionFigure, 6> figures;  // Duration, Average, Energy, Battery, Down, Up
    std::vector<PowerSessionPhaseDigest> phases;  // for the phase strip; empty below two phases
};
LiveCardModel liveCard(const PowerSession& session, const PowerSessionSummary& summary);

struct SessionPanelModel {
    std::string startStopTitle;  // "Start" / "Stop"
    std::string historyButtonTitle;
    std::optional<LiveCardModel> card;  // while a session records
    std::string idleCaption;            // shown without a card
    std::string footnote;
    std::optional<std::string> error;   // the recorder's, in orange
};
// `recordedElsewhere`: the active session another process records, shown
// (with Start offered) while this app records none.
SessionPanelModel sessionPanel(const std::optional<PowerSession>& active, const PowerSessionSummary& summary,
                               const std::optional<std::string>& lastError, std::size_t listedSessions,
                               const std::optional<SessionRecordedElsewhereState>& recordedElsewhere = std::nullopt);

// The selection after a reload: kept while its session is listed, else the
// newest session's, else none.
std::optional<Uuid> repairedSelection(const std::vector<PowerSession>& sessions, const std::optional<Uuid>& selected);

// Asks for a file, proposing `proposedName`; none when the user cancels.
using SessionFileChooser = std::function<std::optional<std::filesystem::path>(const std::string& proposedName)>;
// Writes the session's JSON-lines export to the file; throws on failure.
using SessionFileWriter = std::function<PowerSessionExportCounts(const PowerSession&, const std::filesystem::path&)>;
// Chooses the file, writes it and says what came of it.
SessionExportOutcome exportSession(const PowerSession& session, const SessionFileChooser& choose,
                                   const SessionFileWriter& write);
// The two halves of exportSession, for a write that runs on another thread
// than the question: the file (none when the user cancels), then the write.
std::optional<std::filesystem::path> chooseExportFile(const PowerSession& session, const SessionFileChooser& choose);
SessionExportOutcome writeExport(const PowerSession& session, const std::filesystem::path& path,
                                 const SessionFileWriter& write);

}  // namespace pylonix::dashboard
