#pragma once
// The "Pro Telemetry" panel's widgets: helper status, the "Enabled" switch,
// install and refresh buttons, the last sample time and the message line.
#include <functional>
#include <QPushButton>
#include "UI/Components/DashboardPainted.h"
#include "UI/ViewModels/ProTelemetryPanelModel.h"

namespace pylonix {
class SwitchToggle;
}

namespace pylonix::dashboard {

class ProTelemetryPanelWidget final : public SectionBox {
public:
    struct Actions {
        std::function<void(bool)> setEnabled;
        std::function<void()> install;
        std::function<void()> refresh;
    };
    ProTelemetryPanelWidget(Actions actions, QWidget* parent = nullptr);
    void setView(const ProTelemetryPanelView& view, bool enabled);

    SwitchToggle* enabledSwitch() const { return enabled_; }
    QPushButton* installButton() const { return install_; }
    QPushButton* refreshButton() const { return refresh_; }

private:
    QLabel* title_;
    QLabel* detail_;
    SwitchToggle* enabled_;
    QPushButton* install_;
    QPushButton* refresh_;
    QLabel* lastSample_;
    QLabel* message_;
};

}  // namespace pylonix::dashboard
