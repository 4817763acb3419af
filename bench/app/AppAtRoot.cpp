// The tray app over another root: the same app, engine and tray icon as
// `pylonix`, its readers pointed at a fake tree (tests/fixtures/sysfs-laptop),
// with its engine polling as after the popup was opened and closed once.
// Settings and sessions go to the given folder, so nothing of the user's is
// read or changed; with "dashboard" the dashboard opens too.
// Usage: pylonix_app_at_root <root> <folder> [dashboard]
#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "Engine/LiveTelemetrySources.h"
#include "Shared/LoginItemService.h"
#include "UI/Services/AppSettings.h"
#include "UI/PylonixApp.h"

namespace {

class NoLoginItems final : public pylonix::LoginItemService {
public:
    pylonix::LoginItemStatus status() const override { return pylonix::LoginItemStatus::notRegistered; }
    std::optional<std::string> registerApp() override { return std::nullopt; }
    std::optional<std::string> unregisterApp() override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <root> <folder> [dashboard]\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::filesystem::path folder(argv[2]);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((folder / "data").string()));
    pylonix::AppSettings settings(QString::fromStdString((folder / "Pylonix.conf").string()));
    NoLoginItems loginItems;
    // On the heap as the program keeps it: the engine's worker reads what
    // the engine holds at every poll, and on this machine a wake costs more
    // for each 2 MB region it touches (the main thread's stack would be one
    // more that the program does not pay).
    auto app = std::make_unique<pylonix::PylonixApp>(
        settings, loginItems, std::make_unique<pylonix::LiveTelemetrySources>(std::filesystem::path(argv[1])));
    app->start();
    app->context().engine.start();
    if (argc == 4 && std::string_view(argv[3]) == "dashboard") app->openDashboard();
    return application.exec();
}
