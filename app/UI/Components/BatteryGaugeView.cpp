/*
 * Builds the Battery section once: a capacity ring beside a column of six label-and-value rows,
 * with a weak-charger badge under the first row. After that, only refills, shows and hides those
 * widgets from a BatterySectionModel. setModel writes through ring_, weakCharger_ and rows_, so it
 * relies on the widgets the constructor made, and it maps the model's rows onto the fixed slots in
 * order.
 */
#include "UI/Components/BatteryGaugeView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pylonix::dashboard {

BatteryGaugeView::BatteryGaugeView(QWidget* parent) : SectionBox("Battery", {}, parent) {
    setObjectName("batterySection");
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    ring_ = new CapacityRing;
    row->addWidget(ring_);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto* label = makeLabel(FontRole::callout, Tone::secondary);
        // 60 wide, or as wide as the longest label ("Remaining") needs.
        label->setFixedWidth(std::max(60, label->fontMetrics().horizontalAdvance("Remaining") + 4));
        auto* value = makeLabel(FontRole::callout, Tone::primary, QFont::Medium);
        h->addWidget(label);
        h->addWidget(value);
        h->addStretch();
        rows_[i] = {w, label, value};
        column->addWidget(w);
        // The badge is added right after slot 0, so in the column it sits between the status row
        // and the time row.
        if (i == 0) {
            weakCharger_ = new QWidget;
            auto* badge = new QHBoxLayout(weakCharger_);
            badge->setContentsMargins(0, 0, 0, 0);
            badge->setSpacing(4);
            badge->addWidget(new SymbolView("exclamationmark.triangle.fill", 12, Tone::orange));
            auto* text = makeLabel(FontRole::caption, Tone::orange, QFont::Medium);
            text->setText("Weak Charger");
            badge->addWidget(text);
            badge->addStretch();
            column->addWidget(weakCharger_);
        }
    }
    row->addLayout(column, 1);
    content()->addLayout(row);
}

void BatteryGaugeView::setModel(const BatterySectionModel& m) {
    ring_->set(m.gaugeValue, m.gaugeTone, m.icon, m.valueText);
    weakCharger_->setVisible(m.showWeakCharger);
    // The time row is the optional one: later rows move up a slot without it.
    const bool hasTime = m.rows.size() == rows_.size();
    std::size_t next = 0;
    for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
        // Only slot 1 can go unused. With five model rows, slot 0 takes row 0, slot 1 is hidden
        // and slots 2 to 5 take rows 1 to 4. Each used slot reads one model row, so the model must
        // hold five or six.
        const bool used = slot != 1 || hasTime;
        rows_[slot].widget->setVisible(used);
        if (!used) continue;
        const auto& r = m.rows[next++];
        setLabelText(rows_[slot].label, r.label);
        setLabelText(rows_[slot].value, r.value);
        // The tooltip goes on the whole row widget, so it covers the label and the value together.
        rows_[slot].widget->setToolTip(qs(r.toolTip));
    }
}

}  // namespace pylonix::dashboard
