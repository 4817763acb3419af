/*
 * Builds the report widget once, with every card, tile, trace and table created empty, and fills
 * them in place on each setReport call from the view model that sessionReportModel derives from
 * the report. The Export and Delete buttons hand their work to the Actions callbacks: setBusy
 * disables both buttons, and the callback's done later restores them with setIdle and passes the
 * outcome to showOutcome. One message row is shared by export and delete outcomes. It stays until
 * Dismiss is clicked or another session's report is set, and a delete refusal also clears once
 * recordingElsewhere sees that session no longer recording.
 */
#include "UI/Sessions/SessionReportView.h"

#include <initializer_list>
#include <string>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "UI/Components/AdaptiveGridLayout.h"
#include "UI/Components/DashboardStyle.h"
#include "UI/Components/DateTexts.h"
#include "UI/Components/DropdownParts.h"
#include "UI/Components/PowerSourcePhaseStrip.h"
#include "UI/Components/SparklineView.h"
#include "UI/Sessions/ReportCards.h"
#include "UI/Sessions/ReportRow.h"
#include "UI/Sessions/ReportTable.h"
#include "UI/Sessions/ReportTiles.h"

namespace pylonix::history {

using namespace dashboard;

// Every child widget is created here and kept; setReport only updates these widgets, so the widget
// tree does not change after construction.
SessionReportView::SessionReportView(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("sessionReport");
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = makeLabel(FontRole::headline, Tone::primary);
    title_->setObjectName("reportTitle");
    title_->setWordWrap(true);
    started_ = makeLabel(FontRole::caption, Tone::secondary);
    started_->setObjectName("reportStarted");
    powerSource_ = makeLabel(FontRole::caption2, Tone::tertiary);
    powerSource_->setObjectName("reportPowerSource");
    texts->addWidget(title_);
    texts->addWidget(started_);
    texts->addWidget(powerSource_);
    header->addLayout(texts, 1);
    auto* exportButton = new QPushButton("Export");
    exportButton->setObjectName("exportSessionButton");
    auto* deleteButton = new QPushButton("Delete");
    deleteButton->setObjectName("deleteSessionButton");
    // Both buttons use the caption font and sit top-aligned beside the text column, which takes
    // all the header's stretch.
    for (auto* button : {exportButton, deleteButton}) {
        button->setFont(roleFont(FontRole::caption));
        header->addWidget(button, 0, Qt::AlignTop);
    }
    body_->addLayout(header);
    exportButton_ = exportButton;
    deleteButton_ = deleteButton;
    // With no exportSession set, a click does nothing and the buttons stay enabled. The done
    // callback holds a QPointer, so an outcome that arrives after the view is destroyed is dropped
    // instead of touching freed widgets.
    connect(exportButton, &QPushButton::clicked, this, [this] {
        if (!actions_.exportSession) return;
        setBusy(exportButton_, QStringLiteral("Exporting\u2026"));
        actions_.exportSession([view = QPointer<SessionReportView>(this)](SessionExportOutcome outcome) {
            if (!view) return;
            view->setIdle();
            view->showOutcome(outcome);
        });
    });
    // Same guarded pattern as Export; the outcome's type selects the delete overload of
    // showOutcome.
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (!actions_.deleteSession) return;
        setBusy(deleteButton_, QStringLiteral("Deleting\u2026"));
        actions_.deleteSession([view = QPointer<SessionReportView>(this)](SessionDeleteOutcome outcome) {
            if (!view) return;
            view->setIdle();
            view->showOutcome(outcome);
        });
    });

    // Stays until dismissed, so a failure cannot scroll away unseen.
    messageRow_ = new QWidget;
    messageRow_->setObjectName("exportMessageRow");
    auto* messageLine = new QHBoxLayout(messageRow_);
    messageLine->setContentsMargins(0, 0, 0, 0);
    message_ = makeLabel(FontRole::caption2);
    message_->setObjectName("exportMessage");
    message_->setWordWrap(true);
    // Selectable, so the text of a failure can be copied.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* dismiss = new QPushButton("Dismiss");
    dismiss->setObjectName("dismissExportMessage");
    dismiss->setFont(roleFont(FontRole::caption2));
    messageLine->addWidget(message_, 1);
    messageLine->addWidget(dismiss, 0, Qt::AlignTop);
    messageRow_->hide();
    body_->addWidget(messageRow_);
    connect(dismiss, &QPushButton::clicked, this, [this] { clearMessage(); });

    // The cards start empty and setReport fills them; the order in which they are added to body_
    // is their order on screen.
    story_ = new SessionStoryCard({});
    thermal_ = new ThermalSummaryCard({}, false);
    sampling_ = new SamplingConfidenceCard({});
    flags_ = new AnalysisFlagsCard({}, {});
    for (QWidget* card : std::initializer_list<QWidget*>{story_, thermal_, sampling_, flags_}) body_->addWidget(card);
    strip_ = new PowerSourcePhaseStrip({}, true);
    body_->addWidget(strip_);
    // Nine tiles and four traces are made up front, and setReport fills as many as both the
    // widgets and the model have.
    tiles_ = new AdaptiveGridLayout(116, 8);
    for (int i = 0; i < 9; ++i) {
        tileWidgets_.push_back(new MetricTile({}, {}, {}));
        tiles_->addWidget(tileWidgets_.back());
    }
    body_->addLayout(tiles_);
    traces_ = new AdaptiveGridLayout(116, 8);
    for (int i = 0; i < 4; ++i) {
        traceWidgets_.push_back(new TraceCard({}, {}, {}, {}));
        traces_->addWidget(traceWidgets_.back());
    }
    body_->addLayout(traces_);

    phaseTable_ = new ReportTable("Power Phases", phaseRow);
    phaseTable_->setObjectName("phaseTable");
    networkTable_ = new ReportTable("Peak Network Activity", networkRow);
    networkTable_->setObjectName("networkAppsTable");
    familyTable_ = new ReportTable("Process Families", familyRow);
    familyTable_->setObjectName("processFamiliesTable");
    familyTable_->footer()->setText("Scores are relative observed impact, not validated Wh.");
    familyTable_->footer()->show();
    contributorTable_ = new ReportTable("Raw Process Impact", contributorRow);
    contributorTable_->setObjectName("contributorsTable");
    noAttribution_ = makeLabel(FontRole::caption, Tone::secondary);
    noAttribution_->setText("No process attribution was captured for this session.");
    // The placeholder sits inside the contributor table's layout, below its rows, and setReport
    // shows it only when the model has no attribution.
    contributorTable_->layout()->addWidget(noAttribution_);
    for (auto* table : {phaseTable_, networkTable_, familyTable_, contributorTable_}) body_->addWidget(table);
    notes_ = new TelemetryChannelNotesCard({});
    body_->addWidget(notes_);
}

SessionReportView::~SessionReportView() = default;

void SessionReportView::setBusy(QPushButton* clicked, const QString& text) {
    exportButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    clicked->setText(text);
}

// Both captions are restored, not just the one that was clicked, because setBusy may have changed
// either of them.
void SessionReportView::setIdle() {
    exportButton_->setText(QStringLiteral("Export"));
    deleteButton_->setText(QStringLiteral("Delete"));
    exportButton_->setEnabled(true);
    deleteButton_->setEnabled(true);
}

// A cancelled export shows nothing; a failed one shows in orange, and any other outcome in the
// secondary tone.
void SessionReportView::showOutcome(const SessionExportOutcome& outcome) {
    if (outcome.kind == SessionExportOutcome::Kind::cancelled) return;
    showMessage(outcome.message, outcome.kind == SessionExportOutcome::Kind::failed ? Tone::orange : Tone::secondary);
}

void SessionReportView::showOutcome(const SessionDeleteOutcome& outcome) {
    // A deleted session leaves the list, and its report with it.
    if (outcome.kind == SessionDeleteOutcome::Kind::deleted) return;
    // This must come after showMessage, which resets messageIsRefusal_ to false; only a refused
    // delete sets it again, so a failed delete is never cleared by recordingElsewhere.
    showMessage(outcome.message, Tone::orange);
    messageIsRefusal_ = outcome.kind == SessionDeleteOutcome::Kind::refused;
}

void SessionReportView::showMessage(const std::string& text, Tone tone) {
    setLabelText(message_, text);
    setTone(message_, tone);
    // Every new message starts as not a refusal; a caller that shows a refusal sets the flag
    // afterwards.
    messageIsRefusal_ = false;
    messageRow_->show();
}

// For example, with shown session S, a recording of S keeps the refusal, while nullopt or any
// other id clears it.
void SessionReportView::recordingElsewhere(const std::optional<Uuid>& recording) {
    // As the recorder's own refusal: once that recording has ended, the
    // session can go and the refusal has nothing left to say.
    if (messageIsRefusal_ && recording != report_.sessionID) clearMessage();
}

void SessionReportView::clearMessage() {
    message_->clear();
    messageRow_->hide();
    messageIsRefusal_ = false;
}

void SessionReportView::setReport(const PowerSessionReport& report, bool useFahrenheit) {
    // An export message speaks of the session it was about, not of the next one shown.
    if (report.sessionID != report_.sessionID) clearMessage();
    // report_ holds the copy returned by report() and used for the session-id comparisons in
    // setReport and recordingElsewhere.
    report_ = report;
    const auto m = sessionReportModel(report, useFahrenheit);
    setLabelText(title_, m.title);
    // The start line joins the date, the time of day, " - ", and the model's source text.
    const QString started = dateText(report.startedAt) + " " + timeOfDayText(report.startedAt) + " - " +
                            QString::fromStdString(m.sourceText);
    // The label is set only when its text differs.
    if (started_->text() != started) started_->setText(started);
    setLabelText(powerSource_, m.powerSourceLine);

    story_->set(m.story);
    thermal_->set(report.thermalDigest, useFahrenheit);
    sampling_->set(report.summary.samplingConfidence);
    // When the model says not to show analysis flags, the card is hidden and left unfilled, so it
    // keeps its previous contents behind the hidden card.
    flags_->setVisible(m.showsAnalysisFlags);
    if (m.showsAnalysisFlags)
        flags_->set(report.summary.telemetryConsistencyChecks, report.summary.measurementOverhead);
    // With power phases off, the strip is given an empty list instead of being hidden.
    strip_->setPhases(m.showsPowerPhases ? report.phases : std::vector<PowerSessionPhaseDigest>{});
    // Only the first min(widgets, model entries) are set; a tile or trace past the model's count
    // keeps what it last showed.
    for (std::size_t i = 0; i < tileWidgets_.size() && i < m.tiles.size(); ++i)
        tileWidgets_[i]->set(m.tiles[i].label, m.tiles[i].value, m.tiles[i].detail);
    for (std::size_t i = 0; i < traceWidgets_.size() && i < m.traces.size(); ++i) {
        const auto& t = m.traces[i];
        // Each series is converted to the sparkline's form, with its tone resolved to a colour
        // against this widget's palette.
        std::vector<SparklineView::Series> series;
        for (const auto& s : t.series)
            series.push_back({QString::fromStdString(s.label), s.values, toneColor(s.tone, this)});
        traceWidgets_[i]->set(t.title, t.value, t.values, std::move(series), t.emptyText);
    }
    // Each table is hidden when it has no rows. setRows takes the row count and a filler that it
    // calls with each row widget and its index. The fillers capture m by reference, so they must
    // run within this call.
    phaseTable_->setVisible(!m.phases.empty());
    phaseTable_->setRows(m.phases.size(), [&](ReportRow& row, std::size_t i) {
        const auto& p = m.phases[i];
        row.dot->setTone(p.tone);
        setTexts(row, {&p.label, &p.duration, &p.average, &p.energy, &p.battery});
    });
    networkTable_->setVisible(!m.networkApps.empty());
    setLabelText(networkTable_->note(), m.networkNote);
    // The network note is made visible on every call, even when the table around it is hidden.
    networkTable_->note()->setVisible(true);
    networkTable_->setRows(m.networkApps.size(), [&](ReportRow& row, std::size_t i) {
        const auto& a = m.networkApps[i];
        setTexts(row, {&a.name, &a.source, &a.bytes});
    });
    familyTable_->setVisible(!m.families.empty());
    familyTable_->setRows(m.families.size(), [&](ReportRow& row, std::size_t i) {
        setTexts(row, {&m.families[i].family, &m.families[i].score});
    });
    // The contributor table is never hidden, so with no rows it still carries the no-attribution
    // placeholder.
    contributorTable_->setRows(m.contributors.size(), [&](ReportRow& row, std::size_t i) {
        const auto& c = m.contributors[i];
        setTexts(row, {&c.name, &c.confidence, &c.score});
    });
    // The footer shows the aggregate line only when the model provides one; otherwise it is hidden
    // and keeps its old text.
    contributorTable_->footer()->setVisible(m.aggregateLine.has_value());
    if (m.aggregateLine) setLabelText(contributorTable_->footer(), *m.aggregateLine);
    noAttribution_->setVisible(!m.hasAttribution);
    notes_->set(report.summary.telemetryChannelNotes);
}

}  // namespace pylonix::history
