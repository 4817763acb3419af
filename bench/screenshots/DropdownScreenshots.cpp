// Renders the tray dropdown for fixed machine states in each graph mode to
// PNG files, for people to look at (never compared by tests); and, in each
// mode, the desktop with and without RAPL counters as the engine polls it
// with low-impact mode on from the start.
//   pylonix_dropdown_screenshots <output directory>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/MetricsEngine.h"
#include "OffscreenShots.h"
#include "UI/MenuBarDropdown.h"
#include "Utilities/Executor.h"
#include "support/DashboardScenes.h"
#include "support/DropdownFixtures.h"
#include "support/FixedDropdownSource.h"
#include "support/ManualClock.h"

using namespace pylonix;
using namespace std::chrono_literals;

namespace {

struct Machine {
    const char* name;
    std::vector<SystemPowerState> states;  // oldest first
    std::uint64_t bytesIn;
    std::uint64_t bytesOut;
    Dropdown::SessionQuickState session;
    bool lowImpact = false;
};

Machine fixed(const char* name, SystemPowerState (*make)(double), std::uint64_t bytesIn, std::uint64_t bytesOut,
              Dropdown::SessionQuickState session = {}) {
    return {name, fixtures::history(make, 40), bytesIn, bytesOut, std::move(session)};
}

// The engine over `scene` with low-impact mode on from its start, as the app
// sets it from the stored setting, polled every 2 s for 40 polls.
Machine polledInLowImpactMode(const char* name, scenes::Scene scene) {
    QueueExecutor executor;
    ManualClock clock;
    MetricsEngine engine(2.0, 60, std::make_unique<scenes::SceneSources>(scene), executor, clock);
    engine.setLowImpactMode(true);
    for (int poll = 0; poll < 40; ++poll) {
        bool published = false;
        engine.sampleAndPublish([&](const SystemPowerState&) { published = true; });
        executor.runUntilForTesting([&] { return published; }, 30s);
        clock.advanceSeconds(2);
    }
    return {name, engine.history().get(), engine.totalBytesInSinceStart().get(),
            engine.totalBytesOutSinceStart().get(), {}, true};
}

}  // namespace

int main(int argc, char** argv) {
    return screenshots::run(argc, argv, [](const QDir& out) {
        Dropdown::SessionQuickState recording{"Power Session Dec 14, 2026 at 7:42 PM", 1325, 9.84, 3.621, 1, std::nullopt};
        const Machine machines[] = {
            fixed("discharging-laptop", fixtures::dischargingLaptop, 734'003'200, 48'234'496),
            fixed("charging-laptop", fixtures::chargingLaptop, 1'288'490'188, 96'468'992, recording),
            fixed("desktop", fixtures::desktop, 6'871'947'673, 412'316'860),
            polledInLowImpactMode("desktop-low-impact", scenes::Scene::desktop),
            polledInLowImpactMode("desktop-no-rapl-low-impact", scenes::Scene::desktopWithoutCounters),
        };
        QueueExecutor executor;  // report copies are not exercised here
        for (const auto& machine : machines) {
            for (const char* mode : {"power", "temperature", "network"}) {
                fixtures::FixedDropdownSource source;
                source.states = machine.states;
                source.state = source.states.back();
                source.bytesIn = machine.bytesIn;
                source.bytesOut = machine.bytesOut;
                source.utilization = 0.02;
                source.engineLowImpact = machine.lowImpact;
                Dropdown::Settings settings;
                settings.menuGraphModeRaw = mode;
                settings.lowImpactMode = machine.lowImpact;
                MenuBarDropdown dropdown(source, executor, {[&] { return settings; }, {}, {}, {}}, {}, {});
                dropdown.setSessionState(machine.session);
                dropdown.show();
                dropdown.refreshNow();
                // As the tray popup shows it: its one width, its content's height there.
                const int width = dropdown.sizeHint().width();
                dropdown.resize(width, std::max(dropdown.heightForWidth(width), dropdown.minimumSizeHint().height()));
                if (!screenshots::save(dropdown.grab(), out, QStringLiteral("dropdown-%1-%2").arg(machine.name, mode)))
                    return false;
            }
        }
        return true;
    });
}
