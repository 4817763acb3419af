// Renders the tray dropdown for fixed machine states in each graph mode to
// PNG files, for people to look at (never compared by tests); and the
// desktop in low-impact mode, whose power reading the setting skips.
//   pylonix_dropdown_screenshots <output directory>
#include <algorithm>
#include <chrono>
#include <vector>

#include "OffscreenShots.h"
#include "UI/MenuBarDropdown.h"
#include "support/DropdownFixtures.h"
#include "support/FixedDropdownSource.h"

using namespace pylonix;

namespace {

struct Machine {
    const char* name;
    SystemPowerState (*make)(double);
    std::uint64_t bytesIn;
    std::uint64_t bytesOut;
    Dropdown::SessionQuickState session;
    std::vector<const char*> modes = {"power", "temperature", "network"};
    bool lowImpact = false;
};

// As the engine polls it with low-impact mode on from the start: no RAPL
// figures, marked as skipped by the setting.
SystemPowerState lowImpactDesktop(double t) {
    SystemPowerState state = fixtures::desktop(t);
    state.power.reset();
    state.siliconPowerSkipped = true;
    state.timestamp = Date{std::chrono::seconds(1'800'000'000)};
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    return screenshots::run(argc, argv, [](const QDir& out) {
        Dropdown::SessionQuickState recording{"Power Session Dec 14, 2026 at 7:42 PM", 1325, 9.84, 3.621, 1, std::nullopt};
        const Machine machines[] = {
            {"discharging-laptop", fixtures::dischargingLaptop, 734'003'200, 48'234'496, {}},
            {"charging-laptop", fixtures::chargingLaptop, 1'288'490'188, 96'468'992, recording},
            {"desktop", fixtures::desktop, 6'871'947'673, 412'316'860, {}},
            {"desktop-low-impact", lowImpactDesktop, 6'871'947'673, 412'316'860, {}, {"power"}, true},
        };
        QueueExecutor executor;  // report copies are not exercised here
        for (const auto& machine : machines) {
            for (const char* mode : machine.modes) {
                fixtures::FixedDropdownSource source;
                source.states = fixtures::history(machine.make, 40);
                source.state = source.states.back();
                source.bytesIn = machine.bytesIn;
                source.bytesOut = machine.bytesOut;
                source.utilization = 0.02;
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
