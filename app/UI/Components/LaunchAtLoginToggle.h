#pragma once
// The launch-at-login switch with its power icon, an optional status line and
// the red error of the last failed change. It shows what the desktop reports.
#include <QWidget>

#include "UI/ViewModels/LaunchAtLoginModel.h"

class QLabel;

namespace pylonix {

class SwitchToggle;

class LaunchAtLoginToggle final : public QWidget {
    Q_OBJECT

public:
    LaunchAtLoginToggle(const QString& title, bool showsStatus, LoginItemService& service,
                        QWidget* parent = nullptr);
    ~LaunchAtLoginToggle() override;

    SwitchToggle* toggle() const { return toggle_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setLaunchAtLogin(bool enabled);
    void refresh();

    LoginItemService& service_;
    LaunchAtLoginModel model_;
    bool showsStatus_;
    SwitchToggle* toggle_;
    QLabel* status_;
    QLabel* error_;
};

}  // namespace pylonix
