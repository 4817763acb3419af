#include "UI/TrayApp.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Engine/LiveTelemetrySources.h"
#include "Shared/InterruptSignal.h"
#include "Shared/XdgAutostartService.h"
#include "UI/Services/AppSettings.h"
#include "UI/PylonixApp.h"
#include "UI/Services/SingleInstance.h"

namespace pylonix {
namespace {

QStringList startupWarnings;

// Qt ends the process when it cannot reach the display; say why and what to
// do instead of its abort. Its own warnings are kept until start-up is over,
// so a failed start prints one clear line.
void startupMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        startupWarnings.append(message);
        return;
    }
    QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) display = qgetenv("WAYLAND_DISPLAY");
    std::fprintf(stderr,
                 "Error: Cannot open the display \"%s\". The Pylonix tray app needs a desktop session; in a "
                 "terminal, run `pylonix status` instead.\n",
                 display.constData());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int runTrayApp(int argc, char** argv) {
    QtMessageHandler previous = qInstallMessageHandler(startupMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    for (const QString& warning : std::exchange(startupWarnings, {})) qWarning("%s", qPrintable(warning));
    // Neither the application name (the instance lock checks its holder by
    // the executable's name) nor a display name (Qt would append it to every
    // window title) is set.
    QApplication::setQuitOnLastWindowClosed(false);

    // A logout (SIGHUP, then SIGTERM), a service manager's stop, or Ctrl-C in
    // a terminal ends the app as Quit does: through its event loop, so the
    // store is closed (and a moved one's log checkpointed into it) instead of the
    // process dying with it open. The handler only writes to a pipe; the
    // notifier reads that on this thread. Installed before anything is
    // opened and kept past the app's end, so a signal during the start or
    // the closing is neither lost nor ends the process half-way (the notifier
    // acts once the event loop runs); a repeated one is ignored. Without a
    // pipe the default handling stays.
    std::optional<InterruptSignal> endSignal(std::in_place, InterruptSignal::Repeat::ignored);
    if (endSignal->descriptor() < 0) endSignal.reset();

    SingleInstance instance(SingleInstance::defaultDirectory());
    switch (instance.claim()) {
        case SingleInstance::Outcome::primary: break;
        case SingleInstance::Outcome::unguarded:
            std::fprintf(stderr, "Warning: Cannot create %s; a second Pylonix would not be noticed.\n",
                         qPrintable(SingleInstance::defaultDirectory()));
            break;
        case SingleInstance::Outcome::forwarded: return 0;
        case SingleInstance::Outcome::failed:
            std::fprintf(stderr, "Error: Another Pylonix is running but does not answer. Quit it and start again.\n");
            return 1;
    }

    AppSettings settings;
    auto loginItems = XdgAutostartService::forCurrentUser();
    std::unique_ptr<PylonixApp> app;
    try {
        app = std::make_unique<PylonixApp>(settings, loginItems, std::make_unique<LiveTelemetrySources>());
    } catch (const std::exception& error) {  // not even a store in memory could be opened
        std::fprintf(stderr, "Error: %s\n", error.what());
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::dashboardRequested, app.get(), &PylonixApp::openDashboard);
    std::optional<QSocketNotifier> endNotifier;
    if (endSignal) {
        endNotifier.emplace(endSignal->descriptor(), QSocketNotifier::Read);
        // The pipe stays readable: one quit is enough.
        QObject::connect(&*endNotifier, &QSocketNotifier::activated, app.get(), [&endNotifier, &app] {
            endNotifier->setEnabled(false);
            app->quit();
        });
    }
    app->start();
    return application.exec();
}

}  // namespace pylonix
