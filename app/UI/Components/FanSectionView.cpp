/*
 * Shows one row per fan: a name and speed line, a thin gauge, and min and max captions under the
 * gauge. setModel creates rows lazily through makeRow and keeps them afterwards. When fewer fans
 * are reported, it hides the surplus rows, so widgets are reused across updates instead of being
 * rebuilt.
 */
#include "UI/Components/FanSectionView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pylonix::dashboard {

FanSectionView::FanSectionView(QWidget* parent) : SectionBox("Fans", {}, parent) {
    setObjectName("fanSection");
    content()->setSpacing(12);
}

// Creates one row's widgets and appends the row to the section's content layout at once, so rows
// appear in the order they are made. The returned handles are what setModel writes into.
FanSectionView::Row FanSectionView::makeRow() {
    Row row{};
    row.widget = new QWidget;
    auto* column = new QVBoxLayout(row.widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    row.name = makeLabel(FontRole::callout, Tone::primary, QFont::Medium);
    row.rpm = makeLabel(FontRole::callout);
    top->addWidget(row.name);
    top->addStretch();
    top->addWidget(row.rpm);
    column->addLayout(top);
    row.gauge = new FillBar(FillBar::Look{6, 3, 1.0, true, Tone::quaternary, 1.0});
    column->addWidget(row.gauge);
    auto* bounds = new QHBoxLayout;
    row.min = makeLabel(FontRole::caption2, Tone::secondary);
    row.max = makeLabel(FontRole::caption2, Tone::secondary);
    bounds->addWidget(row.min);
    bounds->addStretch();
    bounds->addWidget(row.max);
    column->addLayout(bounds);
    content()->addWidget(row.widget);
    return row;
}

void FanSectionView::setModel(const std::vector<FanRow>& fans) {
    while (rows_.size() < fans.size()) rows_.push_back(makeRow());
    // Rows only ever grow. With four rows and two fans, rows 2 and 3 are hidden and keep their old
    // text until a longer list shows them again.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto& row = rows_[i];
        row.widget->setVisible(i < fans.size());
        if (i >= fans.size()) continue;
        const auto& fan = fans[i];
        setLabelText(row.name, fan.name);
        setLabelText(row.rpm, fan.rpmText);
        setTone(row.rpm, fan.tone);
        // The gauge and each bound caption hide when the model has no value for them, so a fan
        // without a known range shows only its name and speed.
        row.gauge->setVisible(fan.gaugeFraction.has_value());
        if (fan.gaugeFraction) row.gauge->set(*fan.gaugeFraction, fan.tone);
        row.min->setVisible(!fan.minText.empty());
        row.max->setVisible(!fan.maxText.empty());
        setLabelText(row.min, fan.minText);
        setLabelText(row.max, fan.maxText);
    }
}

}  // namespace pylonix::dashboard
