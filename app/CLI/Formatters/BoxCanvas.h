#pragma once
// The drawing under the table formatter: boxes of rows written into one text, bars, colours
// and outside names made safe. Internal to the formatter's files.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CLI/Formatters/TableFormatter.h"
#include "CLI/Formatters/TerminalText.h"
#include "Utilities/Format.h"

namespace pylonix::TableDrawing {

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

extern const GlyphRun kRule;
extern const GlyphRun kFilled;
extern const GlyphRun kEmpty;

constexpr std::string_view kReset = "\x1b[0m";

inline std::string_view colorCode(ANSIColor color) {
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

inline void appendInteger(RowText& out, long long value) {
    char* const at = out.room(24);
    out.commit(static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at));
}

inline void appendFixed(RowText& out, double value, int precision, int width = 0) {
    char buffer[kFixedBufferSize];
    if (const auto text = writeFixed(buffer, value, precision, width); !text.empty()) {
        out.append(text);
        return;
    }
    std::string slow;
    appendFixed(slow, value, precision, width);
    out.append(slow);
}

struct BoxRow {
    std::size_t start;     // in the rows' text
    std::ptrdiff_t hidden;  // code points less the cells they take: colour escapes and combining
                            // marks take none, a wide character two
    std::size_t width;     // cells shown, once the box is drawn
};

// A box title written in the code, its width counted when compiling.
struct BoxTitle {
    consteval BoxTitle(const char* title) : text(title) {
        for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    std::string_view text;
    std::size_t width = 0;
};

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
// through the canvas, so rows are not searched for escapes; the characters written in the code
// take one cell each, so only outside names are measured, and only when they are not ASCII.
class Canvas {
public:
    // `lineEnd` (at most three bytes) ends every line but the last (the monitor clears each
    // line's rest with it).
    Canvas(std::string& text, bool useColor, std::string_view lineEnd = {});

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
        rows_.back().hidden = cellsLess(text, TerminalText::visibleLength(text));
    }
    // An outside name made safe on its way into the current row, and with `width` cut or filled
    // to that many cells.
    void appendName(std::string_view name);
    void appendName(std::string_view name, std::size_t width);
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
        rows_.back().hidden += static_cast<std::ptrdiff_t>(escape.size());
    }
    // How many code points of `text` more than the `cells` it takes.
    static std::ptrdiff_t cellsLess(std::string_view text, std::size_t cells) {
        return static_cast<std::ptrdiff_t>(TerminalText::codePoints(text)) - static_cast<std::ptrdiff_t>(cells);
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

// One text drawn on a canvas, for the sections asked for on their own.
template <class Draw>
std::string drawn(bool useColor, const Draw& draw) {
    std::string text;
    Canvas canvas(text, useColor);
    draw(canvas);
    return text;
}

inline // Truncates toward zero into lo...hi; NaN gives lo.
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

}  // namespace pylonix::TableDrawing
