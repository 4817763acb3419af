#include "CLI/Formatters/TableFormatter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "CLI/Formatters/TerminalText.h"
#include "Utilities/ByteFormatting.h"
#include "Utilities/Format.h"

namespace pylonix {

namespace {

using ANSIColor = TableFormatter::ANSIColor;

// Runs of one glyph (rules, bars) cut from a long run made once, not built up per frame.
class GlyphRun {
public:
    explicit GlyphRun(std::string_view glyph) : glyph_(glyph), run_(TerminalText::repeated(glyph, 128)) {}

    std::size_t bytes(std::size_t count) const { return count * glyph_.size(); }
    template <class Text>
    void append(Text& out, std::size_t count) const {
        pieces(count, [&](std::string_view piece) { out.append(piece); });
    }
    // The same written at `at`, returning the end.
    char* write(char* at, std::size_t count) const {
        pieces(count, [&](std::string_view piece) { at = std::copy_n(piece.data(), piece.size(), at); });
        return at;
    }

private:
    template <class Use>
    void pieces(std::size_t count, const Use& use) const {
        for (std::size_t left = bytes(count); left > 0;) {
            const std::size_t piece = std::min(left, run_.size());
            use(std::string_view(run_).substr(0, piece));
            left -= piece;
        }
    }

    std::string_view glyph_;
    std::string run_;
};

const GlyphRun kRule("─");
const GlyphRun kFilled("█");
const GlyphRun kEmpty("░");

constexpr std::string_view kReset = "\x1b[0m";

std::string_view colorCode(ANSIColor color) {
    switch (color) {
        case ANSIColor::green: return "\x1b[32m";
        case ANSIColor::yellow: return "\x1b[33m";
        case ANSIColor::red: return "\x1b[31m";
    }
    return "";
}

// The rows of a box written at a cursor into storage that only grows: a piece costs a bounds
// check and a copy, where a string's append is a call and more, and rows are many small pieces.
class RowText {
public:
    // Inlined, so that a piece of known size is copied without a call.
    [[gnu::always_inline]] RowText& append(std::string_view piece) {
        std::copy_n(piece.data(), piece.size(), room(piece.size()));
        size_ += piece.size();
        return *this;
    }
    [[gnu::always_inline]] RowText& push_back(char c) {
        *room(1) = c;
        ++size_;
        return *this;
    }
    // Room for `count` more bytes, written there and then kept by commit().
    [[gnu::always_inline]] char* room(std::size_t count) {
        if (storage_.size() - size_ < count) [[unlikely]] grow(count);
        return storage_.data() + size_;
    }
    void commit(std::size_t count) { size_ += count; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {storage_.data(), size_}; }
    void clear() { size_ = 0; }

private:
    [[gnu::noinline]] void grow(std::size_t count) { storage_.resize(std::max(2 * storage_.size(), size_ + count + 1024)); }

    std::string storage_;
    std::size_t size_ = 0;
};

using pylonix::appendFixed;
using pylonix::appendInteger;

void appendInteger(RowText& out, long long value) {
    char* const at = out.room(24);
    out.commit(static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at));
}

void appendFixed(RowText& out, double value, int precision, int width = 0) {
    char buffer[kFixedBufferSize];
    if (const auto text = writeFixed(buffer, value, precision, width); !text.empty()) {
        out.append(text);
        return;
    }
    std::string slow;
    appendFixed(slow, value, precision, width);
    out.append(slow);
}

// Outside names go through a string of their own to be made safe and fitted.
thread_local std::string nameText;

void appendSanitized(RowText& out, std::string_view name) {
    nameText.clear();
    TerminalText::appendSanitized(nameText, name);
    out.append(nameText);
}

// An outside name made safe and cut or filled to `width` characters.
void appendName(RowText& out, std::string_view name, std::size_t width) {
    if (TerminalText::isPrintableAscii(name)) {  // a character a byte
        out.append(name.substr(0, width));
        std::fill_n(out.room(width), width - std::min(width, name.size()), ' ');
        out.commit(width - std::min(width, name.size()));
        return;
    }
    nameText.clear();
    TerminalText::appendSanitized(nameText, name);
    TerminalText::fitWidth(nameText, 0, width);
    out.append(nameText);
}

struct BoxRow {
    std::size_t start;   // in the rows' text
    std::size_t hidden;  // code points of colour escapes, not shown
    std::size_t width;   // what is shown, once the box is drawn
};

// A box's rows, kept from frame to frame so that drawing one allocates nothing.
struct BoxRows {
    RowText text;
    std::vector<BoxRow> rows;
};
thread_local BoxRows boxRows;

// A box title written in the code, its width counted when compiling.
struct BoxTitle {
    consteval BoxTitle(const char* title) : text(title) {
        for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    std::string_view text;
    std::size_t width = 0;
};

// Bit for bit the same: a reading drawn from the same values draws the same text (-0.0 and 0.0,
// which compare equal, are written differently; a NaN is the same NaN). Every member of a record
// is compared, so a member added to one must be added to its list below or this does not compile.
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
auto members(const TemperatureSensor& t) {
    const auto& [a1, a2, a3] = t;
    return std::tie(a1, a2, a3);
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
    } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
        return same(members(a), members(b));
    } else {
        return a == b;  // integers, booleans, enumerations, texts
    }
}

// A monitor box as last drawn: what it was drawn from, and its text from its line break on.
template <class Inputs>
struct CachedBox {
    std::optional<Inputs> inputs;
    std::string text;
    std::size_t lines = 0;
    std::string lineBreak;  // and colour, which the text depends on too
    bool useColor = false;
};

// Lines of boxes drawn into one text. A box is as wide as its widest row, so its rows go to a
// scratch string first; no row or cell is a string of its own, as the monitor draws every box
// every second. A row's width is its count of code points less the colour escapes written
// through the canvas, so rows are not searched for escapes.
class Canvas {
public:
    // `lineEnd` (at most three bytes) ends every line but the last (the monitor clears each
    // line's rest with it).
    Canvas(std::string& text, bool useColor, std::string_view lineEnd = {})
        : text_(text), lineBreakSize_(lineEnd.size() + 1), useColor_(useColor), rowText_(boxRows.text), rows_(boxRows.rows) {
        std::copy_n(lineEnd.data(), lineEnd.size(), lineBreak_);
        lineBreak_[lineEnd.size()] = '\n';
        rowText_.clear();
        rows_.clear();
    }

    // Starts a line of the text and returns the text to write it into.
    std::string& line() {
        if (lines_++ > 0) text_.append(lineBreak_, lineBreakSize_);
        return text_;
    }
    std::size_t lines() const { return lines_; }

    // Starts a row of the next box and returns where to write it.
    RowText& row() {
        rows_.push_back({rowText_.size(), 0, 0});
        return rowText_;
    }
    // A row of outside text that may hold colour escapes of its own.
    void row(std::string_view text) {
        row().append(text);
        rows_.back().hidden = TerminalText::codePoints(text) - TerminalText::visibleLength(text);
    }
    // Colours what the current row gets next.
    void beginColor(ANSIColor color) { hide(colorCode(color)); }
    void endColor() { hide(kReset); }
    void colored(std::string_view text, ANSIColor color) {
        beginColor(color);
        rowText_.append(text);
        endColor();
    }
    // Draws the rows started since the last box, in a box under `title`, `titleWidth` characters
    // wide on screen.
    void box(std::string_view title, std::size_t titleWidth);
    void box(BoxTitle title) { box(title.text, title.width); }

    // A box drawn by `draw` from `inputs`, or its text from the last frame when the inputs and the
    // way lines are drawn are the same as then.
    template <class Inputs, class Current, class Draw>
    void cachedBox(CachedBox<Inputs>& cache, const Current& inputs, const Draw& draw);

private:
    void hide(std::string_view escape) {
        if (!useColor_) return;
        rowText_.append(escape);
        rows_.back().hidden += escape.size();
    }
    std::string_view rowAt(std::size_t i) const {
        const std::size_t end = i + 1 < rows_.size() ? rows_[i + 1].start : rowText_.size();
        return {rowText_.view().data() + rows_[i].start, end - rows_[i].start};
    }

    std::string& text_;
    char lineBreak_[4] = {};  // the line end and '\n'
    std::size_t lineBreakSize_;
    bool useColor_;
    std::size_t lines_ = 0;
    RowText& rowText_;
    std::vector<BoxRow>& rows_;
};

void Canvas::box(std::string_view title, std::size_t titleLength) {
    std::size_t longest = 0;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].width = TerminalText::codePoints(rowAt(i)) - rows_[i].hidden;
        longest = std::max(longest, rows_[i].width);
        shown += rows_[i].width;
    }
    const std::size_t width = std::max({longest + 2, titleLength + 4, std::size_t{40}});

    // A box is most of a frame's lines: the text grows once for all of it, and each piece is
    // copied to its place, the borders and padding as pieces of known size.
    constexpr std::string_view topLeft = "╭─ ", topRight = "╮", side = "│", bottomLeft = "╰", bottomRight = "╯";
    const std::size_t lineBreak = lineBreakSize_;
    const std::size_t topRule = width - titleLength - 4;
    const std::size_t rows = rows_.size();
    const std::size_t bytes = (lines_ > 0 ? lineBreak : 0) + topLeft.size() + title.size() + 1 + kRule.bytes(topRule) +
                              topRight.size() + rows * (lineBreak + 2 * side.size() + width - 1) - shown +
                              rowText_.size() + lineBreak + bottomLeft.size() + kRule.bytes(width - 1) +
                              bottomRight.size();
    const std::size_t start = text_.size();
    text_.resize(start + bytes);
    char* at = text_.data() + start;
    const auto put = [&at](std::string_view piece) { at = std::copy_n(piece.data(), piece.size(), at); };
    // A line break is copied whole, four bytes, and the cursor moved by its size: what follows a
    // line break is at least three bytes, written next.
    const auto newLine = [&] {
        std::memcpy(at, lineBreak_, sizeof lineBreak_);
        at += lineBreakSize_;
    };
    // Spaces copied a block at a time: a pad is followed by at least a side and the bottom line,
    // more than a block, so the block's overshoot lands on bytes written next.
    static constexpr auto kSpaces = [] {
        std::array<char, 64> spaces{};
        spaces.fill(' ');
        return spaces;
    }();
    const auto pad = [&at](std::size_t count) {
        for (;;) {
            std::memcpy(at, kSpaces.data(), kSpaces.size());
            if (count <= kSpaces.size()) break;
            at += kSpaces.size();
            count -= kSpaces.size();
        }
        at += count;
    };

    if (lines_ > 0) newLine();
    put(topLeft);
    put(title);
    *at++ = ' ';
    at = kRule.write(at, topRule);
    put(topRight);
    // The rows read through plain pointers: every byte written could otherwise be the rows' own.
    const BoxRow* const row = rows_.data();
    const char* const rowText = rowText_.view().data();
    for (std::size_t i = 0; i < rows; ++i) {
        newLine();
        put(side);
        const std::size_t end = i + 1 < rows ? row[i + 1].start : rowText_.size();
        put({rowText + row[i].start, end - row[i].start});
        pad(width - row[i].width - 1);
        put(side);
    }
    newLine();
    put(bottomLeft);
    at = kRule.write(at, width - 1);
    put(bottomRight);
    lines_ += rows + 2;
    rowText_.clear();
    rows_.clear();
}

template <class Inputs, class Current, class Draw>
void Canvas::cachedBox(CachedBox<Inputs>& cache, const Current& inputs, const Draw& draw) {
    const std::string_view lineBreak(lineBreak_, lines_ > 0 ? lineBreakSize_ : 0);
    if (cache.inputs && cache.useColor == useColor_ && cache.lineBreak == lineBreak && same(*cache.inputs, inputs)) {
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

// One text drawn on a canvas, for the sections asked for on their own.
template <class Draw>
std::string drawn(bool useColor, const Draw& draw) {
    std::string text;
    Canvas canvas(text, useColor);
    draw(canvas);
    return text;
}

// Truncates toward zero into lo...hi; NaN gives lo.
long long clampedWhole(double value, long long lo, long long hi) {
    if (!(value >= static_cast<double>(lo))) return lo;
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<long long>(value);
}

// `width` cells, the share value/max filled.
template <class Text>
void appendBar(Text& out, double value, double max, int width) {
    width = std::max(width, 0);
    const double ratio = max > 0 ? value / max : 0;
    const auto filled = static_cast<std::size_t>(clampedWhole(ratio * width, 0, width));
    kFilled.append(out, filled);
    kEmpty.append(out, static_cast<std::size_t>(width) - filled);
}

template <class Text>
void appendBatteryTime(Text& out, const BatteryInfo& b) {
    if (b.timeRemaining) {
        const int minutes = *b.timeRemaining;
        appendInteger(out, minutes / 60);
        out.push_back(':');
        if (minutes % 60 >= 0 && minutes % 60 < 10) out.push_back('0');  // as "%02d"
        appendInteger(out, minutes % 60);
        if (b.timeRemainingKind == BatteryTimeRemainingKind::untilEmpty) out.append(" left");
        if (b.timeRemainingKind == BatteryTimeRemainingKind::untilFull) out.append(" to full");
        return;
    }
    if (b.isFullyCharged) out.append("Full");
    else if (b.isPluggedInAndDraining()) out.append("Plugged in, draining");
    else if (b.isCharging) out.append("Calculating to full...");
    else if (b.acConnected) out.append("On AC");
    else out.append("Calculating...");
}

template <class Text>
void appendBatteryPower(Text& out, const BatteryInfo& b) {
    if (b.acConnected && b.isFullyCharged) {
        out.append("0.0W (full, on AC)");
    } else if (b.isPluggedInAndDraining()) {
        appendFixed(out, b.wattage, 1);
        out.append("W (PLUGGED IN, DRAINING)");
    } else if (b.isCharging) {
        out.push_back('+');
        appendFixed(out, std::fabs(b.wattage), 1);
        out.append("W (charging)");
    } else {
        appendFixed(out, b.wattage, 1);
        out.append("W (discharging)");
    }
}

void drawBattery(Canvas& canvas, const BatteryInfo& b) {
    const ANSIColor chargeColor = b.chargePercent <= 20   ? ANSIColor::red
                                  : b.chargePercent <= 50 ? ANSIColor::yellow
                                                          : ANSIColor::green;
    const auto filled = static_cast<std::size_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(b.chargePercent) * 12 / 100, 0, 12));
    auto& charge = canvas.row().append(" Charge:     ");
    canvas.beginColor(chargeColor);
    appendInteger(charge, b.chargePercent);
    charge.push_back('%');
    canvas.endColor();
    charge.append("  ");
    kFilled.append(charge, filled);
    kEmpty.append(charge, 12 - filled);
    charge.append("  ");
    appendBatteryTime(charge, b);

    auto& health = canvas.row().append(" Health:     ");
    appendInteger(health, b.healthPercent);
    health.append("%  ");
    // "Unknown" stands for a condition the kernel does not report; an empty text keeps its gap.
    if (b.knownHealth() || b.health.empty()) {
        appendSanitized(health, b.health);
        health.append("  ");
    }
    health.push_back('(');
    appendInteger(health, b.cycleCount);
    health.append(" cycles)");

    appendBatteryPower(canvas.row().append(" Power:      "), b);
    if (const auto celsius = b.knownTemperature()) {
        auto& temperature = canvas.row().append(" Temp:       ");
        appendFixed(temperature, *celsius, 1);
        temperature.append("°C");
    }
    canvas.box("Battery");
}

void drawPower(Canvas& canvas, const PowerMetrics& p, std::optional<double> phantom) {
    const double scale = std::max({p.cpuPower, p.gpuPower, p.anePower, p.ramPower, phantom.value_or(0.0), 1.0});
    const auto row = [&](std::string_view label, double value) {
        auto& out = canvas.row().append(label);
        appendBar(out, value, scale, 20);
        out.append("  ");
        appendFixed(out, value, 1, 5);
        out.push_back('W');
    };
    // A channel the machine has no counter for is not a 0 W reading.
    if (p.channels.cpu) row(" CPU:    ", p.cpuPower);
    if (p.channels.gpu) row(" GPU:    ", p.gpuPower);
    if (p.channels.ane) row(" ANE:    ", p.anePower);
    if (p.channels.dram) row(" DRAM:   ", p.ramPower);
    if (phantom) row(" Other:  ", *phantom);
    kRule.append(canvas.row().append(" "), 35);
    auto& total = canvas.row().append(" Total:  ");
    appendFixed(total, p.systemPower + phantom.value_or(0.0), 1, 35);
    total.push_back('W');
    canvas.box("Power");
}

void drawThermal(Canvas& canvas, const ThermalInfo& t) {
    canvas.row().append(" State:      ");
    switch (t.state) {
        case ThermalState::nominal: canvas.colored("Nominal", ANSIColor::green); break;
        case ThermalState::fair: canvas.colored("Fair", ANSIColor::yellow); break;
        case ThermalState::serious: canvas.colored("Serious", ANSIColor::red); break;
        case ThermalState::critical: canvas.colored("Critical", ANSIColor::red); break;
    }
    auto& pressure = canvas.row().append(" Pressure:   ").append(thermalPressureName(t.pressure)).append(" (");
    appendInteger(pressure, t.pressure);
    pressure.append("/4)");
    auto& lowPower = canvas.row().append(" Low Power:  ");
    if (t.isLowPowerMode) canvas.colored("On", ANSIColor::yellow);
    else lowPower.append("Off");
    canvas.box("Thermal");
}

void drawFans(Canvas& canvas, const std::vector<FanInfo>& fans) {
    for (const auto& fan : fans) {
        // A fan without a known range has a speed but no position in a range.
        if (!fan.hasKnownRange()) {
            auto& out = canvas.row().append(" ");
            appendSanitized(out, fan.name);
            out.append(":  ");
            appendInteger(out, fan.currentRPM);
            out.append(" RPM");
            continue;
        }
        const double span = static_cast<double>(fan.maxRPM) - fan.minRPM;
        const double percent = fan.maxRPM >= 1 && span != 0 ? (fan.currentRPM - fan.minRPM) / span * 100.0 : 0.0;
        const auto cells = static_cast<std::size_t>(clampedWhole(percent, 0, 100) / 10);
        const ANSIColor color = percent > 80 ? ANSIColor::red : percent > 50 ? ANSIColor::yellow : ANSIColor::green;
        auto& out = canvas.row().append(" ");
        appendSanitized(out, fan.name);
        out.append(":  ");
        canvas.beginColor(color);
        appendInteger(out, fan.currentRPM);
        canvas.endColor();
        out.append(" RPM  ");
        kFilled.append(out, cells);
        kEmpty.append(out, 10 - cells);
        out.append("  [");
        appendInteger(out, fan.minRPM);
        out.append("–");
        appendInteger(out, fan.maxRPM);
        out.push_back(']');
    }
    canvas.box("Fans");
}

void drawSensors(Canvas& canvas, const std::vector<TemperatureSensor>& sensors) {
    constexpr std::size_t kShown = 12;
    for (std::size_t i = 0; i < sensors.size() && i < kShown; ++i) {
        const auto& s = sensors[i];
        const ANSIColor color = s.temperature > 90   ? ANSIColor::red
                                : s.temperature > 70 ? ANSIColor::yellow
                                                     : ANSIColor::green;
        auto& out = canvas.row().append(" ");
        appendName(out, s.name, 22);
        out.push_back(' ');
        canvas.beginColor(color);
        appendFixed(out, s.temperature, 1, 5);
        canvas.endColor();
        out.append("°C");
    }
    if (sensors.size() > kShown) {
        auto& out = canvas.row().append(" ... and ");
        appendInteger(out, static_cast<long long>(sensors.size() - kShown));
        out.append(" more sensors");
    }
    canvas.box("Temperature Sensors");
}

std::string rate(double bytesPerSecond) { return formatBytesPerSec(bytesPerSecond, ByteFormatStyle::si); }
std::string bytes(std::uint64_t count) { return formatBytes(count, ByteFormatStyle::si); }

void drawNetwork(Canvas& canvas, const NetworkSnapshot& n, const std::vector<NetworkInterfaceStats>& active) {
    canvas.row().append(" Rate:   ↓").append(rate(n.totalBytesInPerSec())).append("  ↑").append(rate(n.totalBytesOutPerSec()));
    canvas.row().append(" Total:  ↓").append(bytes(n.totalBytesIn())).append("  ↑").append(bytes(n.totalBytesOut()));
    for (const auto& i : active) {
        auto& out = canvas.row().append(" ");
        appendName(out, i.name, 8);
        out.append(" ↓");
        appendName(out, rate(i.bytesInPerSec), 10);
        out.append(" ↑").append(rate(i.bytesOutPerSec)).append("  total ↓").append(bytes(i.bytesIn));
        out.append(" ↑").append(bytes(i.bytesOut));
    }
    const auto top = n.topProcesses();
    if (!top.empty()) {
        kRule.append(canvas.row().append(" "), 30);
        for (std::size_t k = 0; k < top.size() && k < 5; ++k) {
            auto& out = canvas.row().append(" ");
            appendName(out, top[k].name, 16);
            out.append(" ↓");
            appendName(out, rate(top[k].bytesInPerSec), 10);
            out.append(" ↑").append(rate(top[k].bytesOutPerSec));
        }
    }
    canvas.box("Network");
}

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
    if (const auto active = n.activeInterfaces(); !active.empty()) {
        draw(&MonitorBoxes::network, std::tie(n.interfaces, n.processes), [&] { drawNetwork(canvas, n, active); });
    }
}

std::string yesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

std::string TableFormatter::box(std::string_view title, const std::vector<std::string>& lines) {
    return drawn(false, [&](Canvas& canvas) {
        for (const auto& line : lines) canvas.row(line);
        canvas.box(title, TerminalText::visibleLength(title));
    });
}

std::string TableFormatter::horizontalBar(double value, double max, int width) {
    std::string bar;
    appendBar(bar, value, max, width);
    return bar;
}

std::string TableFormatter::formatBatteryTime(const BatteryInfo& b) {
    std::string text;
    appendBatteryTime(text, b);
    return text;
}

std::optional<double> TableFormatter::phantomPower(const SystemPowerState& state) {
    const auto rest = state.unattributedPower();
    if (!rest) return std::nullopt;
    return *rest >= 0 ? *rest : 0.0;  // a row shows no NaN
}

std::string TableFormatter::formatBatterySection(const BatteryInfo& b) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawBattery(canvas, b); });
}

std::string TableFormatter::formatPowerSection(const PowerMetrics& p, std::optional<double> phantom) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawPower(canvas, p, phantom); });
}

std::string TableFormatter::formatThermalSection(const ThermalInfo& t) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawThermal(canvas, t); });
}

std::string TableFormatter::formatFanSection(const std::vector<FanInfo>& fans) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawFans(canvas, fans); });
}

std::string TableFormatter::formatSensorSection(const std::vector<TemperatureSensor>& sensors) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawSensors(canvas, sensors); });
}

std::string TableFormatter::formatNetworkSection(const NetworkSnapshot& n) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawNetwork(canvas, n, n.activeInterfaces()); });
}

std::string TableFormatter::formatStatus(const SystemPowerState& state) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawStatus(canvas, state); });
}

std::string TableFormatter::formatMonitor(const SystemPowerState& state) const {
    std::string text;
    formatMonitor(state, text);
    return text;
}

void TableFormatter::formatMonitor(const SystemPowerState& state, std::string& text) const {
    constexpr std::size_t kFrameLines = 30;
    // Each frame is drawn over the last: every line clears what is left of the previous one
    // beyond its end (a box that got narrower), and the frame clears what is below it.
    constexpr std::string_view kClearLineRest = "\x1b[K";
    text.clear();
    text.reserve(8192);  // a laptop's frame is about 4.5 KB: one allocation, kept by a reused text
    Canvas canvas(text, useColor_, kClearLineRest);
    auto& header = canvas.line();
    if (useColor_) header.append(colorCode(ANSIColor::green));
    header.append("  Pylonix Monitor  ").append(iso8601(state.timestamp)).append("  (Ctrl+C to stop)");
    if (useColor_) header.append(kReset);
    canvas.line();
    drawStatus(canvas, state, &monitorBoxes);
    text.append(kClearLineRest);
    for (std::size_t n = canvas.lines(); n < kFrameLines; ++n) text.append("\n\x1b[2K");
    text.append("\x1b[J");
}

std::string TableFormatter::formatBatteryDetail(const BatteryInfo& b) const {
    return box("Battery Detail",
               {
                   format(" Charge:           %d%%", b.chargePercent),
                   format(" Current Capacity: %d mAh", b.currentCapacity),
                   format(" Max Capacity:     %d mAh", b.maxCapacity),
                   format(" Design Capacity:  %d mAh", b.designCapacity),
                   format(" Health:           %d%%", b.healthPercent) +
                       (b.knownHealth() ? " (" + TerminalText::sanitized(*b.knownHealth()) + ")" : std::string()),
                   format(" Cycle Count:      %d", b.cycleCount),
                   format(" Voltage:          %.3f V", b.voltage),
                   format(" Amperage:         %.3f A", b.amperage),
                   format(" Wattage:          %.2f W", b.wattage),
                   " Temperature:      " +
                       (b.knownTemperature() ? format("%.1f°C", *b.knownTemperature()) : std::string("N/A")),
                   " Charging:         " + yesNo(b.isCharging),
                   " Fully Charged:    " + yesNo(b.isFullyCharged),
                   " AC Connected:     " + yesNo(b.acConnected),
                   " Adapter Watts:    " + (b.adapterWatts ? format("%d W", *b.adapterWatts) : std::string("N/A")),
                   " Time Remaining:   " + formatBatteryTime(b),
                   " Serial:           " + (b.serialNumber ? TerminalText::sanitized(*b.serialNumber) : "Unknown"),
               });
}

}  // namespace pylonix
