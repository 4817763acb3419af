#pragma once
// The dropdown's recording quick controls: the start/stop button, the
// active session's title and figures, a hint while none records, and the
// recorder's last error.
#include <QWidget>
#include <array>
#include <functional>

#include "UI/ViewModels/DropdownModel.h"

class QLabel;
class QToolButton;

namespace pylonix::DropdownParts {
class ElidingLabel;
}  // namespace pylonix::DropdownParts

namespace pylonix::DropdownSections {

class SessionSection final : public QWidget {
public:
    SessionSection(QWidget* parent, std::function<void()> buttonClicked);

    // Returns whether a part appeared or disappeared.
    bool apply(const Dropdown::SessionBlockModel& session);

private:
    QToolButton* sessionButton_ = nullptr;
    QWidget* activeBlock_ = nullptr;
    DropdownParts::ElidingLabel* sessionTitle_ = nullptr;
    std::array<QLabel*, 3> sessionFigures_{};
    QLabel* sessionHint_ = nullptr;
    QLabel* sessionError_ = nullptr;
};

}  // namespace pylonix::DropdownSections
