/*
 * Builds a fixed-width row of checkable tool buttons in an exclusive QButtonGroup, each button's
 * id being its index in titles. Only user clicks reach the onChanged handler, through idClicked;
 * setCurrent checks a button without emitting it.
 */
#include "UI/Components/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "UI/Components/DashboardStyle.h"

namespace pylonix::dashboard {

SegmentedPicker::SegmentedPicker(const QStringList& titles, int width, const QString& accessibleName,
                                 QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(accessibleName);
    setFixedWidth(width);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QColor selected = toneColor(Tone::quaternary, this);
    const QColor edge = toneColor(Tone::tertiary, this);
    // Border uses the tertiary tone and the checked background the quaternary tone, both written
    // as #AARRGGBB so alpha is kept.
    const QString style = QString(
                              "QToolButton { border: 1px solid %1; padding: 2px 4px; background: transparent; }"
                              "QToolButton:checked { background: %2; }")
                              .arg(edge.name(QColor::HexArgb), selected.name(QColor::HexArgb));
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(titles[i]);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFont(roleFont(FontRole::callout));
        // Shared style plus corner rules: the first button rounds its left corners, the last its
        // right, and every later button drops its left border so neighbours share one 1 px line. A
        // single title gets both roundings.
        QString corners = style;
        if (i == 0) corners += "QToolButton { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }";
        if (i == titles.size() - 1)
            corners += "QToolButton { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }";
        if (i > 0) corners += "QToolButton { border-left: none; }";
        button->setStyleSheet(corners);
        group_.addButton(button, i);
        row->addWidget(button);
        segments_.push_back(button);
    }
    group_.setExclusive(true);
    // The handler may still be unset, hence the check.
    QObject::connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (changed_) changed_(id);
    });
}

void SegmentedPicker::setCurrent(int index) {
    // An unknown index yields a null button and is ignored; an already checked button is left
    // alone.
    if (auto* button = group_.button(index); button && !button->isChecked()) button->setChecked(true);
}

int SegmentedPicker::current() const {
    // -1 while no segment is checked, as before any setCurrent or click.
    return group_.checkedId();
}

}  // namespace pylonix::dashboard
