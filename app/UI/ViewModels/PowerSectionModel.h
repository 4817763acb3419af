#pragma once
// The dashboard's "Power" group: the headline reading and where it comes
// from, the component bars, and the total-power history.
#include <optional>
#include <string>
#include <vector>
#include "Models/ProTelemetrySnapshot.h"
#include "Models/SystemPowerState.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::dashboard {

// A helper snapshot stands in for the headline only while this fresh.
inline constexpr double proTelemetryHeadlineMaxAge = 15.0;  // seconds

// The headline reading in the form the section shows and compares.
struct DisplayPowerReading {
    double watts = 0;
    std::string kind;  // a PowerReadingKind raw text, or "proTelemetrySiliconPower"
    std::string label;
    std::string summary;
    std::string barLabel;  // "Silicon" or "Battery"
    bool isChargeInput = false;
    bool operator==(const DisplayPowerReading&) const = default;
};

DisplayPowerReading displayReading(const PowerReading& reading);

// What the section is drawn from; `now` is injected so the freshness rule
// can be tested.
struct PowerInputs {
    const SystemPowerState& state;
    const std::vector<SystemPowerState>& history;
    const std::optional<ProTelemetrySnapshot>& proTelemetry;
    Date now;
};

std::optional<DisplayPowerReading> currentPowerReading(const PowerInputs& in);

struct PowerSourceText {
    std::string title;
    std::string summary;
    bool operator==(const PowerSourceText&) const = default;
};
PowerSourceText powerSourceText(const PowerInputs& in);

// The primary readings of the history, oldest first; samples without one
// are skipped.
std::vector<double> totalPowerHistory(const std::vector<SystemPowerState>& history);

// At least 1.0 W. Helper figures count only when the helper bars are the
// ones drawn, so a stale snapshot cannot shrink the silicon bars.
double maxComponentWatts(const PowerInputs& in);

// Headline figure: more charge input is better, more draw is worse.
Tone colorForWatts(double watts, bool charging);
// CPU, GPU, ANE, DRAM, Other and helper bars.
Tone componentTone(double watts);

struct PowerBar {
    std::string label;
    double fraction = 0;  // of the bar's width, 0...1
    Tone tone = Tone::green;
    std::string valueText;  // "2.5W"
    bool operator==(const PowerBar&) const = default;
};
PowerBar powerBar(std::string label, double watts, double maxWatts, Tone tone);

enum class PowerBreakdown { components, proTelemetry, attributionUnavailable, none };

struct PowerSectionModel {
    // Headline: with a reading, its label, summary, figure and bar; without
    // one, the source title and summary alone.
    std::string title;
    std::string summary;
    std::optional<std::string> valueText;
    Tone valueTone = Tone::green;
    std::optional<PowerBar> headlineBar;

    PowerBreakdown breakdown = PowerBreakdown::none;
    std::vector<PowerBar> bars;  // components or helper bars
    std::string attributionNote;  // with attributionUnavailable: why there are no bars

    std::vector<double> history;  // sparkline values; hidden when empty
};

PowerSectionModel powerSectionModel(const PowerInputs& in);

}  // namespace pylonix::dashboard
