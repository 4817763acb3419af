/*
 * Builds three dropdown rows once and refreshes them from the dropdown Model. The stats row holds
 * battery, secondary and fan cells; the sensor strip holds up to three readings in a rounded
 * panel; the last row is the Low Power Mode line. Each apply writes model text and tones into
 * existing labels. It returns true when a widget's visibility changed, or when a stat cell
 * switched between its name and its notice, so the caller can refit the popup. Both stat cells
 * share makeStatCell and applyStatCell. The fan column grows its line labels on demand and keeps
 * them afterwards.
 */
#include "UI/Dropdown/StatusRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "UI/Components/DropdownParts.h"
#include "UI/Dropdown/SectionRow.h"

namespace pylonix::DropdownSections {

using namespace DropdownParts;

// Lays out an icon beside a value stacked over a label. With nameElides, the label is an
// ElidingLabel and a hidden WrappingLabel notice sits below it. Without it, notice stays null, and
// applyStatCell tests for that.
StatsRow::StatCell StatsRow::makeStatCell(QWidget* parent, bool nameElides) {
    StatCell cell;
    cell.box = new QWidget(parent);
    auto* layout = new QHBoxLayout(cell.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    cell.icon = iconLabel(16, cell.box);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    cell.value = label(FontRole::captionMono, cell.box);
    if (nameElides) {
        auto* name = new ElidingLabel(cell.box);
        name->setFont(roleFont(FontRole::caption2));
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        cell.label = name;
        cell.notice = new WrappingLabel(cell.box);
        cell.notice->setFont(roleFont(FontRole::caption2));
        cell.notice->setObjectName(QStringLiteral("statNotice"));
        setTone(cell.notice, Tone::secondary);
        // The notice stays hidden until applyStatCell receives a model with labelIsNotice set.
        cell.notice->hide();
    } else {
        cell.label = label(FontRole::caption2, cell.box);
    }
    setTone(cell.label, Tone::secondary);
    texts->addWidget(cell.value);
    texts->addWidget(cell.label);
    if (cell.notice) texts->addWidget(cell.notice);
    layout->addWidget(cell.icon);
    layout->addLayout(texts);
    return cell;
}

StatsRow::StatsRow(QWidget* parent) : QWidget(parent) {
    QWidget* stats = this;
    auto* layout = row<QHBoxLayout>(stats, 0, 6, 0);
    stats->setObjectName(QStringLiteral("statsRow"));
    // The battery cell gets no notice label, while the secondary cell does.
    batteryCell_ = makeStatCell(stats);
    batteryCell_.box->setObjectName(QStringLiteral("batteryCell"));
    secondaryCell_ = makeStatCell(stats, true);
    secondaryCell_.box->setObjectName(QStringLiteral("secondaryCell"));

    auto* fan = new QWidget(stats);
    fan->setObjectName(QStringLiteral("fanCell"));
    auto* fanLayout = new QHBoxLayout(fan);
    fanLayout->setContentsMargins(0, 0, 0, 0);
    fanLayout->setSpacing(6);
    fanIcon_ = iconLabel(16, fan);
    setIcon(fanIcon_, "fan.fill", Tone::secondary);
    // apply inserts the fan lines into this column above fanLabel_, and it reaches the column
    // through fanColumn_->layout() with a static_cast. The column's layout must therefore remain a
    // QVBoxLayout.
    fanColumn_ = new QWidget(fan);
    auto* column = new QVBoxLayout(fanColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    fanLabel_ = label(FontRole::caption2, fanColumn_);
    setTone(fanLabel_, Tone::secondary);
    column->addWidget(fanLabel_);
    fanLayout->addWidget(fanIcon_);
    fanLayout->addWidget(fanColumn_);

    // Flexible spacers that keep at least 8 apart the cells they separate.
    const auto spacer = [] { return new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum); };
    // Centred in the row at their own height: a taller fan column must not
    // pull a cell's value and label apart.
    layout->addWidget(batteryCell_.box, 0, Qt::AlignVCenter);
    layout->addItem(spacer());
    layout->addWidget(secondaryCell_.box, 0, Qt::AlignVCenter);
    layout->addItem(spacer());
    layout->addWidget(fan, 0, Qt::AlignVCenter);
}

bool StatsRow::applyStatCell(StatCell& cell, const Dropdown::StatCellModel& model) {
    setIcon(cell.icon, model.icon, Tone::secondary);
    setText(cell.value, model.value);
    setTone(cell.value, model.valueTone);
    // A notice needs both the model's flag and a notice label in the cell. The battery cell
    // therefore writes its model label into `label` even when labelIsNotice is set.
    const bool notice = model.labelIsNotice && cell.notice;
    bool switched = false;
    if (cell.notice) {
        // Only the notice's visibility change is reported. The label always takes the opposite
        // state, so this one flag covers both.
        switched = setShown(cell.notice, notice);
        setShown(cell.label, !notice);
    }
    // The text goes to whichever of the two labels is currently visible.
    setText(notice ? cell.notice : cell.label, model.label);
    // The tooltip is compared first so that an unchanged tooltip is not reset on every refresh.
    if (cell.box->toolTip() != qtext(model.tooltip)) cell.box->setToolTip(qtext(model.tooltip));
    return switched;
}

bool StatsRow::apply(const Dropdown::Model& model) {
    // With no battery cell in the model, the whole box is hidden and its contents keep their last
    // values.
    bool resized = setShown(batteryCell_.box, model.batteryCell.has_value());
    if (model.batteryCell) resized |= applyStatCell(batteryCell_, *model.batteryCell);
    resized |= applyStatCell(secondaryCell_, model.secondaryCell);

    const auto& fans = model.fanCell.lines;
    auto* column = static_cast<QVBoxLayout*>(fanColumn_->layout());
    // Adds labels until there is one per fan line. Each label is inserted at the current count, so
    // it lands after the earlier lines and before fanLabel_, which stays last. Adding a line
    // always counts as a resize.
    while (fanLines_.size() < fans.size()) {
        auto* line = label(FontRole::captionMono, fanColumn_);
        column->insertWidget(static_cast<int>(fanLines_.size()), line);
        fanLines_.push_back(line);
        resized = true;
    }
    // Extra labels are hidden rather than deleted. For example, with four labels and two fans,
    // labels 2 and 3 are hidden and are reused if the fans return.
    for (std::size_t i = 0; i < fanLines_.size(); ++i) {
        resized |= setShown(fanLines_[i], i < fans.size());
        if (i >= fans.size()) continue;
        setText(fanLines_[i], fans[i].text);
        setTone(fanLines_[i], fans[i].tone);
    }
    setText(fanLabel_, model.fanCell.label);
    return resized;
}

SensorStrip::SensorStrip(QWidget* parent) : QWidget(parent) {
    QWidget* outer = this;
    auto* layout = row<QHBoxLayout>(outer, 0, 8, 0);
    setObjectName(QStringLiteral("sensorStrip"));
    auto* panel = new RoundedPanel(Tone::quaternary, 1.0, 6, outer);
    auto* strip = new QHBoxLayout(panel);
    strip->setContentsMargins(6, 6, 6, 6);
    strip->setSpacing(8);
    for (auto& cell : sensors_) {
        cell.box = new QWidget(panel);
        auto* l = new QVBoxLayout(cell.box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(1);
        cell.value = label(FontRole::captionMono, cell.box);
        // The immediately invoked lambda makes a DemiBold copy of the captionMono role font for
        // the value.
        cell.value->setFont([] {
            QFont f = roleFont(FontRole::captionMono);
            f.setWeight(QFont::DemiBold);
            return f;
        }());
        cell.label = new ElidingLabel(cell.box);
        cell.label->setFont(roleFont(FontRole::caption2));
        setTone(cell.label, Tone::secondary);
        cell.value->setAlignment(Qt::AlignHCenter);
        cell.label->setAlignment(Qt::AlignHCenter);
        l->addWidget(cell.value);
        l->addWidget(cell.label);
        // Each box gets stretch factor 1, so the three boxes share the panel's width equally.
        strip->addWidget(cell.box, 1);
    }
    layout->addWidget(panel);
}

bool SensorStrip::apply(const Dropdown::Model& model) {
    // Only the strip's own visibility counts toward the result. Showing or hiding individual
    // sensor boxes is not reported.
    const bool resized = setShown(this, !model.sensorStrip.empty());
    for (std::size_t i = 0; i < sensors_.size(); ++i) {
        // Entries beyond three are ignored. For example, five sensors show the first three, and
        // one sensor shows box 0 and hides boxes 1 and 2.
        const bool shown = i < model.sensorStrip.size();
        setShown(sensors_[i].box, shown);
        if (!shown) continue;
        const auto& item = model.sensorStrip[i];
        setText(sensors_[i].value, item.value);
        setTone(sensors_[i].value, item.tone);
        setText(sensors_[i].label, item.label);
    }
    return resized;
}

LowPowerRow::LowPowerRow(QWidget* parent) : QWidget(parent) {
    auto* layout = row<QHBoxLayout>(this, 0, 8, 4);
    setObjectName(QStringLiteral("lowPowerRow"));
    auto* icon = iconLabel(12, this);
    setIcon(icon, "leaf.fill", Tone::yellow);
    auto* text = label(FontRole::caption, this);
    text->setText(QStringLiteral("Low Power Mode"));
    setTone(text, Tone::yellow);
    layout->addWidget(icon);
    layout->addWidget(text);
    layout->addStretch();
}

bool LowPowerRow::apply(const Dropdown::Model& model) {
    // Visibility is the row's only changing state, since its icon and text are fixed at
    // construction.
    return setShown(this, model.lowPowerMode);
}

}  // namespace pylonix::DropdownSections
