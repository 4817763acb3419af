// Renders the tray dropdown for fixed machine states in each graph mode to
// PNG files, for people to look at (never compared by tests).
//   pylonix_screenshots <output directory>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QStyleFactory>
#include <cstdio>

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
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    Dropdown::SessionQuickState recording{"Power Session Dec 14, 2026 at 19:42", 1325, 9.84, 3.621, 1, std::nullopt};
    const Machine machines[] = {
        {"discharging-laptop", fixtures::dischargingLaptop, 734'003'200, 48'234'496, {}},
        {"charging-laptop", fixtures::chargingLaptop, 1'288'490'188, 96'468'992, recording},
        {"desktop", fixtures::desktop, 6'871'947'673, 412'316'860, {}},
    };
    QueueExecutor executor;  // report copies are not exercised here
    for (const auto& machine : machines) {
        for (const char* mode : {"power", "temperature", "network"}) {
            fixtures::FixedDropdownSource source;
            source.states = fixtures::history(machine.make, 40);
            source.state = source.states.back();
            source.bytesIn = machine.bytesIn;
            source.bytesOut = machine.bytesOut;
            source.utilization = 0.02;
            Dropdown::Settings settings;
            settings.menuGraphModeRaw = mode;
            MenuBarDropdown dropdown(
                source, executor, {[&] { return settings; }, {}, {}, {}}, {}, {});
            dropdown.setSessionState(machine.session);
            dropdown.show();
            dropdown.refreshNow();
            dropdown.resize(dropdown.sizeHint());
            const QString file = out.filePath(QStringLiteral("dropdown-%1-%2.png").arg(machine.name, mode));
            if (!dropdown.grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            std::printf("%s\n", qPrintable(file));
        }
    }
    return 0;
}
