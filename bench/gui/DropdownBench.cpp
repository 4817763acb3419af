// Cost of the tray dropdown: building its model, a refresh (model and widget
// update) and a repaint of the whole popup, on the offscreen platform.
#include <QApplication>
#include <QTemporaryDir>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>

#include <benchmark/benchmark.h>

#include "UI/MenuBarDropdown.h"
#include "support/DropdownFixtures.h"
#include "support/FixedDropdownSource.h"

using namespace pylonix;

namespace {

// A laptop with a full 60-state history, in one graph mode.
struct Popup {
    fixtures::FixedDropdownSource source;
    QueueExecutor executor;
    Dropdown::Settings settings;
    MenuBarDropdown dropdown;

    explicit Popup(const char* mode)
        : settings(fixtures::face(mode)),
          dropdown(source, executor, {[this] { return settings; }, {}, {}, {}}, {}, {}) {
        source.states = fixtures::history(fixtures::dischargingLaptop, 60);
        source.state = source.states.back();
        source.bytesIn = 734'003'200;
        source.bytesOut = 48'234'496;
        dropdown.show();
        dropdown.refreshNow();
        dropdown.resize(dropdown.sizeHint());
    }
    // The next poll: a new state joins the history, the oldest leaves.
    void poll(int i) {
        source.states.erase(source.states.begin());
        source.states.push_back(fixtures::dischargingLaptop(i * 0.35));
        source.state = source.states.back();
    }
};

void DropdownModel(benchmark::State& state) {
    Popup popup("power");
    const Dropdown::SessionQuickState session;
    for (auto _ : state) {
        auto model = Dropdown::model({popup.source.state, popup.source.states, popup.source.bytesIn,
                                      popup.source.bytesOut, std::nullopt, popup.settings, session, false});
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(DropdownModel);

void DropdownRefresh(benchmark::State& state, const char* mode) {
    Popup popup(mode);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        popup.poll(++i);
        state.ResumeTiming();
        popup.dropdown.refreshNow();
        // The layout work the new texts queue belongs to the refresh.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}
BENCHMARK_CAPTURE(DropdownRefresh, power, "power");
BENCHMARK_CAPTURE(DropdownRefresh, temperature, "temperature");
BENCHMARK_CAPTURE(DropdownRefresh, network, "network");

// The whole popup painted at the device pixel ratio given as the argument.
void DropdownRepaint(benchmark::State& state, const char* mode) {
    Popup popup(mode);
    const auto ratio = static_cast<int>(state.range(0));
    QImage image(popup.dropdown.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        QPainter painter(&image);
        popup.dropdown.render(&painter);
    }
}
BENCHMARK_CAPTURE(DropdownRepaint, power, "power")->Arg(1)->Arg(2);
BENCHMARK_CAPTURE(DropdownRepaint, temperature, "temperature")->Arg(1)->Arg(2);
BENCHMARK_CAPTURE(DropdownRepaint, network, "network")->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The dashboard's app opens a session store: a temporary one.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
