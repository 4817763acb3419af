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
// written at the end of the text first and replaced by the box when it is drawn: the text, which
// the monitor reuses from frame to frame, is the only storage. Each row is written after a
// header (RowHeader) that gets its length and width when the row ends. A row's width is its
// count of code points less those that take no cell of their own: the colour escapes written
// through the canvas, and what an outside name holds beyond its cells. Every character the code
// writes takes one cell.
class Canvas {
public:
    // `lineEnd` ends every line but the last (the monitor clears each line's rest with it).
    Canvas(std::string& text, bool useColor, std::string_view lineEnd = {})
        : text_(text), lineEnd_(lineEnd), useColor_(useColor) {}

    // Starts a line of the text and returns the text to write it into.
    std::string& line();
    std::size_t lines() const { return lines_; }

    // Starts a row of the next box and returns where to write it.
    std::string& row();
    // A row of outside text that may hold colour escapes of its own.
    void row(std::string_view text);
    // An outside name made safe on its way into the current row, and with `width` cut or filled
    // to that many cells.
    void appendName(std::string_view name);
    void appendName(std::string_view name, std::size_t width);
    // The cells an outside name takes once made safe.
    static std::size_t nameCells(std::string_view name) {
        return TerminalText::isPrintableAscii(name) ? name.size() : TerminalText::cells(TerminalText::sanitized(name));
    }
    // Colours what the current row gets next.
    void beginColor(ANSIColor color) { hide(colorCode(color)); }
    void endColor() { hide(kReset); }
    void colored(std::string_view text, ANSIColor color) {
        beginColor(color);
        text_.append(text);
        endColor();
    }
    // Draws the rows started since the last box in a box under `title`.
    void box(std::string_view title);

private:
    struct RowHeader {
        std::size_t bytes = 0;  // of the row, after its header
        std::size_t width = 0;
    };
    void hide(std::string_view escape) {
        if (!useColor_) return;
        text_.append(escape);
        hidden_ += static_cast<std::ptrdiff_t>(escape.size());
    }
    // Fills in the header of the row being written, if any.
    void endRow();

    std::string& text_;
    std::string_view lineEnd_;
    bool useColor_;
    std::size_t lines_ = 0;
    std::size_t rowsStart_ = 0;  // where the rows of the next box begin in the text
    std::size_t rows_ = 0;       // rows started since the last box
    std::size_t rowStart_ = 0;   // where the header of the row being written is
    bool inRow_ = false;
    // Code points of the row being written less the cells they take: colour escapes and
    // combining marks take none, a wide character two.
    std::ptrdiff_t hidden_ = 0;
    std::size_t longest_ = 0;  // the widest row since the last box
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
