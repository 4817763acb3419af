/*
 * Builds the Measurement Sessions panel from the recorder's state and a summary, and exports one
 * session to a chosen file. `liveCard` fills six labelled figures, using `segmentedSummaryLabel`
 * when a watts figure is missing. `sessionPanel` picks the active session's card, a placeholder
 * card for a session another process records, or no card. Export is split into choosing a path and
 * writing it, and `exportSession` chains the two. A cancelled or empty choice gives the default
 * cancelled outcome, and a thrown error becomes a failed outcome carrying its text.
 */
#include "UI/ViewModels/SessionPanelModel.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "UI/ViewModels/DurationText.h"
#include "Utilities/ByteFormatting.h"
#include "Utilities/ExceptionText.h"
#include "Utilities/Format.h"

namespace pylonix::dashboard {

std::string segmentedSummaryLabel(const PowerSessionSummary& summary) {
    const auto sparse = PowerSessionMetrics::sparsePowerCoverageNote;
    // The sparse note is checked before the phase count, so a sparse session with three segments
    // still reads "Sparse".
    if (summary.totalWattHoursNote == sparse || summary.averageWattsNote == sparse) return "Sparse";
    if (summary.powerSegments.size() < 2) return "--";
    return std::to_string(summary.powerSegments.size()) + " phases";
}

std::string safeFilename(std::string_view title) {
    // ICU general-category masks for letters, marks and numbers of any script.
    constexpr auto allowedCategories = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    std::string mapped;
    mapped.reserve(title.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
    // Capped because `U8_NEXT` indexes with int32_t; bytes past INT32_MAX are not visited.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(title.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);  // a broken sequence gives c < 0
        // An accepted code point is copied as its own bytes (start to i), so a multi-byte letter
        // stays whole. Each rejected code point or broken sequence becomes one "-": "a/b" gives
        // "a-b".
        const bool allowed = c == '-' || c == '_' || c == ' ' || (c >= 0 && (U_GET_GC_MASK(c) & allowedCategories));
        if (allowed)
            mapped.append(title.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else
            mapped += '-';
    }
    // Only the space survives the mapping among white space.
    const auto first = mapped.find_first_not_of(' ');
    // An empty title, or one that maps to spaces only, falls back to the default name.
    if (first == std::string::npos) return "Pylonix Session";
    // Trims spaces at both ends: "  Run 1 " gives "Run 1".
    return mapped.substr(first, mapped.find_last_not_of(' ') - first + 1);
}

std::string historyButtonTitle(std::size_t sessionCount) {
    if (sessionCount == 0) return "View History";
    return "View History (" + std::to_string(sessionCount) + ")";
}

namespace {

// A figure that is absent or not finite reads as the summary's label.
std::string wattsFigure(const std::optional<double>& value, const char* pattern, const PowerSessionSummary& summary) {
    if (value && std::isfinite(*value)) return format(pattern, *value);
    return segmentedSummaryLabel(summary);
}

}  // namespace

LiveCardModel liveCard(const PowerSession& session, const PowerSessionSummary& summary) {
    LiveCardModel card;
    card.title = session.title;
    // The order matters: `sessionPanel` blanks every figure after the first, Duration.
    card.figures = {{
        {"Duration", formatDuration(summary.durationSeconds)},
        {"Average", wattsFigure(summary.averageWatts, "%.1fW", summary)},
        {"Energy", wattsFigure(summary.totalWattHours, "%.3fWh", summary)},
        {"Battery",
         summary.batteryPercentDelta ? std::to_string(*summary.batteryPercentDelta) + "%" : std::string("--")},
        {"Down", formatBytes(summary.totalBytesIn, ByteFormatStyle::binary)},
        {"Up", formatBytes(summary.totalBytesOut, ByteFormatStyle::binary)},
    }};
    // Left empty below two segments, matching the phase strip's need.
    if (summary.powerSegments.size() >= 2) card.phases = PowerSessionReportBuilder::phaseDigests(summary);
    return card;
}

SessionPanelModel sessionPanel(const std::optional<PowerSession>& active, const PowerSessionSummary& summary,
                               const std::optional<std::string>& lastError, std::size_t listedSessions,
                               const std::optional<SessionRecordedElsewhereState>& recordedElsewhere) {
    SessionPanelModel model;
    model.startStopTitle = active ? "Stop" : "Start";
    model.historyButtonTitle = historyButtonTitle(listedSessions);
    if (active) {
        // An active session here wins over one recorded elsewhere.
        model.card = liveCard(*active, summary);
    } else if (recordedElsewhere) {
        // Followed, not recorded here: its figures stay with its recorder,
        // and only its time is known here; the others are not readings.
        PowerSessionSummary progress = PowerSessionSummary::empty();
        progress.durationSeconds = recordedElsewhere->elapsedSeconds;
        model.card = liveCard(recordedElsewhere->session, progress);
        // Starts after Duration, so only the elapsed time keeps a value.
        for (auto figure = model.card->figures.begin() + 1; figure != model.card->figures.end(); ++figure)
            figure->value = "--";
        // For example, "Recording elsewhere (cli), 40 samples". The dot turns orange instead of
        // the default red.
        model.card->status = "Recording elsewhere (" +
                             std::string(recordedElsewhere->session.source() == PowerSessionSource::cli ? "cli" : "app") +
                             "), " + std::to_string(recordedElsewhere->sampleCount) + " samples";
        model.card->dot = Tone::orange;
    }
    model.idleCaption =
        "Start a benchmark here or quick-start one from the tray. Empty names become timestamped session titles.";
    model.footnote =
        "Total discharge/charge watts are measured from the battery controller when available. Component and process "
        "attribution is derived or estimated.";
    // Passed through whichever card, if any, is shown.
    model.error = lastError;
    return model;
}

std::optional<Uuid> repairedSelection(const std::vector<PowerSession>& sessions, const std::optional<Uuid>& selected) {
    // Looks through all sessions, with no search applied. The fallback is the front session.
    if (selected && std::any_of(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == *selected; }))
        return selected;
    if (sessions.empty()) return std::nullopt;
    return sessions.front().id;
}

SessionExportOutcome exportSession(const PowerSession& session, const SessionFileChooser& choose,
                                   const SessionFileWriter& write) {
    const auto path = chooseExportFile(session, choose);
    // `{}` is the default outcome, Kind::cancelled with no path or message.
    if (!path) return {};
    return writeExport(session, *path, write);
}

std::optional<std::filesystem::path> chooseExportFile(const PowerSession& session, const SessionFileChooser& choose) {
    auto path = choose(safeFilename(session.title) + ".jsonl");
    // An empty path is treated the same as a cancel.
    if (!path || path->empty()) return std::nullopt;
    return path;
}

SessionExportOutcome writeExport(const PowerSession& session, const std::filesystem::path& path,
                                 const SessionFileWriter& write) {
    try {
        const auto counts = write(session, path);
        std::string message = "Session exported to " + path.string();
        // The skipped count is mentioned only when it is positive.
        if (counts.skippedSamples > 0)
            message += " (" + std::to_string(counts.skippedSamples) + " unreadable samples left out)";
        return {SessionExportOutcome::Kind::written, path, std::move(message)};
    } catch (...) {
        return {SessionExportOutcome::Kind::failed, {},
                "Session export failed: " + exceptionText(std::current_exception())};
    }
}

}  // namespace pylonix::dashboard
