#pragma once
// The texts and colours of the session report's cards: thermal summary,
// sampling confidence and analysis flags. Every figure comes ready from the
// session's analysis; these only format it. (The story and channel-notes
// cards show their records' texts as they are.)
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Sessions/Records/PowerSessionAnalysisRecords.h"
#include "Sessions/Analysis/PowerSessionThermalDigest.h"
#include "UI/ViewModels/Tone.h"
#include "Utilities/Date.h"

namespace pylonix::history {

// Whole minutes, truncated and at least 1: "1 min" for 30 s, "2 min" for
// 150 s; "-- min" for a value that is not finite.
std::string formatSecondsAsMinutes(double seconds);

struct ThermalSummaryModel {
    std::string peakTempText;  // "Peak 95°C", "Peak 203°F", "Thermal: --"
    std::string verdictText;   // empty without a thermal reading
    Tone verdictTone = Tone::green;
    std::optional<std::string> timeAboveText;  // only when some time was spent above 70 °C
    std::string pressureNote;
    Tone pressureTone = Tone::secondary;
};
ThermalSummaryModel thermalSummaryModel(const PowerSessionThermalDigest& digest, bool useFahrenheit);

struct MiniFigure {
    std::string value;
    std::string label;
    bool operator==(const MiniFigure&) const = default;
};

struct DenseWindowRow {
    std::int64_t index = 0;
    std::string timeText;  // "14:05-14:20"
    std::string samplesText;
    std::string confidence;
    Tone confidenceTone = Tone::green;
    bool operator==(const DenseWindowRow&) const = default;
};

struct SamplingConfidenceModel {
    std::string badgeText;  // "Dense" or the flags
    Tone badgeTone = Tone::green;
    std::vector<MiniFigure> figures;  // wall clock, active sampled, samples, median gap
    std::optional<std::string> gapsText;
    std::vector<DenseWindowRow> windows;  // the first three
};
// `timeOfDay` writes a date as the user's hours and minutes.
using TimeOfDay = std::function<std::string(Date)>;
SamplingConfidenceModel samplingConfidenceModel(const PowerSessionSamplingConfidence& confidence,
                                                const TimeOfDay& timeOfDay);

struct CheckRow {
    std::string code;
    std::string message;
    std::string detail;  // "warning · 12 samples"
    bool operator==(const CheckRow&) const = default;
};

struct AnalysisFlagsModel {
    struct Overhead {
        std::string figure;  // "12%" or "--"
        std::string processNames;
        bool operator==(const Overhead&) const = default;
    };
    std::optional<Overhead> overhead;  // only when observed
    std::vector<CheckRow> checks;

    // Nothing but the title would show: the report leaves the card out.
    bool isEmpty() const { return !overhead && checks.empty(); }
};
AnalysisFlagsModel analysisFlagsModel(const std::vector<PowerSessionTelemetryConsistencyCheck>& checks,
                                      const PowerSessionMeasurementOverhead& overhead);

}  // namespace pylonix::history
