/*
 * Paints a session's power phases as a faint rounded track with coloured rounded segments on it,
 * and keeps an optional legend of widget rows beneath it. paintPhaseBar does all the drawing, so
 * the nested Bar widget and any caller painting into its own rectangle share it. Segment positions
 * come from phaseSegments and legend rows from phaseLegend. The strip owns the phase vector and
 * Bar only reads it by reference, so setPhases replaces it, repaints, and updateLegend reuses a
 * growing pool of rows.
 */
#include "UI/Components/PowerSourcePhaseStrip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "UI/Components/DashboardStyle.h"
#include "UI/Components/DropdownParts.h"
#include "UI/ViewModels/PhaseStripModel.h"

namespace pylonix::history {

using dashboard::FontRole;

class PowerSourcePhaseStrip::Bar final : public QWidget {
public:
    // Keeps a reference to the strip's phases_, which is declared before bar_ and so already
    // exists when the initializer list builds this Bar. setPhases assigns into that same vector
    // object, so the reference stays valid.
    explicit Bar(const std::vector<PowerSessionPhaseDigest>& phases) : phases_(phases) {
        setFixedHeight(static_cast<int>(PhaseStrip::barHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The 120 px width is only a hint; the Expanding policy lets the bar take whatever width the
    // layout hands it.
    QSize sizeHint() const override { return {120, static_cast<int>(PhaseStrip::barHeight)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintPhaseBar(painter, QRectF(rect()), phases_, this);
    }

private:
    const std::vector<PowerSessionPhaseDigest>& phases_;
};

void paintPhaseBar(QPainter& painter, const QRectF& bar, const std::vector<PowerSessionPhaseDigest>& phases,
                   const QWidget* widget) {
    // save and restore bracket the antialiasing hint and the clip, so a caller painting several
    // rows with one painter gets its state back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(bar, PhaseStrip::cornerRadius, PhaseStrip::cornerRadius);
    QColor faint = dashboard::toneColor(Tone::secondary, widget);
    // The track uses the secondary tone at a tenth of its own alpha, so an opaque colour becomes
    // alpha 0.1.
    faint.setAlphaF(faint.alphaF() * 0.1f);
    painter.fillPath(track, faint);
    // The segments end within the bar; the clip also keeps their rounded
    // ends inside its own rounded corners.
    painter.setClipPath(track, Qt::IntersectClip);
    // Segment x offsets are relative to the bar's left edge, hence bar.x() is added; each segment
    // spans the bar's full height.
    for (const auto& s : phaseSegments(phases, bar.width())) {
        QPainterPath segment;
        segment.addRoundedRect(QRectF(bar.x() + s.x, bar.y(), s.width, bar.height()), PhaseStrip::cornerRadius,
                               PhaseStrip::cornerRadius);
        painter.fillPath(segment, dashboard::toneColor(s.tone, widget));
    }
    painter.restore();
}

PowerSourcePhaseStrip::PowerSourcePhaseStrip(std::vector<PowerSessionPhaseDigest> phases, bool showsLegend,
                                             QWidget* parent)
    : QWidget(parent), phases_(std::move(phases)), showsLegend_(showsLegend), bar_(new Bar(phases_)) {
    setObjectName("phaseStrip");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(bar_);
    if (showsLegend_) {
        legend_ = new QWidget;
        legend_->setObjectName("phaseLegend");
        auto* rows = new QVBoxLayout(legend_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(5);
        column->addWidget(legend_);
        // Filled at once so the rows match the initial phases; without a legend, legend_ stays
        // null and updateLegend is never called.
        updateLegend();
    }
}

void PowerSourcePhaseStrip::setPhases(std::vector<PowerSessionPhaseDigest> phases) {
    // Equal phases return early, skipping both the repaint and the legend update.
    if (phases == phases_) return;
    phases_ = std::move(phases);
    bar_->update();
    if (showsLegend_) updateLegend();
}

void PowerSourcePhaseStrip::updateLegend() {
    const auto rows = phaseLegend(phases_);
    // Rows are only ever added, never deleted; surplus rows are hidden below. Going from three
    // entries to one keeps three rows, two of them hidden.
    while (legendRows_.size() < rows.size()) {
        LegendRow row{};
        row.widget = new QWidget;
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        row.dot = new DropdownParts::Dot(7);
        row.label = dashboard::makeLabel(FontRole::caption2, Tone::primary, QFont::DemiBold);
        row.duration = dashboard::makeLabel(FontRole::caption2, Tone::secondary);
        row.delta = dashboard::makeLabel(FontRole::caption2);
        line->addWidget(row.dot, 0, Qt::AlignVCenter);
        line->addWidget(row.label);
        line->addWidget(row.duration);
        line->addWidget(row.delta);
        line->addStretch();
        legend_->layout()->addWidget(row.widget);
        legendRows_.push_back(row);
    }
    for (std::size_t i = 0; i < legendRows_.size(); ++i) {
        auto& row = legendRows_[i];
        row.widget->setVisible(i < rows.size());
        if (i >= rows.size()) continue;
        const auto& model = rows[i];
        row.dot->setTone(model.tone);
        dashboard::setLabelText(row.label, model.label);
        dashboard::setLabelText(row.duration, model.durationText);
        // With no delta the label is hidden and its text set to empty rather than left holding an
        // earlier value.
        row.delta->setVisible(model.deltaText.has_value());
        dashboard::setLabelText(row.delta, model.deltaText.value_or(""));
        dashboard::setTone(row.delta, model.deltaTone);
    }
}

}  // namespace pylonix::history
