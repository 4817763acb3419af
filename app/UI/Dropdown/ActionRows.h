#pragma once
// The dropdown's action rows at its foot: open the dashboard, quit.
#include <QWidget>
#include <functional>

namespace pylonix::DropdownSections {

class ActionRows final : public QWidget {
public:
    ActionRows(QWidget* parent, std::function<void()> openDashboard, std::function<void()> quit);
};

}  // namespace pylonix::DropdownSections
