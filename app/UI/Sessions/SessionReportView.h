#pragma once
// The report of one stored session in the History tab: header with Export
// and Delete, the story and analysis cards, the phase strip, the headline
// figures, the traces and the tables. Updated in place from its model; the
// outcome of an export, and a delete's refusal or failure, are shown here,
// where the button was clicked.
#include <functional>
#include <optional>
#include <vector>
#include <QWidget>

#include "Sessions/Analysis/PowerSessionReport.h"
#include "UI/ViewModels/SessionDeleteOutcome.h"
#include "UI/ViewModels/SessionExportOutcome.h"
#include "UI/ViewModels/SessionReportModel.h"
#include "UI/ViewModels/Tone.h"
#include "Utilities/Date.h"
#include "Utilities/Uuid.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pylonix {
class SparklineView;
}

namespace pylonix::dashboard {
class AdaptiveGridLayout;
}

namespace pylonix::history {

class AnalysisFlagsCard;
class MetricTile;
class PowerSourcePhaseStrip;
class SamplingConfidenceCard;
class SessionStoryCard;
class TelemetryChannelNotesCard;
class ThermalSummaryCard;
class TraceCard;
class ReportTable;

class SessionReportView final : public QWidget {
    Q_OBJECT

public:
    // Both may finish later: each calls its `done` on the GUI thread once
    // the work is over, and the buttons wait until then.
    struct Actions {
        std::function<void(std::function<void(SessionExportOutcome)> done)> exportSession;
        std::function<void(std::function<void(SessionDeleteOutcome)> done)> deleteSession;
    };

    explicit SessionReportView(Actions actions, QWidget* parent = nullptr);
    ~SessionReportView() override;

    void setReport(const PowerSessionReport& report, bool useFahrenheit);
    const PowerSessionReport& report() const { return report_; }
    // The session another process records, if any: a refused delete is told
    // only while its session still records there.
    void recordingElsewhere(const std::optional<Uuid>& recording);

private:
    void showOutcome(const SessionExportOutcome& outcome);
    void showOutcome(const SessionDeleteOutcome& outcome);
    void showMessage(const std::string& text, Tone tone);
    // While an export or a delete runs, both buttons are off and the one
    // clicked says what is under way.
    void setBusy(QPushButton* clicked, const QString& text);
    void setIdle();
    void clearMessage();

    Actions actions_;
    PowerSessionReport report_;
    QLabel* title_ = nullptr;
    QLabel* started_ = nullptr;
    QLabel* powerSource_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QWidget* messageRow_ = nullptr;
    QLabel* message_ = nullptr;
    bool messageIsRefusal_ = false;  // the line tells a refused delete of the shown session
    QVBoxLayout* body_ = nullptr;
    SessionStoryCard* story_ = nullptr;
    ThermalSummaryCard* thermal_ = nullptr;
    SamplingConfidenceCard* sampling_ = nullptr;
    AnalysisFlagsCard* flags_ = nullptr;
    PowerSourcePhaseStrip* strip_ = nullptr;
    TelemetryChannelNotesCard* notes_ = nullptr;
    dashboard::AdaptiveGridLayout* tiles_ = nullptr;
    dashboard::AdaptiveGridLayout* traces_ = nullptr;
    std::vector<MetricTile*> tileWidgets_;
    std::vector<TraceCard*> traceWidgets_;
    ReportTable* phaseTable_ = nullptr;
    ReportTable* networkTable_ = nullptr;
    ReportTable* familyTable_ = nullptr;
    ReportTable* contributorTable_ = nullptr;
    QLabel* noAttribution_ = nullptr;
};

}  // namespace pylonix::history
