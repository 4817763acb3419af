// Cost of a dashboard refresh (every section's model and the in-place widget
// update, with the layout work it queues) after a poll, for a discharging
// laptop with the advanced metrics shown and for a desktop, each with a full
// 60-state history, on the offscreen platform.
#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Shared/LoginItemService.h"
#include "UI/Services/AppSettings.h"
#include "UI/DashboardTasksQt.h"
#include "UI/DashboardWindow.h"
#include "UI/PylonixApp.h"
#include "support/DateArithmetic.h"
#include "support/ManualClock.h"
#include "support/DashboardFakes.h"
#include "support/DashboardScenes.h"

using namespace pylonix;

namespace {

using dashboard::testing::NoLoginItems;

using dashboard::testing::IdleRunner;

// Members are built in declaration order, and that order is required: settings uses dir's path,
// and app takes settings, loginItems and clock, which must already exist.
struct Dashboard {
    QTemporaryDir dir;
    AppSettings settings{dir.filePath("Pylonix.conf")};
    NoLoginItems loginItems;
    ManualClock clock{dateFromSecondsSinceEpoch(1'800'000'000)};
    PylonixApp app;
    IdleRunner runner;
    std::unique_ptr<DashboardWindow> window;

    // The window is created only after historyLimit polls, so the first refresh already sees a
    // full history.
    Dashboard(scenes::Scene scene, bool advanced)
        : app(settings, loginItems, std::make_unique<scenes::SceneSources>(scene), clock) {
        settings.setFlag(AppSettings::Key::showAdvancedMetrics, advanced);
        for (int i = 0; i < PylonixApp::historyLimit; ++i) poll();
        DashboardServices services;
        services.readHelperStatus = [] { return HelperStatus{}; };
        services.now = [this] { return clock.wallNow(); };
        services.runner = &runner;
        services.makeTimer = [] { return std::make_unique<dashboard::QtDelayTimer>(); };
        window = std::make_unique<DashboardWindow>(app.context(), std::move(services));
        window->resize(480, 700);
        window->show();
        QCoreApplication::processEvents();
        window->refreshNow();
    }
    void poll() {
        bool published = false;
        // sampleAndPublish reports publication through the callback; events are pumped in slices
        // of at most 1 ms until it arrives.
        app.context().engine.sampleAndPublish([&](const SystemPowerState&) { published = true; });
        while (!published) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Each poll advances the manual clock by the 2 s poll interval, so every state gets a new
        // timestamp.
        clock.advanceSeconds(2);
    }
};

// The poll runs with timing paused, so only the refresh and its layout work are measured.
void DashboardRefresh(benchmark::State& state, scenes::Scene scene, bool advanced) {
    Dashboard dashboard(scene, advanced);
    for (auto _ : state) {
        state.PauseTiming();
        dashboard.poll();
        state.ResumeTiming();
        dashboard.window->refreshNow();
        // Delivers the LayoutRequest events the refresh posted, so their layout work counts in the
        // timing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}
BENCHMARK_CAPTURE(DashboardRefresh, laptopAdvanced, scenes::Scene::dischargingLaptop, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DashboardRefresh, desktop, scenes::Scene::desktop, false)->Unit(benchmark::kMicrosecond);

}  // namespace
