#pragma once
// The dropdown's sampling settings: the refresh interval stepper, the
// low-impact switch and the warning when polls take too long.
#include <QWidget>
#include <functional>

#include "UI/ViewModels/DropdownModel.h"

class QCheckBox;
class QLabel;
class QToolButton;

namespace pylonix::DropdownSections {

class ControlsSection final : public QWidget {
public:
    // `step` gets the change the stepper asks for (±0.5 s), `setLowImpact`
    // the switch's new state.
    ControlsSection(QWidget* parent, std::function<void(double delta)> step, std::function<void(bool on)> setLowImpact);

    // `current` is the settings the model was built from. Returns whether the
    // warning appeared or disappeared.
    bool apply(const Dropdown::Model& model, const Dropdown::Settings& current);

private:
    QLabel* intervalText_ = nullptr;
    QToolButton* intervalDown_ = nullptr;
    QToolButton* intervalUp_ = nullptr;
    QCheckBox* lowImpact_ = nullptr;
    QLabel* pollWarning_ = nullptr;
};

}  // namespace pylonix::DropdownSections
