/*
 * Lays out the power section once and then refreshes it from a PowerSectionModel and an optional
 * advanced model. The section holds a headline with its own bar, component bars, an attribution
 * note, a history sparkline, and an advanced block of source rows, an activity ranking and
 * privileged telemetry. Bar, metric and activity rows come from three small factories, and every
 * setter works by showing or hiding prebuilt widgets and rewriting their text. Metric rows grow on
 * demand, while bar and activity rows are fixed in number, so surplus model entries are not shown.
 */
#include "UI/Components/PowerBreakdownView.h"

#include <algorithm>

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "UI/Components/LayoutFence.h"
#include "UI/Components/SparklineView.h"


namespace pylonix::dashboard {
namespace {

// Installs a margin-free vertical layout on owner; each block below uses one.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* heading(const char* text) {
    auto* label = makeLabel(FontRole::caption, Tone::primary, QFont::DemiBold);
    label->setText(text);
    return label;
}

}  // namespace

// A label, a stretching bar and a right-aligned value. The fixed widths of 46 and 55 make the bars
// of stacked rows start and end together, and setModel may widen the label later.
PowerBreakdownView::BarRow PowerBreakdownView::makeBarRow() {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* label = makeLabel(FontRole::callout);
    label->setFixedWidth(46);
    auto* bar = new FillBar(FillBar::Look{});
    auto* value = makeLabel(FontRole::callout);
    value->setFixedWidth(55);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(label);
    h->addWidget(bar, 1);
    h->addWidget(value);
    return {w, label, bar, value};
}

// The 98-wide label is top-aligned, so it stays level with the first line when the value wraps
// onto several.
PowerBreakdownView::MetricRowWidgets PowerBreakdownView::makeMetricRow() {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    auto* label = makeLabel(FontRole::caption, Tone::secondary);
    label->setFixedWidth(98);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* value = makeLabel(FontRole::caption, Tone::primary, QFont::Medium);
    selectableOnHover(value);
    value->setWordWrap(true);
    h->addWidget(label);
    h->addWidget(value, 1);
    return {w, label, value};
}

// The name takes all spare width and elides, while the three figures size to their text.
PowerBreakdownView::ActivityRow PowerBreakdownView::makeActivityRow() {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* name = new ElidedLabel(FontRole::caption);
    h->addWidget(name, 1);
    std::array<QLabel*, 3> figures{};
    for (auto& f : figures) {
        f = makeLabel(FontRole::caption, Tone::secondary);
        h->addWidget(f);
    }
    return {w, name, figures[0], figures[1], figures[2]};
}

PowerBreakdownView::PowerBreakdownView(QWidget* parent) : SectionBox("Power", {}, parent) {
    setObjectName("powerSection");
    auto* body = content();
    body->setSpacing(10);

    // Headline.
    auto* headline = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = makeLabel(FontRole::caption, Tone::secondary);
    summary_ = makeLabel(FontRole::caption2, Tone::tertiary);
    summary_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(summary_);
    headline->addLayout(texts, 1);
    value_ = makeLabel(FontRole::title3);
    value_->setObjectName("powerHeadlineValue");
    headline->addWidget(value_);
    body->addLayout(headline);
    headlineBar_ = makeBarRow();
    body->addWidget(headlineBar_.widget);

    // Breakdown.
    bars_ = new QWidget;
    auto* barsLayout = column(bars_, 8);
    // Every bar row is prebuilt and added in order, and setModel fills them from the front.
    for (auto& row : barRows_) {
        row = makeBarRow();
        barsLayout->addWidget(row.widget);
    }
    body->addWidget(bars_);
    attribution_ = new QWidget;
    auto* note = new QHBoxLayout(attribution_);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(6);
    note->addWidget(new SymbolView("info.circle", 12, Tone::secondary));
    attributionNote_ = makeLabel(FontRole::caption, Tone::secondary);
    note->addWidget(attributionNote_);
    note->addStretch();
    body->addWidget(attribution_);

    sparkline_ = new SparklineView;
    sparkline_->setObjectName("totalPowerSparkline");
    sparkline_->setFixedHeight(30);
    body->addWidget(sparkline_);

    // Advanced block.
    advanced_ = new QWidget;
    advanced_->setObjectName("advancedMetrics");
    auto* adv = column(advanced_, 10);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet("color: rgba(128,128,128,0.35);");
    adv->addWidget(divider);

    auto* source = new QWidget;
    auto* sourceColumn = column(source, 6);
    sourceColumn->addWidget(heading("Source & Trust"));
    // The heading stays first in this column, and setMetricRows appends source rows after it.
    sourceLayout_ = sourceColumn;
    adv->addWidget(source);

    auto* activity = new QWidget;
    auto* activityColumn = column(activity, 6);
    activityColumn->addWidget(heading("Top Activity Estimate"));
    auto* hint = makeLabel(FontRole::caption2, Tone::secondary);
    hint->setWordWrap(true);
    hint->setText(
        "Ranked by process CPU time, wakeups, I/O, and any energy counter the system offers without sudo. This is a "
        "contributor hint, not exact watts.");
    activityColumn->addWidget(hint);
    // The status and the rows share one place as high as the taller: the
    // status that stands in for the rows during each sample leaves the
    // height alone, so nothing below moves and only this place repaints.
    activityStack_ = new QStackedWidget;
    auto* statusPage = new QWidget;
    auto* statusColumn = column(statusPage, 0);
    activityPlaceholder_ = makeLabel(FontRole::caption, Tone::tertiary);
    activityPlaceholder_->setObjectName("processSampleStatus");
    statusColumn->addWidget(activityPlaceholder_);
    // The stretch pins the status to the top when the rows page makes the stack taller.
    statusColumn->addStretch();
    activityStack_->addWidget(statusPage);
    auto* rowsPage = new QWidget;
    auto* rowsColumn = column(rowsPage, 6);
    for (auto& row : activityRows_) {
        row = makeActivityRow();
        rowsColumn->addWidget(row.widget);
    }
    rowsColumn->addStretch();
    activityStack_->addWidget(rowsPage);
    // Fenced: the swap at each pass and new rows are laid out in this place
    // alone while its size holds, not with the section's wrapped texts.
    activityColumn->addWidget(new LayoutFence(activityStack_));
    adv->addWidget(activity);

    proBlock_ = new QWidget;
    auto* proColumn = column(proBlock_, 6);
    proColumn->addWidget(heading("Pro Telemetry"));
    auto* proRows = new QWidget;
    proRowLayout_ = column(proRows, 6);
    proColumn->addWidget(proRows);
    proError_ = makeLabel(FontRole::caption, Tone::orange);
    proError_->setWordWrap(true);
    selectableOnHover(proError_);
    proColumn->addWidget(proError_);
    for (auto& row : proProcessRows_) {
        row = makeActivityRow();
        setTone(row.wake, Tone::tertiary);  // the pid column
        proColumn->addWidget(row.widget);
    }
    proEmpty_ = makeLabel(FontRole::caption, Tone::tertiary);
    // The text is fixed here. setProTelemetry only shows or hides this label according to whether
    // the model has emptyText.
    proEmpty_->setText("No privileged process energy rows returned");
    proColumn->addWidget(proEmpty_);
    adv->addWidget(proBlock_);
    body->addWidget(advanced_);
}

void PowerBreakdownView::setBar(BarRow& row, const PowerBar& bar) {
    setLabelText(row.label, bar.label);
    row.bar->set(bar.fraction, bar.tone);
    setLabelText(row.value, bar.valueText);
}

void PowerBreakdownView::setMetricRows(std::vector<MetricRowWidgets>& rows, QLayout* into,
                                       const std::vector<MetricRow>& model) {
    // Grows rows to the model's length and appends them to into, after whatever that layout
    // already holds. Rows are never removed, only hidden, so with five rows and a three-entry
    // model the last two hide.
    while (rows.size() < model.size()) {
        rows.push_back(makeMetricRow());
        into->addWidget(rows.back().widget);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].widget->setVisible(i < model.size());
        if (i >= model.size()) continue;
        setLabelText(rows[i].label, model[i].label);
        setLabelText(rows[i].value, model[i].value);
    }
}

void PowerBreakdownView::setModel(const PowerSectionModel& m, const AdvancedMetricsModel* advanced) {
    setLabelText(title_, m.title);
    setLabelText(summary_, m.summary);
    // The tone is set only while the value shows, so a hidden value keeps its last tone until it
    // is shown again.
    value_->setVisible(m.valueText.has_value());
    if (m.valueText) {
        setLabelText(value_, *m.valueText);
        setTone(value_, m.valueTone);
    }
    headlineBar_.widget->setVisible(m.headlineBar.has_value());
    if (m.headlineBar) setBar(headlineBar_, *m.headlineBar);

    // Bars appear only for these two breakdown kinds. For any other kind every bar row hides, even
    // if the model has bars.
    const bool showBars = m.breakdown == PowerBreakdown::components || m.breakdown == PowerBreakdown::proTelemetry;
    bars_->setVisible(showBars);
    for (std::size_t i = 0; i < barRows_.size(); ++i) {
        const bool used = showBars && i < m.bars.size();
        barRows_[i].widget->setVisible(used);
        if (used) setBar(barRows_[i], m.bars[i]);
    }
    // Labels are at least 46 wide; a longer one ("Other (incomplete)")
    // widens them all, so the bars still start together.
    const std::array<BarRow*, 6> all{&headlineBar_, &barRows_[0], &barRows_[1], &barRows_[2], &barRows_[3],
                                     &barRows_[4]};
    // Every bar label is made with the callout role in makeBarRow, so this one font measures all
    // of them.
    const QFontMetrics metrics(headlineBar_.label->font());
    int labelWidth = 46;
    // isVisibleTo checks visibility relative to this section, so hidden rows do not widen the
    // column even while the window itself is hidden. For example, visible labels measuring 30 and
    // 110 give 112, which all six rows then take.
    for (auto* row : all)
        if (row->widget->isVisibleTo(this))
            labelWidth = std::max(labelWidth, metrics.horizontalAdvance(row->label->text()) + 2);
    // setFixedWidth runs only when the width changes, so an unchanged update asks for no new
    // layout.
    for (auto* row : all)
        if (row->label->minimumWidth() != labelWidth) row->label->setFixedWidth(labelWidth);
    // The note shows only when attribution is unavailable, but its text is updated on every call.
    attribution_->setVisible(m.breakdown == PowerBreakdown::attributionUnavailable);
    setLabelText(attributionNote_, m.attributionNote);

    sparkline_->setVisible(!m.history.empty());
    // setValues runs only for a non-empty history; an empty history hides the chart and leaves its
    // old values in place.
    if (!m.history.empty()) sparkline_->setValues(m.history, "Total Power");

    // A null pointer hides the advanced block and leaves its widgets as they were last set.
    advanced_->setVisible(advanced != nullptr);
    if (advanced) setAdvanced(*advanced);
}

void PowerBreakdownView::setAdvanced(const AdvancedMetricsModel& m) {
    setMetricRows(sourceRows_, sourceLayout_, m.sourceRows);

    // Index 0 is the status page and 1 is the rows page, in the order the constructor added them.
    activityStack_->setCurrentIndex(m.activityPlaceholder ? 0 : 1);
    // While the status shows, the last rows stay behind it unchanged, so the
    // shared place keeps their height and nothing below moves.
    if (m.activityPlaceholder) setLabelText(activityPlaceholder_, *m.activityPlaceholder);
    else
        setActivityRows(m.activityRows);
    setProTelemetry(m.proTelemetry);
}

void PowerBreakdownView::setActivityRows(const std::vector<ProcessActivityRow>& rows) {
    // Only as many rows as were built can show, and extra model entries are ignored.
    for (std::size_t i = 0; i < activityRows_.size(); ++i) {
        auto& row = activityRows_[i];
        const bool used = i < rows.size();
        row.widget->setVisible(used);
        if (!used) continue;
        const auto& r = rows[i];
        setLabelText(row.name, r.name);
        // Energy and wake hide when absent, and their text is still cleared so a later row reusing
        // the label starts blank. The CPU figure always shows.
        row.energy->setVisible(r.energyText.has_value());
        setLabelText(row.energy, r.energyText.value_or(""));
        setLabelText(row.cpu, r.cpuText);
        row.wake->setVisible(r.wakeText.has_value());
        setLabelText(row.wake, r.wakeText.value_or(""));
    }

}

void PowerBreakdownView::setProTelemetry(const std::optional<ProTelemetryBlock>& block) {
    // With no block the telemetry area hides and returns early, leaving the rows from the last
    // call behind the hidden block.
    proBlock_->setVisible(block.has_value());
    if (!block) return;
    const auto& pro = *block;
    setMetricRows(proRows_, proRowLayout_, pro.rows);
    proError_->setVisible(pro.error.has_value());
    setLabelText(proError_, pro.error.value_or(""));
    for (std::size_t i = 0; i < proProcessRows_.size(); ++i) {
        auto& row = proProcessRows_[i];
        const bool used = i < pro.processes.size();
        row.widget->setVisible(used);
        if (!used) continue;
        const auto& r = pro.processes[i];
        setLabelText(row.name, r.name);
        row.energy->setVisible(r.energyText.has_value());
        setLabelText(row.energy, r.energyText.value_or(""));
        // Here the CPU figure is optional too, and the third figure, toned tertiary in the
        // constructor, always carries the pid text.
        row.cpu->setVisible(r.cpuText.has_value());
        setLabelText(row.cpu, r.cpuText.value_or(""));
        setLabelText(row.wake, r.pidText);
    }
    // Visibility follows whether emptyText is present; the text shown is the one set in the
    // constructor.
    proEmpty_->setVisible(pro.emptyText.has_value());
}

}  // namespace pylonix::dashboard
