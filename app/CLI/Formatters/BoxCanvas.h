#pragma once
// The drawing under the table formatter: boxes of rows written into one text, bars, colours
// and outside names made safe. Internal to the formatter's files.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "CLI/Formatters/TableFormatter.h"
#include "CLI/Formatters/TerminalText.h"
#include "Utilities/Format.h"

namespace pylonix::TableDrawing {

using ANSIColor = TableFormatter::ANSIColor;

constexpr std::string_view kRule = "─";
constexpr std::string_view kFilled = "█";
constexpr std::string_view kEmpty = "░";

constexpr std::string_view kReset = "\x1b[0m";

inline std::string_view colorCode(ANSIColor color) {
    switch (color) {
        case ANSIColor::green: return "\x1b[32m";
        case ANSIColor::yellow: return "\x1b[33m";
        case ANSIColor::red: return "\x1b[31m";
    }
    return "";
}

// Lines of boxes drawn into one text. A box is as wide as its widest row, so its rows are
// written at the end of the text first, a line feed between them, and replaced by the box when
// it is drawn: the text, which the monitor reuses from frame to frame, is the only storage.
// A row's width is the cells it shows once its colour escapes are left out.
class Canvas {
public:
    // `lineEnd` ends every line but the last (the monitor clears each line's rest with it).
    Canvas(std::string& text, bool useColor, std::string_view lineEnd = {})
        : text_(text), lineEnd_(lineEnd), useColor_(useColor) {}

    // Starts a line of the text and returns the text to write it into.
    std::string& line();
    std::size_t lines() const { return lines_; }

    // Starts a row of the next box and returns where to write it. A row holds no line feed:
    // outside names are made safe on their way in, and the code writes none.
    std::string& row();
    // An outside name made safe on its way into the current row, and with `width` cut or filled
    // to that many cells.
    void appendName(std::string_view name);
    void appendName(std::string_view name, std::size_t width);
    // The cells an outside name takes once made safe.
    static std::size_t nameCells(std::string_view name) {
        return TerminalText::isPrintableAscii(name) ? name.size() : TerminalText::cells(TerminalText::sanitized(name));
    }
    // Colours what the current row gets next.
    void beginColor(ANSIColor color) {
        if (useColor_) text_.append(colorCode(color));
    }
    void endColor() {
        if (useColor_) text_.append(kReset);
    }
    void colored(std::string_view text, ANSIColor color) {
        beginColor(color);
        text_.append(text);
        endColor();
    }
    // Draws the rows started since the last box in a box under `title`.
    void box(std::string_view title);

private:
    std::string& text_;
    std::string_view lineEnd_;
    bool useColor_;
    std::size_t lines_ = 0;
    std::size_t rowsStart_ = 0;  // where the rows of the next box begin in the text
    std::size_t rows_ = 0;       // rows started since the last box
};

// One text drawn on a canvas, for the sections asked for on their own.
template <class Draw>
std::string drawn(bool useColor, const Draw& draw) {
    std::string text;
    Canvas canvas(text, useColor);
    draw(canvas);
    return text;
}

// Truncates toward zero into lo...hi; NaN gives lo.
inline long long clampedWhole(double value, long long lo, long long hi) {
    if (!(value >= static_cast<double>(lo))) return lo;
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<long long>(value);
}

// `width` cells, the share value/max filled.
inline void appendBar(std::string& out, double value, double max, int width) {
    width = std::max(width, 0);
    const double ratio = max > 0 ? value / max : 0;
    const auto filled = static_cast<std::size_t>(clampedWhole(ratio * width, 0, width));
    TerminalText::appendRepeated(out, kFilled, filled);
    TerminalText::appendRepeated(out, kEmpty, static_cast<std::size_t>(width) - filled);
}

}  // namespace pylonix::TableDrawing
