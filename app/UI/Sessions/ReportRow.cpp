/*
 * Builds the rows of the session report's lists. Each factory lays out labels in a fixed order and
 * pushes them onto the row's labels vector, and setTexts later fills them by that index. Rows made
 * with a background get inner margins and paint a faded rounded fill behind their content.
 */
#include "UI/Sessions/ReportRow.h"

#include <optional>

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "UI/Components/DashboardPainted.h"
#include "UI/Components/DashboardStyle.h"
#include "UI/Components/DropdownParts.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::history {

using namespace dashboard;
namespace {

// Multiplies the tone's own alpha by the factor: a tone at alpha 0.8 with factor 0.5 paints at
// 0.4.
QColor faded(Tone tone, const QWidget* widget, double alpha) {
    QColor c = toneColor(tone, widget);
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

// Push order is the index setTexts fills, so the call order in each factory fixes which text lands
// where.
QLabel* addLabel(ReportRow& row, QBoxLayout* layout, FontRole role, Tone tone,
                 std::optional<QFont::Weight> weight = std::nullopt) {
    auto* label = makeLabel(role, tone, weight);
    layout->addWidget(label);
    row.labels.push_back(label);
    return label;
}

// A value over its label, right-aligned, at least 56 wide.
void addPhaseValue(ReportRow& row, QBoxLayout* layout, const QString& caption) {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* value = makeLabel(FontRole::caption, Tone::primary, QFont::DemiBold);
    value->setAlignment(Qt::AlignRight);
    value->setMinimumWidth(56);
    auto* label = makeLabel(FontRole::caption2, Tone::tertiary);
    label->setAlignment(Qt::AlignRight);
    label->setText(caption);
    column->addWidget(value);
    column->addWidget(label);
    layout->addLayout(column);
    // Only the value is pushed, since the caption is fixed, so each phase value takes one index.
    row.labels.push_back(value);
}

}  // namespace

ReportRow::ReportRow(bool background) : background_(background) {
    if (background_) setContentsMargins(8, 5, 8, 5);
}

// Rows without a background paint nothing of their own.
void ReportRow::paintEvent(QPaintEvent*) {
    if (!background_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(faded(Tone::secondary, this, 0.06 / 0.6));
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}

// Labels in index order: title, subtitle, then the Avg, Energy and Battery values; the dot is kept
// in row->dot, not in labels.
ReportRow* phaseRow() {
    auto* row = new ReportRow(true);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(row->contentsMargins());
    line->setSpacing(8);
    row->dot = new DropdownParts::Dot(8);
    line->addWidget(row->dot);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    addLabel(*row, texts, FontRole::caption, Tone::primary, QFont::DemiBold);
    addLabel(*row, texts, FontRole::caption2, Tone::secondary);
    line->addLayout(texts);
    line->addStretch();
    addPhaseValue(*row, line, "Avg");
    addPhaseValue(*row, line, "Energy");
    addPhaseValue(*row, line, "Battery");
    return row;
}

// Labels in index order: the name, whose column takes stretch 1, the line under it, then the value
// at the right.
ReportRow* networkRow() {
    auto* row = new ReportRow(true);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(row->contentsMargins());
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(FontRole::caption);
    name->setFont(roleFont(FontRole::caption, QFont::DemiBold));
    texts->addWidget(name);
    row->labels.push_back(name);
    addLabel(*row, texts, FontRole::caption2, Tone::tertiary);
    line->addLayout(texts, 1);
    addLabel(*row, line, FontRole::caption2, Tone::secondary);
    return row;
}

ReportRow* familyRow() {
    auto* row = new ReportRow(true);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(row->contentsMargins());
    addLabel(*row, line, FontRole::caption, Tone::primary, QFont::DemiBold);
    line->addStretch();
    addLabel(*row, line, FontRole::caption2, Tone::secondary);
    return row;
}

// No background and no margins: a name with stretch 1 and two secondary values, three labels in
// all.
ReportRow* contributorRow() {
    auto* row = new ReportRow(false);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new ElidedLabel(FontRole::caption);
    name->setFont(roleFont(FontRole::caption, QFont::DemiBold));
    line->addWidget(name, 1);
    row->labels.push_back(name);
    addLabel(*row, line, FontRole::caption2, Tone::secondary);
    addLabel(*row, line, FontRole::caption2, Tone::secondary);
    return row;
}

// Writes texts into labels in order; there must be no more texts than labels and none of them
// null, as neither is checked.
void setTexts(ReportRow& row, std::initializer_list<const std::string*> texts) {
    std::size_t i = 0;
    for (const auto* text : texts) setLabelText(row.labels[i++], *text);
}

}  // namespace pylonix::history
