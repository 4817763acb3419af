/*
 * Builds the sampling controls and keeps them in step with the settings. The constructor wires the
 * stepper's two buttons to `step` with fixed deltas and the check box to `setLowImpact`, and never
 * sets their state itself. `apply` is then called with each new model to show the interval text,
 * keep the stepper inside its range, mirror the low-impact setting and show or hide the poll
 * warning. Its result is only whether that warning's visibility changed.
 */
#include "UI/Dropdown/ControlsSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "UI/Components/DropdownParts.h"
#include "UI/Dropdown/SectionRow.h"

namespace pylonix::DropdownSections {

using namespace DropdownParts;

ControlsSection::ControlsSection(QWidget* parent, std::function<void(double delta)> step,
                                 std::function<void(bool on)> setLowImpact)
    : QWidget(parent) {
    QWidget* controls = this;
    auto* layout = row<QVBoxLayout>(controls, 0, 8, 8);
    controls->setObjectName(QStringLiteral("dropdownControls"));
    controls->setFont(roleFont(FontRole::caption));

    auto* stepper = new QHBoxLayout;
    stepper->setSpacing(6);
    auto* icon = iconLabel(16, controls);
    setIcon(icon, "arrow.clockwise", Tone::secondary);
    auto* title = label(FontRole::caption, controls);
    title->setText(QStringLiteral("Refresh"));
    intervalText_ = label(FontRole::caption, controls);
    intervalText_->setObjectName(QStringLiteral("refreshInterval"));
    setTone(intervalText_, Tone::secondary);
    auto stepButton = [&](const QString& text, double delta) {
        auto* button = new QToolButton(controls);
        button->setText(text);
        button->setFixedSize(20, 18);
        // `step` and the button's delta are captured by value, so each click sends that button's
        // own fixed delta.
        connect(button, &QToolButton::clicked, this, [step, delta] { step(delta); });
        return button;
    };
    intervalDown_ = stepButton(QStringLiteral("\u2212"), -0.5);
    intervalUp_ = stepButton(QStringLiteral("+"), 0.5);
    intervalDown_->setObjectName(QStringLiteral("refreshDown"));
    intervalUp_->setObjectName(QStringLiteral("refreshUp"));
    const QString stepTip = QStringLiteral("How often Pylonix polls power and thermal metrics");
    for (QWidget* w : std::initializer_list<QWidget*>{title, intervalText_, intervalDown_, intervalUp_}) w->setToolTip(stepTip);
    stepper->addWidget(icon);
    stepper->addWidget(title);
    stepper->addStretch();
    stepper->addWidget(intervalText_);
    stepper->addWidget(intervalDown_);
    stepper->addWidget(intervalUp_);
    layout->addLayout(stepper);

    lowImpact_ = new QCheckBox(QStringLiteral("Low-impact mode"), controls);
    lowImpact_->setObjectName(QStringLiteral("lowImpactMode"));
    lowImpact_->setIcon(symbolIcon("leaf", Tone::secondary, palette(), 14));
    lowImpact_->setToolTip(
        QStringLiteral("Skip silicon power breakdown and sensor fallback to reduce Pylonix's own energy cost"));
    // toggled fires on a programmatic setChecked as well as on a click, which is why apply blocks
    // signals when it syncs the box.
    connect(lowImpact_, &QCheckBox::toggled, this, std::move(setLowImpact));
    layout->addWidget(lowImpact_);

    pollWarning_ = label(FontRole::caption, controls);
    pollWarning_->setObjectName(QStringLiteral("pollWarning"));
    pollWarning_->setWordWrap(true);
    setTone(pollWarning_, Tone::orange);
    layout->addWidget(pollWarning_);
}

bool ControlsSection::apply(const Dropdown::Model& model, const Dropdown::Settings& current) {
    setText(intervalText_, model.refreshIntervalText);
    const double interval = current.refreshInterval;
    // The stepper stays within 0.5 to 60: at 0.5 the down button is disabled, at 60 the up button
    // is, and at 2.0 both work.
    intervalDown_->setEnabled(!(interval <= 0.5));
    intervalUp_->setEnabled(!(interval >= 60));
    // The box is only touched when it differs, and then with its signals blocked, so mirroring the
    // setting never echoes back through setLowImpact.
    if (lowImpact_->isChecked() != current.lowImpactMode) {
        const QSignalBlocker block(lowImpact_);
        lowImpact_->setChecked(current.lowImpactMode);
    }
    // The label is emptied when there is no warning; only the change in its visibility is reported
    // to the caller.
    setText(pollWarning_, model.pollWarning.value_or(std::string()));
    return setShown(pollWarning_, model.pollWarning.has_value());
}

}  // namespace pylonix::DropdownSections
