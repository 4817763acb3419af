#pragma once
// The cards the session report stacks between its header and its figures:
// the session's story, its thermal summary, how densely it was sampled, the
// analysis flags and the caveats of each telemetry channel. Each set() shows
// a new record in place and does nothing when it is unchanged.
#include <optional>
#include <vector>

#include "Sessions/Records/PowerSessionAnalysisRecords.h"
#include "Sessions/Analysis/PowerSessionStory.h"
#include "Sessions/Analysis/PowerSessionThermalDigest.h"
#include "UI/Sessions/ReportTiles.h"

namespace pylonix::history {

// A column whose rows are rebuilt when its record changes.
class RowList;

class SessionStoryCard final : public ReportCard {
public:
    explicit SessionStoryCard(const PowerSessionStory& story, QWidget* parent = nullptr);
    void set(const PowerSessionStory& story);

private:
    std::optional<PowerSessionStory> story_;
    QLabel* headline_;
    RowList* episodes_;
};

class ThermalSummaryCard final : public ReportCard {
public:
    ThermalSummaryCard(const PowerSessionThermalDigest& digest, bool useFahrenheit, QWidget* parent = nullptr);
    void set(const PowerSessionThermalDigest& digest, bool useFahrenheit);

private:
    QLabel* peak_;
    QLabel* verdict_;
    QLabel* timeAbove_;
    QLabel* pressure_;
};

class SamplingConfidenceCard final : public ReportCard {
public:
    explicit SamplingConfidenceCard(const PowerSessionSamplingConfidence& confidence, QWidget* parent = nullptr);
    void set(const PowerSessionSamplingConfidence& confidence);

private:
    std::optional<PowerSessionSamplingConfidence> confidence_;
    QLabel* badge_;
    std::vector<MiniValue*> figures_;
    QLabel* gaps_;
    RowList* windows_;
};

class AnalysisFlagsCard final : public ReportCard {
public:
    AnalysisFlagsCard(const std::vector<PowerSessionTelemetryConsistencyCheck>& checks,
                      const PowerSessionMeasurementOverhead& overhead, QWidget* parent = nullptr);
    void set(const std::vector<PowerSessionTelemetryConsistencyCheck>& checks,
             const PowerSessionMeasurementOverhead& overhead);

private:
    std::optional<std::vector<PowerSessionTelemetryConsistencyCheck>> checks_;
    QWidget* overhead_;
    QLabel* overheadFigure_;
    QLabel* processNames_;
    RowList* checkRows_;
};

class TelemetryChannelNotesCard final : public ReportCard {
public:
    explicit TelemetryChannelNotesCard(const std::vector<PowerSessionTelemetryChannelNote>& notes,
                                       QWidget* parent = nullptr);
    void set(const std::vector<PowerSessionTelemetryChannelNote>& notes);

private:
    std::optional<std::vector<PowerSessionTelemetryChannelNote>> notes_;
    RowList* rows_;
};

}  // namespace pylonix::history
