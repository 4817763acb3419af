#pragma once
// The dropdown's sampling controls, recording quick controls and the state
// of its report-copy button.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UI/ViewModels/Tone.h"

namespace pylonix::Dropdown {

// "1s", "2s", "0.5s", "2.5s" of the normalised interval.
std::string formatRefreshInterval(double seconds);
// The orange warning shown while a poll takes over 30 % of the interval.
std::optional<std::string> pollUtilizationWarning(std::optional<double> fraction);

// What the recorder publishes, as the session block reads it.
struct SessionQuickState {
    std::optional<std::string> activeTitle;  // absent while idle
    double durationSeconds = 0;
    std::optional<double> averageWatts;
    std::optional<double> totalWattHours;
    std::size_t powerSegmentCount = 0;
    std::optional<std::string> lastError;
    // Set while another process records the session shown (its source, raw):
    // this app only follows it and offers Start, never Stop.
    std::optional<std::string> recordedElsewhereBy{};
    std::int64_t sampleCount = 0;  // of a session recorded elsewhere
};

struct SessionBlockModel {
    bool recording = false;   // a session is shown (this app's, or one recorded elsewhere)
    std::string buttonTitle;  // "Start" / "Stop"
    std::string buttonIcon;
    std::string title;                 // recording only
    std::vector<std::string> figures;  // recording only: elapsed, then "segmented" or average and energy
    std::string hint;                  // idle only
    std::optional<std::string> error;  // at most its first two lines
};
SessionBlockModel sessionBlock(const SessionQuickState& state);

struct CopyButtonModel {
    std::string icon;
    Tone tone = Tone::secondary;
    std::string tooltip;
};
// The report-copy button, marked while the last copy failed.
CopyButtonModel copyButton(bool lastCopyFailed);

}  // namespace pylonix::Dropdown
