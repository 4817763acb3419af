// Renders the app's windows to PNG files for review, on the offscreen
// platform with a fixed font, over a temporary settings file and the Intel laptop
// fixture tree. Usage: pylonix_screenshots <output directory>
#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>

#include "Shared/LoginItemService.h"
#include "Engine/LiveTelemetrySources.h"
#include "UI/Services/AppSettings.h"
#include "UI/PylonixApp.h"
#include "UI/SettingsView.h"
#include "OffscreenShots.h"

namespace {

using namespace pylonix;

// Registration refused, as on a machine where the executable moved.
class RefusingLoginItems final : public LoginItemService {
public:
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    std::optional<std::string> registerApp() override {
        return "Could not write /home/user/.config/autostart/pylonix.desktop: Permission denied";
    }
    std::optional<std::string> unregisterApp() override { return std::nullopt; }
};

bool save(QWidget* window, const QDir& out, const QString& name) {
    window->show();
    QCoreApplication::processEvents();
    return screenshots::save(window->grab(), out, name);
}

}  // namespace

int main(int argc, char** argv) {
    return screenshots::run(argc, argv, [](const QDir& out) {
        QTemporaryDir dir;
        AppSettings settings(dir.filePath("Pylonix.ini"));
        RefusingLoginItems loginItems;
        PylonixApp app(settings, loginItems,
                       std::make_unique<LiveTelemetrySources>(PYLONIX_SOURCE_DIR "/tests/fixtures/sysfs-intel-laptop"));

        bool ok = true;
        app.openSettings();
        ok &= save(app.settingsWindowForTesting(), out, "settings");
        // The failed registration's message under the switch.
        if (auto* toggle = app.settingsWindowForTesting()->findChild<QAbstractButton*>("launchAtLoginSwitch")) toggle->click();
        ok &= save(app.settingsWindowForTesting(), out, "settings-launch-error");
        // The end of the form, scrolled into view.
        if (auto* scroll = app.settingsWindowForTesting()->findChild<QScrollArea*>()) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            ok &= save(app.settingsWindowForTesting(), out, "settings-end");
        }
        return ok;
    });
}
