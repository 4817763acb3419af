// Renders the app's windows to PNG files for review, on the offscreen
// platform with a fixed font, over a temporary settings file and the laptop
// fixture tree. Usage: pylonix_screenshots <output directory>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "App/LoginItemService.h"
#include "Engine/LiveTelemetrySources.h"
#include "UI/AppSettings.h"
#include "UI/PylonixApp.h"
#include "UI/SettingsView.h"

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
    const QString path = out.filePath(name + ".png");
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The app opens a session store: a temporary one, never the user's.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication application(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 10));
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir dir;
    AppSettings settings(dir.filePath("Pylonix.conf"));
    RefusingLoginItems loginItems;
    PylonixApp app(settings, loginItems,
                   std::make_unique<LiveTelemetrySources>(PYLONIX_SOURCE_DIR "/tests/fixtures/sysfs-laptop"));

    bool ok = true;
    app.openSettings();
    ok &= save(app.settingsWindow(), out, "settings");
    // The failed registration's message under the switch.
    if (auto* toggle = app.settingsWindow()->findChild<QAbstractButton*>("launchAtLoginSwitch")) toggle->click();
    ok &= save(app.settingsWindow(), out, "settings-launch-error");
    // The end of the form, scrolled into view.
    if (auto* scroll = app.settingsWindow()->findChild<QScrollArea*>()) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        ok &= save(app.settingsWindow(), out, "settings-end");
    }
    return ok ? 0 : 1;
}
