/*
 * Builds the dropdown's control texts: the refresh-interval label, the poll-load warning, the
 * recording block's button, title, figures and error, and the copy button's icon and tooltip. Each
 * function maps its inputs straight to a value with no shared state, and the interval label reuses
 * the normalisation from DropdownBasics, so it always names an interval the engine would actually
 * use.
 */
#include "UI/ViewModels/DropdownControls.h"

#include <algorithm>
#include <cmath>

#include "UI/ViewModels/DropdownBasics.h"
#include "UI/ViewModels/DurationText.h"
#include "Utilities/Format.h"

namespace pylonix::Dropdown {

std::string formatRefreshInterval(double seconds) {
    const double n = normaliseRefreshInterval(seconds);
    if (n == 1) return "1s";
    // Whole values print without decimals, so 2 gives "2s"; the rest keep one decimal, so 2.5
    // gives "2.5s".
    if (n == std::floor(n)) return std::to_string(static_cast<int>(n)) + "s";
    return format("%.1fs", n);
}

std::optional<std::string> pollUtilizationWarning(std::optional<double> fraction) {
    // Nothing is shown at or below 30 %, and a NaN fraction also fails the > test. The fraction is
    // capped at 9.99 before scaling, so 0.456 shows "46%" and 12 shows "999%".
    if (!fraction || !(*fraction > 0.3)) return std::nullopt;
    const long percent = std::lround(std::min(*fraction, 9.99) * 100);
    return "Sampling at ~" + std::to_string(percent) +
           "% of interval \u2014 consider a longer interval or low-impact mode.";
}

namespace {

// Keeps the text up to, but not including, the second newline; text with one newline or none is
// returned whole.
std::string firstTwoLines(const std::string& text) {
    const auto first = text.find('\n');
    if (first == std::string::npos) return text;
    const auto second = text.find('\n', first + 1);
    return second == std::string::npos ? text : text.substr(0, second);
}

}  // namespace

SessionBlockModel sessionBlock(const SessionQuickState& state) {
    SessionBlockModel block;
    block.recording = state.activeTitle.has_value();
    // A session that another process records shows its sample count and source, and offers Start
    // rather than Stop.
    if (block.recording && state.recordedElsewhereBy) {
        block.buttonTitle = "Start";
        block.buttonIcon = "play.fill";
        block.title = *state.activeTitle;
        block.figures = {formatDuration(state.durationSeconds), std::to_string(state.sampleCount) + " samples",
                         "recording elsewhere (" + *state.recordedElsewhereBy + ")"};
    } else if (block.recording) {
        block.buttonTitle = "Stop";
        block.buttonIcon = "stop.fill";
        block.title = *state.activeTitle;
        block.figures.push_back(formatDuration(state.durationSeconds));
        // With two or more power segments, the figures show "segmented" in place of average watts
        // and watt-hours.
        if (state.powerSegmentCount >= 2) {
            block.figures.emplace_back("segmented");
        } else {
            block.figures.push_back(state.averageWatts ? finiteFigure("%.1f", *state.averageWatts) + "W avg"
                                                       : std::string("avg --"));
            block.figures.push_back(state.totalWattHours ? finiteFigure("%.3f", *state.totalWattHours) + "Wh"
                                                         : std::string("Wh --"));
        }
    } else {
        block.buttonTitle = "Start";
        block.buttonIcon = "play.fill";
        block.hint = "Quick-start a named benchmark from the dashboard, or start now with an automatic title.";
    }
    // Set in every branch, including idle, so a failure stays visible after recording ends.
    if (state.lastError) block.error = firstTwoLines(*state.lastError);
    return block;
}

CopyButtonModel copyButton(bool lastCopyFailed) {
    if (lastCopyFailed) {
        return {"exclamationmark.triangle.fill", Tone::orange, "Copy JSON Report failed: the report could not be produced"};
    }
    return {"doc.on.doc", Tone::secondary, "Copy JSON Report"};
}

}  // namespace pylonix::Dropdown
