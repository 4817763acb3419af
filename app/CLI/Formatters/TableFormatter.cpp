#include "CLI/Formatters/TableFormatter.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "CLI/Formatters/TableSections.h"
#include "Utilities/SameText.h"

namespace pylonix {

namespace TableDrawing {

namespace {

// Bit for bit the same: a reading drawn from the same values draws the same text (-0.0 and 0.0,
// which compare equal, are written differently; a NaN is the same NaN). Every member of a record
// that a box draws is compared: a member added to one must be placed in its list below (or said
// not to be drawn) or this does not compile.
template <class A, class B>
bool same(const A& a, const B& b);

auto members(const BatteryInfo& b) {
    const auto& [a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18] = b;
    return std::tie(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18);
}
auto members(const PowerMetrics::Channels& c) {
    const auto& [a1, a2, a3, a4] = c;
    return std::tie(a1, a2, a3, a4);
}
auto members(const PowerMetrics& p) {
    const auto& [a1, a2, a3, a4, a5, a6, a7, a8, a9] = p;
    return std::tie(a1, a2, a3, a4, a5, a6, a7, a8, a9);
}
auto members(const ThermalInfo& t) {
    const auto& [a1, a2, a3] = t;
    return std::tie(a1, a2, a3);
}
auto members(const FanInfo& f) {
    const auto& [a1, a2, a3, a4, a5] = f;
    return std::tie(a1, a2, a3, a4, a5);
}
// The sensors box shows a sensor's name and temperature, not its key (16 keys compared every
// second for nothing).
auto members(const TemperatureSensor& t) {
    const auto& [key, name, temperature] = t;
    return std::tie(name, temperature);
}
auto members(const NetworkInterfaceStats& n) {
    const auto& [a1, a2, a3, a4, a5, a6] = n;
    return std::tie(a1, a2, a3, a4, a5, a6);
}
auto members(const NetworkProcessInfo& n) {
    const auto& [a1, a2, a3, a4, a5, a6, a7] = n;
    return std::tie(a1, a2, a3, a4, a5, a6, a7);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

// Tuples are compared member by member, and may hold the values or references to them.
template <class A, class B>
bool same(const A& a, const B& b) {
    using T = A;
    if constexpr (IsTuple<T>::value) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (same(std::get<I>(a), std::get<I>(b)) && ...);
        }(std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (!std::is_same_v<A, B>) {
        static_assert(std::is_same_v<A, B>, "compared values of different types");
        return false;
    } else if constexpr (std::is_floating_point_v<T>) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    } else if constexpr (IsOptional<T>::value) {
        return a.has_value() == b.has_value() && (!a || same(*a, *b));
    } else if constexpr (IsVector<T>::value) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return sameText(a, b);
    } else if constexpr (std::is_class_v<T>) {
        return same(members(a), members(b));
    } else {
        return a == b;  // integers, booleans, enumerations, texts
    }
}

}  // namespace

template <class Inputs, class Current, class Draw>
void Canvas::cachedBox(CachedBox<Inputs>& cache, const Current& inputs, const Draw& draw) {
    const std::string_view lineBreak(lineBreak_, lines_ > 0 ? lineBreakSize_ : 0);
    if (cache.inputs && cache.useColor == useColor_ && sameText(cache.lineBreak, lineBreak) && same(*cache.inputs, inputs)) {
        text_.append(cache.text);
        lines_ += cache.lines;
        return;
    }
    const std::size_t start = text_.size();
    const std::size_t lines = lines_;
    draw();
    cache.inputs = inputs;
    cache.text.assign(text_, start);
    cache.lines = lines_ - lines;
    cache.lineBreak = lineBreak;
    cache.useColor = useColor_;
}

namespace {

// The monitor's boxes as last drawn on this thread: from one second to the next most readings
// are the same, and a box drawn from the same readings is the same text.
struct MonitorBoxes {
    CachedBox<BatteryInfo> battery;
    CachedBox<std::tuple<PowerMetrics, std::optional<double>>> power;
    CachedBox<ThermalInfo> thermal;
    CachedBox<std::vector<FanInfo>> fans;
    CachedBox<std::vector<TemperatureSensor>> sensors;
    CachedBox<std::tuple<std::vector<NetworkInterfaceStats>, std::vector<NetworkProcessInfo>>> network;
};
thread_local MonitorBoxes monitorBoxes;

// The status boxes; with `boxes`, those drawn from the same readings as last time are copied.
void drawStatus(Canvas& canvas, const SystemPowerState& state, MonitorBoxes* boxes = nullptr) {
    const auto draw = [&](auto cache, const auto& inputs, const auto& drawBox) {
        if (boxes != nullptr) canvas.cachedBox(boxes->*cache, inputs, drawBox);
        else drawBox();
    };
    if (state.battery) draw(&MonitorBoxes::battery, *state.battery, [&] { drawBattery(canvas, *state.battery); });
    if (state.power) {
        const auto phantom = TableFormatter::phantomPower(state);
        draw(&MonitorBoxes::power, std::tuple(*state.power, phantom), [&] { drawPower(canvas, *state.power, phantom); });
    }
    draw(&MonitorBoxes::thermal, state.thermal, [&] { drawThermal(canvas, state.thermal); });
    if (!state.fans.empty()) draw(&MonitorBoxes::fans, state.fans, [&] { drawFans(canvas, state.fans); });
    if (!state.sensors.empty()) draw(&MonitorBoxes::sensors, state.sensors, [&] { drawSensors(canvas, state.sensors); });
    if (!state.network) return;
    const auto& n = *state.network;
    if (n.hasActiveInterfaces()) draw(&MonitorBoxes::network, std::tie(n.interfaces, n.processes), [&] { drawNetwork(canvas, n); });
}

}  // namespace

}  // namespace TableDrawing

using namespace TableDrawing;

std::string TableFormatter::formatStatus(const SystemPowerState& state) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawStatus(canvas, state); });
}

std::string TableFormatter::formatMonitor(const SystemPowerState& state) const {
    std::string text;
    formatMonitor(state, text);
    return text;
}

void TableFormatter::formatMonitor(const SystemPowerState& state, std::string& text, MonitorLayout layout) const {
    constexpr std::size_t kFrameLines = 30;
    // Each frame is drawn over the last: every line clears what is left of the previous one
    // beyond its end (a box that got narrower), and the frame clears what is below it.
    constexpr std::string_view kClearLineRest = "\x1b[K";
    const bool redrawn = layout == MonitorLayout::redrawn;
    text.clear();
    text.reserve(8192);  // a laptop's frame is about 4.5 KB: one allocation, kept by a reused text
    Canvas canvas(text, useColor_, redrawn ? kClearLineRest : std::string_view());
    auto& header = canvas.line();
    if (useColor_) header.append(colorCode(ANSIColor::green));
    header.append("  Pylonix Monitor  ");
    appendIso8601(header, state.timestamp);
    header.append("  (Ctrl+C to stop)");
    if (useColor_) header.append(kReset);
    canvas.line();
    drawStatus(canvas, state, &monitorBoxes);
    if (!redrawn) return;
    text.append(kClearLineRest);
    for (std::size_t n = canvas.lines(); n < kFrameLines; ++n) text.append("\n\x1b[2K");
    text.append("\x1b[J");
}

}  // namespace pylonix
