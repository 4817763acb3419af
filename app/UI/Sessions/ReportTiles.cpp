/*
 * Implements the report's small blocks. FittingLabel keeps its QLabel text but paints it itself:
 * it scales the font down until the text fits the width, never below minimumScale_ of the set
 * size, and then elides what still overflows. ReportCard wraps a rounded tinted panel whose padded
 * column, content(), the tile classes fill in their constructors. MetricTile, TraceCard and
 * MiniValue each build their labels once and take new texts through set(), which their
 * constructors also call, so an update changes texts in place.
 */
#include "UI/Sessions/ReportTiles.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "UI/Components/DashboardPainted.h"
#include "UI/Components/DashboardStyle.h"
#include "UI/Components/DropdownParts.h"

namespace pylonix::history {

using dashboard::FontRole;
using dashboard::makeLabel;
using dashboard::roleFont;
using dashboard::setLabelText;

FittingLabel::FittingLabel(const QFont& font, double minimumScale, QWidget* parent)
    : QLabel(parent), minimumScale_(minimumScale) {
    // Plain text only, so the text measured with horizontalAdvance is the text drawn.
    setTextFormat(Qt::PlainText);
    setFont(font);
    // A fixed vertical policy keeps the one-line height; horizontally the label may shrink down to
    // minimumSizeHint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The narrowest useful width is a "W" and an ellipsis at the smallest allowed size, so a squeezed
// label still shows one character before its ellipsis; the height stays QLabel's.
QSize FittingLabel::minimumSizeHint() const {
    QFont smallest = font();
    smallest.setPointSizeF(font().pointSizeF() * minimumScale_);
    return {QFontMetrics(smallest).horizontalAdvance(QStringLiteral("W\u2026")), QLabel::minimumSizeHint().height()};
}

QFont FittingLabel::shownFont() const {
    QFont shown = font();
    const int needed = fontMetrics().horizontalAdvance(text());
    const int available = contentsRect().width();
    if (needed <= available) return shown;
    // The first guess is the proportional scale, floored at minimumScale_, with a negative width
    // treated as zero. Example: 200 needed and 150 available gives 0.75; 200 needed and 100
    // available gives max(0.75, 0.5) = 0.75.
    double scale = std::max(minimumScale_, static_cast<double>(std::max(available, 0)) / needed);
    // Hinted glyphs do not scale exactly with the size: step down until the
    // text fits or the smallest size is reached.
    for (;;) {
        shown.setPointSizeF(font().pointSizeF() * scale);
        if (scale <= minimumScale_ || QFontMetrics(shown).horizontalAdvance(text()) <= available) return shown;
        // Each pass drops two hundredths of the set size and stops at the floor, where the check
        // above returns, so the loop always ends.
        scale = std::max(minimumScale_, scale - 0.02);
    }
}

QString FittingLabel::shownText() const {
    // Whatever still overflows at the shown font is cut at the right with an ellipsis; text that
    // fits comes back unchanged.
    return QFontMetrics(shownFont()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Replaces QLabel's painting so the scaled font and elided text are what appear, always
// left-aligned and vertically centred.
void FittingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(shownFont());
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

ReportCard::ReportCard(Look look, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The panel takes the tint, opacity and a radius of 8; content_ lives inside it, so the
    // padding falls within the tinted area.
    auto* panel = new DropdownParts::RoundedPanel(look.tint, look.opacity, 8);
    outer->addWidget(panel);
    content_ = new QVBoxLayout(panel);
    content_->setContentsMargins(look.padding, look.padding, look.padding, look.padding);
    content_->setSpacing(look.spacing);
    // Only a full-width card grows; the others stay at their content's width,
    // which a box layout places at the leading edge.
    setSizePolicy(look.fullWidth ? QSizePolicy::Preferred : QSizePolicy::Maximum, QSizePolicy::Preferred);
}

MetricTile::MetricTile(const std::string& label, const std::string& value, const std::string& detail,
                       QWidget* parent)
    : ReportCard({.padding = 9, .spacing = 4}, parent),
      label_(makeLabel(FontRole::caption2, Tone::secondary, QFont::DemiBold)),
      value_(new FittingLabel(roleFont(FontRole::caption, QFont::Bold))),
      detail_(new dashboard::ElidedLabel(FontRole::caption2, Tone::tertiary)) {
    setObjectName("metricTile");
    content()->addWidget(label_);
    content()->addWidget(value_);
    // Kept in the column when empty, so tiles of a row line up.
    content()->addWidget(detail_);
    set(label, value, detail);
}

void MetricTile::set(const std::string& label, const std::string& value, const std::string& detail) {
    setLabelText(label_, label);
    setLabelText(value_, value);
    setLabelText(detail_, detail);
}

TraceCard::TraceCard(const std::string& title, const std::string& value, std::vector<double> values,
                     std::vector<SparklineView::Series> series, QWidget* parent)
    : ReportCard({.padding = 9, .spacing = 6}, parent),
      title_(makeLabel(FontRole::caption2, Tone::secondary, QFont::DemiBold)),
      value_(new FittingLabel(roleFont(FontRole::caption2, QFont::DemiBold))),
      sparkline_(new SparklineView) {
    setObjectName("traceCard");
    auto* header = new QHBoxLayout;
    header->addWidget(title_);
    header->addStretch();
    header->addWidget(value_);
    content()->addLayout(header);
    sparkline_->setFixedHeight(58);
    content()->addWidget(sparkline_);
    set(title, value, std::move(values), std::move(series));
}

void TraceCard::set(const std::string& title, const std::string& value, std::vector<double> values,
                    std::vector<SparklineView::Series> series, const std::string& emptyText) {
    setLabelText(title_, title);
    setLabelText(value_, value);
    // Every call passes all three chart inputs, the empty list and the empty text included.
    sparkline_->setValues(std::move(values));
    sparkline_->setSeries(std::move(series));
    sparkline_->setEmptyText(QString::fromStdString(emptyText));
}

MiniValue::MiniValue(const std::string& value, const std::string& label, QWidget* parent)
    : QWidget(parent),
      value_(new FittingLabel(roleFont(FontRole::caption2, QFont::DemiBold))),
      label_(makeLabel(FontRole::caption2, Tone::tertiary)) {
    setObjectName("miniValue");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(value_);
    column->addWidget(label_);
    // Keeps a shrinking FittingLabel from pulling the column narrower than 52.
    setMinimumWidth(52);
    set(value, label);
}

void MiniValue::set(const std::string& value, const std::string& label) {
    setLabelText(value_, value);
    setLabelText(label_, label);
}

}  // namespace pylonix::history
