// Renders the dashboard to PNG files for review, on the offscreen platform
// with a fixed font: a discharging laptop with the advanced metrics shown
// and a desktop without battery, each at the narrowest and a wide width;
// the desktop with and without RAPL counters in low-impact mode, narrow,
// with the advanced metrics shown;
// the sessions panel while recording and while another process records;
// the History tab.
// Usage: pylonix_dashboard_screenshots <output directory>
#include <QAbstractButton>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "OffscreenShots.h"
#include "Shared/AppVersion.h"
#include "Shared/LoginItemService.h"
#include "UI/Services/AppSettings.h"
#include "UI/DashboardTasksQt.h"
#include "UI/DashboardWindow.h"
#include "UI/PylonixApp.h"
#include "UI/Sessions/SessionReportView.h"
#include "support/DateArithmetic.h"
#include "support/ManualClock.h"
#include "support/DashboardScenes.h"
#include "support/SessionHistoryScenes.h"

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
    s.sampleProcesses = [] {
        return std::vector<ProcessActivityInfo>{{4211, "firefox-esr", 23.4, 310, 0, std::nullopt, 9},
                                                {1502, "Xorg", 6.1, 95, 0, std::nullopt, 4},
                                                {3120, "syncthing", 2.8, 14, 52000, std::nullopt, 2},
                                                {2210, "pipewire", 1.2, 182, 0, std::nullopt, 2},
                                                {880, "systemd-journald", 0.3, 0.4, 8000, std::nullopt, 1}};
    };
    s.sampleProcessPass = [sample = s.sampleProcesses](bool) { return sample(); };
    s.now = [&clock] { return addSeconds(clock.wallNow(), 0.6); };
    s.setClipboard = [](const std::string&) {};
    static ImmediateRunner runner;  // runs nothing off the GUI thread, so it may last the program
    s.runner = &runner;
    s.makeTimer = [] { return std::make_unique<dashboard::QtDelayTimer>(); };
    return s;
}

// A recording's process ticks read no processes of this machine.
RecorderReads quietReads() {
    return {[](std::stop_token) { return std::vector<ProcessActivityInfo>{}; }};
}

void pollOnce(MetricsEngine& engine, ManualClock& clock) {
    bool published = false;
    engine.sampleAndPublish([&](const SystemPowerState&) { published = true; });
    while (!published) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    clock.advanceSeconds(2);
}

constexpr std::pair<int, const char*> widths[] = {{440, "narrow"}, {760, "wide"}};

// The app over the discharging laptop's scene, with settings of its own.
struct LaptopApp {
    QTemporaryDir dir;
    AppSettings settings{dir.filePath("Pylonix.ini")};
    NoLoginItems loginItems;
    ManualClock clock{dateFromSecondsSinceEpoch(1'800'000'000)};
    PylonixApp app{settings, loginItems, std::make_unique<scenes::SceneSources>(scenes::Scene::dischargingLaptop),
                   clock, quietReads()};
};

// Turns the event loop until `done` or a minute has passed (a report is
// read on a thread of its own).
void waitFor(const std::function<bool()>& done) {
    for (int waited = 0; waited < 60'000 && !done(); waited += 10) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// A dashboard at `width`, shown and settled.
std::unique_ptr<DashboardWindow> openWindow(PylonixApp& app, ManualClock& clock, int width) {
    auto window = std::make_unique<DashboardWindow>(app.context(), sceneServices(clock));
    window->resize(width, 700);
    window->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    window->refreshNow();
    return window;
}

// The sessions panel while a session records: 12 minutes on battery, then
// plugged in and charging, so the card shows its phase strip.
bool renderRecording(const QDir& out) {
    LaptopApp laptop;
    ManualClock& clock = laptop.clock;
    PylonixApp& app = laptop.app;
    auto& recorder = app.context().recorder;
    recorder.start("Video call, then charging", PowerSessionSource::app, 2, clock.wallNow());
    for (int sample = 0; sample < 540; ++sample) {
        pollOnce(app.context().engine, clock);
        SystemPowerState state = app.context().engine.currentState().get();
        if (sample >= 360 && state.battery) {
            state.battery->wattage = 27.5;
            state.battery->amperage = state.battery->wattage / state.battery->voltage;
            state.battery->isCharging = state.battery->acConnected = true;
            state.battery->chargePercent = 64 - 360 / 30 + (sample - 360) / 20;
        } else if (state.battery) {
            state.battery->chargePercent = 64 - sample / 30;
        }
        bool done = false;
        recorder.record(std::move(state), std::nullopt, [&] { done = true; });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    bool ok = true;
    for (const auto& [width, suffix] : widths) {
        auto window = openWindow(app, clock, width);
        QCoreApplication::processEvents();
        ok &= screenshots::save(window->findChild<QWidget*>("sessionPanel")->grab(), out,
                   QString("dashboard-session-recording-") + suffix);
    }
    return ok;
}

// The History tab over a stored evening (on battery, then charging) and
// four older sessions, with the evening's report read from the store file;
// then, wide, the report of the session recorded without power or
// temperature readings.
bool renderHistory(const QDir& out) {
    QTemporaryDir data;  // a store of its own, without the other shots' recordings
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    {
        PowerSessionStore store(std::string(AppVersion::shortVersion), std::nullopt, false);
        scenes::recordHistory(store, dateFromSecondsSinceEpoch(1'800'000'000 - 3600));
    }
    LaptopApp laptop;
    ManualClock& clock = laptop.clock;
    PylonixApp& app = laptop.app;
    for (int poll = 0; poll < 3; ++poll) pollOnce(app.context().engine, clock);

    // The History tab at `width` with the session titled `title` (else the
    // newest) shown, as tall as its column.
    const auto shoot = [&](int width, const std::string& title, const QString& name) {
        auto window = openWindow(app, clock, width);
        for (const auto& session : app.context().recorder.sessions())
            if (session.title == title) window->setSelectedSessionIDForTesting(session.id);
        window->setTab(dashboard::DashboardTab::history);
        auto* report = window->findChild<history::SessionReportView*>("sessionReport");
        // Shown once read; the app's first look at the store may read it again.
        const auto readFor = [](int milliseconds) {
            QEventLoop loop;
            QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
            loop.exec();
        };
        const auto shown = [&] {
            waitFor([&] { return report->isVisibleTo(window.get()) && report->report().title == title; });
        };
        shown();
        // Tall enough for the whole column: its height depends on the width
        // (the report's grids wrap), so settle it twice.
        auto* column = window->findChild<QWidget*>("dashboardColumn");
        const int chrome = window->height() - window->centralWidget()->height();
        const auto fit = [&] {
            for (int pass = 0; pass < 2; ++pass) {
                const int needed = std::max(column->sizeHint().height(), column->heightForWidth(column->width()));
                window->resize(width, needed + chrome + 2);
                for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            }
        };
        // Rows ask for their summaries when they are drawn: draw every row
        // once, then give the reader time to answer before the shot.
        fit();
        (void)window->grab();
        readFor(2000);
        window->refreshNow();
        shown();
        readFor(1000);
        fit();
        return screenshots::save(window->grab(), out, name);
    };
    bool ok = true;
    for (const auto& [width, suffix] : widths)
        ok &= shoot(width, "Video call on battery", QString("dashboard-history-") + suffix);
    ok &= shoot(760, "Build in a virtual machine", "dashboard-history-no-readings-wide");
    qputenv("XDG_DATA_HOME", previous);
    return ok;
}

// A session the command line records, as the app follows it: the sessions
// panel's card (its time and sample count, "--" for the rest), then the
// History tab's report after Delete was clicked on it, refused.
bool renderRecordedElsewhere(const QDir& out) {
    QTemporaryDir data;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    LaptopApp laptop;
    ManualClock& clock = laptop.clock;
    PylonixApp& app = laptop.app;
    pollOnce(app.context().engine, clock);
    PowerSessionStore terminal(std::string(AppVersion::shortVersion), PowerSessionStore::defaultStoreURL(), false);
    const PowerSession recording = terminal.startSession("cli del", PowerSessionSource::cli, 2, clock.wallNow());
    for (int sample = 0; sample < 48; ++sample) {
        pollOnce(app.context().engine, clock);
        terminal.appendSample(recording, app.context().engine.currentState().get(), {}, std::nullopt);
    }
    app.context().recorder.followStore();

    auto window = openWindow(app, clock, 440);
    bool ok = screenshots::save(window->findChild<QWidget*>("sessionPanel")->grab(), out,
                                "dashboard-session-recorded-elsewhere-narrow");

    window->setTab(dashboard::DashboardTab::history);
    auto* report = window->findChild<history::SessionReportView*>("sessionReport");
    waitFor([&] { return report->isVisibleTo(window.get()); });
    if (auto* remove = window->findChild<QAbstractButton*>("deleteSessionButton")) remove->click();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    window->refreshNow();
    // The list and the report's header down to the message line.
    auto* history = window->findChild<QWidget*>("sessionHistory");
    auto* message = window->findChild<QWidget*>("exportMessageRow");
    const int bottom = message->mapTo(history, QPoint(0, message->height())).y() + 12;
    ok &= screenshots::save(history->grab(QRect(0, 0, history->width(), bottom)), out,
                            "dashboard-history-refused-delete-narrow");
    window.reset();
    qputenv("XDG_DATA_HOME", previous);
    return ok;
}

struct Look {
    bool advanced = false;
    bool lowImpact = false;  // the app started in low-impact mode
    std::vector<std::pair<int, const char*>> widths{std::begin(::widths), std::end(::widths)};
};

bool render(scenes::Scene scene, const Look& look, const QDir& out, const QString& name) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath("Pylonix.ini"));
    settings.setFlag(AppSettings::Key::showAdvancedMetrics, look.advanced);
    settings.setFlag(AppSettings::Key::lowImpactMode, look.lowImpact);
    NoLoginItems loginItems;
    ManualClock clock(dateFromSecondsSinceEpoch(1'800'000'000));
    PylonixApp app(settings, loginItems, std::make_unique<scenes::SceneSources>(scene), clock, quietReads());
    for (int poll = 0; poll < 24; ++poll) pollOnce(app.context().engine, clock);

    bool ok = true;
    for (const auto& [width, suffix] : look.widths) {
        auto owned = openWindow(app, clock, width);
        DashboardWindow& window = *owned;
        // The wide shots show the interface list opened.
        if (width > 440)
            if (auto* disclosure = window.findChild<QAbstractButton*>("interfacesDisclosure")) disclosure->click();
        QCoreApplication::processEvents();
        // Tall enough to show the whole column without scrolling.
        auto* column = window.findChild<QWidget*>("dashboardColumn");
        const int chrome = window.height() - window.centralWidget()->height();
        window.resize(width, column->sizeHint().height() + chrome + 2);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        ok &= screenshots::save(window.grab(), out, name + "-" + suffix);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    return screenshots::run(argc, argv, [](const QDir& out) {
        bool ok = render(scenes::Scene::dischargingLaptop, {.advanced = true}, out, "dashboard-laptop-discharging");
        ok &= render(scenes::Scene::desktop, {}, out, "dashboard-desktop");
        ok &= render(scenes::Scene::desktop, {.advanced = true, .lowImpact = true, .widths = {widths[0]}}, out,
                     "dashboard-desktop-low-impact");
        ok &= render(scenes::Scene::desktopWithoutCounters,
                     {.advanced = true, .lowImpact = true, .widths = {widths[0]}}, out,
                     "dashboard-desktop-no-rapl-low-impact");
        ok &= renderRecording(out);
        ok &= renderHistory(out);
        ok &= renderRecordedElsewhere(out);
        return ok;
    });
}
