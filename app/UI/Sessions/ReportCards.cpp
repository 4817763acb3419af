/*
 * Builds the report cards as labels and row lists inside each ReportCard's content layout. Each
 * constructor lays out the fixed widgets and then calls set() with its first record. set()
 * rewrites texts and tones and rebuilds the variable rows. Cards that keep the last record in an
 * optional compare against it first, so an unchanged record leaves the widgets alone, while the
 * first call, with the optional empty, builds.
 */
#include "UI/Sessions/ReportCards.h"

#include <chrono>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "UI/Components/DashboardStyle.h"
#include "UI/Components/DateTexts.h"
#include "UI/ViewModels/ReportCardModels.h"

namespace pylonix::history {

using dashboard::FontRole;
using dashboard::makeLabel;
using dashboard::setLabelText;
using dashboard::setTone;

// A column of rebuilt rows with no margins; each row is its own widget with a nested vertical
// layout, so a card can drop them all at once.
class RowList final : public QWidget {
public:
    explicit RowList(int spacing) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(spacing);
    }
    // Removes every row; the new ones follow with add(). Hidden while empty,
    // so it takes no room or spacing in its card.
    void clear() {
        // Takes items from the front until the layout is empty; deleting the row widget also frees
        // every label and layout inside it, and the item is deleted apart because takeAt hands it
        // over.
        while (auto* item = layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        hide();
    }
    // Returns the new row's layout for the caller to fill; show() undoes the hide() from clear()
    // as soon as there is a row again.
    QVBoxLayout* add() {
        auto* row = new QWidget;
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        layout()->addWidget(row);
        show();
        return column;
    }
};

namespace {

QLabel* textLabel(FontRole role, Tone tone, const std::string& text, std::optional<QFont::Weight> weight = {}) {
    auto* label = makeLabel(role, tone, weight);
    setLabelText(label, text);
    return label;
}

// A label that wraps only when its line does not fit: it asks for the width
// of its text on one line, so a card that keeps its content's width grows up
// to the room it is given before the text wraps. (A plain word-wrapping
// label asks for a guessed, narrower width and wraps short lines early.)
class WrappingLabel final : public QLabel {
public:
    WrappingLabel(FontRole role, Tone tone, std::optional<QFont::Weight> weight = {}) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setFont(dashboard::roleFont(role, weight));
        setTone(this, tone);
    }
    // Asks for the text's full one-line advance plus the side margins and one pixel, with the
    // height needed at that width: a text 120 wide with margins of 2 asks for 125. A narrower
    // layout still wraps it through heightForWidth at the smaller width.
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const int oneLine = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 1;
        return {oneLine, heightForWidth(oneLine)};
    }
};

QLabel* wrapping(FontRole role, Tone tone, const std::string& text = {},
                 std::optional<QFont::Weight> weight = {}) {
    auto* label = new WrappingLabel(role, tone, weight);
    setLabelText(label, text);
    return label;
}

QLabel* title(const char* text) {
    return textLabel(FontRole::caption, Tone::secondary, text, QFont::DemiBold);
}

std::string timeOfDay(Date date) { return dashboard::timeOfDayText(date).toStdString(); }

}  // namespace

SessionStoryCard::SessionStoryCard(const PowerSessionStory& story, QWidget* parent)
    : ReportCard({.padding = 10, .spacing = 8}, parent),
      headline_(wrapping(FontRole::callout, Tone::primary, {}, QFont::DemiBold)),
      episodes_(new RowList(6)) {
    setObjectName("sessionStoryCard");
    content()->addWidget(headline_);
    content()->addWidget(episodes_);
    set(story);
}

// Equality with the kept story skips the rebuild; otherwise the headline is rewritten and every
// episode row is deleted and built again.
void SessionStoryCard::set(const PowerSessionStory& story) {
    if (story_ == story) return;
    story_ = story;
    setLabelText(headline_, story.headline);
    episodes_->clear();
    // Each episode is a line of time range, phase and narrative, top-aligned so a wrapped
    // narrative grows downward beside one-line labels, plus an optional highlights line indented
    // by 4.
    for (const auto& episode : story.episodes) {
        auto* entry = episodes_->add();
        entry->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(textLabel(FontRole::caption2, Tone::secondary, episode.timeRange), 0, Qt::AlignTop);
        line->addWidget(textLabel(FontRole::caption, Tone::primary, episode.phase, QFont::DemiBold), 0,
                        Qt::AlignTop);
        // Stretch 1 gives the narrative all width left after the time and phase labels, so it is
        // the one that wraps.
        line->addWidget(wrapping(FontRole::caption, Tone::secondary, episode.narrative), 1, Qt::AlignTop);
        entry->addLayout(line);
        // Episodes without highlights get no second line.
        if (episode.highlights.empty()) continue;
        auto* highlights = new QHBoxLayout;
        highlights->setSpacing(8);
        highlights->setContentsMargins(4, 0, 0, 0);
        for (const auto& highlight : episode.highlights)
            highlights->addWidget(textLabel(FontRole::caption2, Tone::tertiary, highlight));
        // The stretch packs the highlights to the left.
        highlights->addStretch();
        entry->addLayout(highlights);
    }
}

ThermalSummaryCard::ThermalSummaryCard(const PowerSessionThermalDigest& digest, bool useFahrenheit, QWidget* parent)
    : ReportCard({.padding = 10, .spacing = 6}, parent),
      peak_(makeLabel(FontRole::caption, Tone::primary, QFont::Bold)),
      verdict_(makeLabel(FontRole::caption2, Tone::green, QFont::DemiBold)),
      timeAbove_(wrapping(FontRole::caption2, Tone::secondary)),
      pressure_(makeLabel(FontRole::caption2, Tone::secondary)) {
    setObjectName("thermalSummaryCard");
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(peak_, 0, Qt::AlignBottom);
    line->addWidget(verdict_, 0, Qt::AlignBottom);
    line->addStretch();
    content()->addLayout(line);
    content()->addWidget(timeAbove_);
    content()->addWidget(pressure_);
    set(digest, useFahrenheit);
}

// No copy of the digest is kept, so each call runs the model and rewrites every label; the verdict
// and the time above hide when the model leaves them empty.
void ThermalSummaryCard::set(const PowerSessionThermalDigest& digest, bool useFahrenheit) {
    const auto m = thermalSummaryModel(digest, useFahrenheit);
    setLabelText(peak_, m.peakTempText);
    setLabelText(verdict_, m.verdictText);
    setTone(verdict_, m.verdictTone);
    verdict_->setVisible(!m.verdictText.empty());
    timeAbove_->setVisible(m.timeAboveText.has_value());
    setLabelText(timeAbove_, m.timeAboveText.value_or(""));
    setLabelText(pressure_, m.pressureNote);
    setTone(pressure_, m.pressureTone);
}

SamplingConfidenceCard::SamplingConfidenceCard(const PowerSessionSamplingConfidence& confidence, QWidget* parent)
    : ReportCard({.padding = 9, .spacing = 8, .fullWidth = false}, parent),
      badge_(makeLabel(FontRole::caption2, Tone::green, QFont::DemiBold)),
      gaps_(makeLabel(FontRole::caption2, Tone::tertiary)),
      windows_(new RowList(8)) {
    setObjectName("samplingConfidenceCard");
    auto* header = new QHBoxLayout;
    header->addWidget(title("Sampling Confidence"));
    header->addStretch();
    header->addWidget(badge_);
    content()->addLayout(header);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(10);
    // Four figures, filled by index in set(); the model's figures must hold at least as many
    // entries.
    for (int i = 0; i < 4; ++i) {
        figures_.push_back(new MiniValue({}, {}));
        figures->addWidget(figures_.back());
    }
    content()->addLayout(figures);
    content()->addWidget(gaps_);
    content()->addWidget(windows_);
    set(confidence);
}

void SamplingConfidenceCard::set(const PowerSessionSamplingConfidence& confidence) {
    if (confidence_ == confidence) return;
    confidence_ = confidence;
    // timeOfDay is passed as the model's formatter for the window times.
    const auto m = samplingConfidenceModel(confidence, timeOfDay);
    setLabelText(badge_, m.badgeText);
    setTone(badge_, m.badgeTone);
    for (std::size_t i = 0; i < figures_.size(); ++i) figures_[i]->set(m.figures[i].value, m.figures[i].label);
    gaps_->setVisible(m.gapsText.has_value());
    setLabelText(gaps_, m.gapsText.value_or(""));
    // Window rows are rebuilt in full: time on the left, samples and confidence pushed right by
    // the stretch, the confidence in the model's tone.
    windows_->clear();
    for (const auto& w : m.windows) {
        auto* line = new QHBoxLayout;
        line->addWidget(textLabel(FontRole::caption2, Tone::secondary, w.timeText));
        line->addStretch();
        line->addWidget(textLabel(FontRole::caption2, Tone::secondary, w.samplesText));
        line->addWidget(textLabel(FontRole::caption2, w.confidenceTone, w.confidence));
        windows_->add()->addLayout(line);
    }
}

AnalysisFlagsCard::AnalysisFlagsCard(const std::vector<PowerSessionTelemetryConsistencyCheck>& checks,
                                     const PowerSessionMeasurementOverhead& overhead, QWidget* parent)
    : ReportCard({.padding = 9, .spacing = 7, .fullWidth = false, .tint = Tone::orange, .opacity = 0.08}, parent),
      overhead_(new QWidget),
      overheadFigure_(makeLabel(FontRole::caption2, Tone::orange)),
      processNames_(makeLabel(FontRole::caption2, Tone::tertiary)),
      checkRows_(new RowList(7)) {
    setObjectName("analysisFlagsCard");
    content()->addWidget(title("Analysis Flags"));
    auto* lines = new QVBoxLayout(overhead_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(7);
    auto* first = new QHBoxLayout;
    first->addWidget(textLabel(FontRole::caption, Tone::primary, "Measurement overhead observed", QFont::DemiBold));
    first->addStretch();
    first->addWidget(overheadFigure_);
    lines->addLayout(first);
    lines->addWidget(processNames_);
    content()->addWidget(overhead_);
    content()->addWidget(checkRows_);
    set(checks, overhead);
}

void AnalysisFlagsCard::set(const std::vector<PowerSessionTelemetryConsistencyCheck>& checks,
                            const PowerSessionMeasurementOverhead& overhead) {
    // The overhead block is updated on every call, before the comparison below, so new overhead
    // figures show even when the checks are unchanged; without overhead the block hides and its
    // labels keep their old texts.
    const auto m = analysisFlagsModel(checks, overhead);
    overhead_->setVisible(m.overhead.has_value());
    if (m.overhead) {
        setLabelText(overheadFigure_, m.overhead->figure);
        setLabelText(processNames_, m.overhead->processNames);
    }
    // Only the check rows depend on the comparison: they are rebuilt from the model's checks when
    // the raw checks differ from the kept copy.
    if (checks_ == checks) return;
    checks_ = checks;
    checkRows_->clear();
    for (const auto& check : m.checks) {
        auto* entry = checkRows_->add();
        entry->setSpacing(2);
        entry->addWidget(wrapping(FontRole::caption, Tone::primary, check.message));
        entry->addWidget(textLabel(FontRole::caption2, Tone::tertiary, check.detail));
    }
}

TelemetryChannelNotesCard::TelemetryChannelNotesCard(const std::vector<PowerSessionTelemetryChannelNote>& notes,
                                                     QWidget* parent)
    : ReportCard({.padding = 9, .spacing = 8, .fullWidth = false}, parent), rows_(new RowList(8)) {
    setObjectName("telemetryChannelNotesCard");
    content()->addWidget(title("Telemetry Channels"));
    content()->addWidget(rows_);
    set(notes);
}

void TelemetryChannelNotesCard::set(const std::vector<PowerSessionTelemetryChannelNote>& notes) {
    // Unchanged notes keep their rows; otherwise each note becomes a line of channel and trust
    // level, with its caution wrapped below.
    if (notes_ == notes) return;
    notes_ = notes;
    rows_->clear();
    // The note's meaning is left out: the card lists what to be careful of.
    for (const auto& note : notes) {
        auto* entry = rows_->add();
        entry->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->addWidget(textLabel(FontRole::caption, Tone::primary, note.channel, QFont::DemiBold));
        line->addStretch();
        line->addWidget(textLabel(FontRole::caption2, Tone::secondary, note.trustLevel));
        entry->addLayout(line);
        entry->addWidget(wrapping(FontRole::caption2, Tone::tertiary, note.caution));
    }
}

}  // namespace pylonix::history
