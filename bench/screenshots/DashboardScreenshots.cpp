// Renders the dashboard to PNG files for review, on the offscreen platform
// with a fixed font: a discharging laptop with the advanced metrics shown
// and a desktop without battery, each at the narrowest and a wide width.
// Usage: pylonix_dashboard_screenshots <output directory>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "App/LoginItemService.h"
#include "UI/AppSettings.h"
#include "UI/DashboardTasksQt.h"
#include "UI/DashboardWindow.h"
#include "UI/PylonixApp.h"
#include "support/ManualClock.h"
#include "support/DashboardScenes.h"

namespace {

using namespace pylonix;

class NoLoginItems final : public LoginItemService {
public:
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    std::optional<std::string> registerApp() override { return std::nullopt; }
    std::optional<std::string> unregisterApp() override { return std::nullopt; }
};

// Finishes each job at once and reports on the next event-loop turn, so a
// screenshot shows settled results.
class ImmediateRunner final : public dashboard::BackgroundRunner {
public:
    void run(std::function<void()> work, std::function<void()> done) override {
        work();
        QTimer::singleShot(0, qApp, std::move(done));
    }
};

DashboardServices sceneServices(const ManualClock& clock) {
    DashboardServices s;
    s.readHelperStatus = [] {
        HelperStatus status;
        status.path = ProTelemetryService::defaultHelperPath;
        status.error = "Helper is not installed";
        return status;
    };
    s.installHelper = [](const std::string&) { return HelperInstallResult{false, "Helper installation failed"}; };
    s.bundledHelperPath = [] { return std::optional<std::string>(); };
    s.readProTelemetry = [] { return ProTelemetrySnapshot{}; };
    s.sampleProcesses = [] {
        return std::vector<ProcessActivityInfo>{{4211, "firefox-esr", 23.4, 310, 0, std::nullopt, 9},
                                                {1502, "Xorg", 6.1, 95, 0, std::nullopt, 4},
                                                {3120, "syncthing", 2.8, 14, 52000, std::nullopt, 2},
                                                {2210, "pipewire", 1.2, 182, 0, std::nullopt, 2},
                                                {880, "systemd-journald", 0.3, 0.4, 8000, std::nullopt, 1}};
    };
    s.now = [&clock] { return addSeconds(clock.wallNow(), 0.6); };
    s.setClipboard = [](const std::string&) {};
    s.runner = std::make_shared<ImmediateRunner>();
    s.makeTimer = [] { return std::make_unique<dashboard::QtDelayTimer>(); };
    return s;
}

bool render(scenes::Scene scene, bool advanced, const QDir& out, const QString& name) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath("Pylonix.conf"));
    settings.setFlag(AppSettings::Key::showAdvancedMetrics, advanced);
    NoLoginItems loginItems;
    ManualClock clock(dateFromSecondsSinceEpoch(1'800'000'000));
    PylonixApp app(settings, loginItems, std::make_unique<scenes::SceneSources>(scene), clock);
    auto& engine = app.context().engine;
    for (int poll = 0; poll < 24; ++poll) {
        bool published = false;
        engine.sampleAndPublish([&](const SystemPowerState&) { published = true; });
        while (!published) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        clock.advanceSeconds(2);
    }

    bool ok = true;
    for (const auto& [width, suffix] : {std::pair{440, "narrow"}, std::pair{760, "wide"}}) {
        DashboardWindow window(app.context(), sceneServices(clock));
        window.resize(width, 700);
        window.show();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        window.refreshNow();
        // The wide shots show the interface list opened.
        if (width > 440)
            if (auto* disclosure = window.findChild<QAbstractButton*>("interfacesDisclosure")) disclosure->click();
        QCoreApplication::processEvents();
        // Tall enough to show the whole column without scrolling.
        auto* column = window.findChild<QWidget*>("dashboardColumn");
        const int chrome = window.height() - window.centralWidget()->height();
        window.resize(width, column->sizeHint().height() + chrome + 2);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const QString path = out.filePath(name + "-" + suffix + ".png");
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok = false;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return ok;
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
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = render(scenes::Scene::dischargingLaptop, true, out, "dashboard-laptop-discharging");
    ok &= render(scenes::Scene::desktop, false, out, "dashboard-desktop");
    return ok ? 0 : 1;
}
