#include "CLI/Formatters/BoxCanvas.h"

#include <array>
#include <cstring>

namespace pylonix {

namespace TableDrawing {

const GlyphRun kRule("─");
const GlyphRun kFilled("█");
const GlyphRun kEmpty("░");

namespace {

// Outside names go through a string of their own to be made safe and fitted.
thread_local std::string nameText;

// A box's rows, kept from frame to frame so that drawing one allocates nothing.
struct BoxRows {
    RowText text;
    std::vector<BoxRow> rows;
};
thread_local BoxRows boxRows;

}  // namespace

void Canvas::appendName(std::string_view name) {
    if (TerminalText::isPrintableAscii(name)) {  // a cell a byte
        rowText_.append(name);
        return;
    }
    nameText.clear();
    TerminalText::appendSanitized(nameText, name);
    rowText_.append(nameText);
    rows_.back().hidden += cellsLess(nameText, TerminalText::cells(nameText));
}

void Canvas::appendName(std::string_view name, std::size_t width) {
    if (TerminalText::isPrintableAscii(name)) {  // a cell a byte
        rowText_.append(name.substr(0, width));
        std::fill_n(rowText_.room(width), width - std::min(width, name.size()), ' ');
        rowText_.commit(width - std::min(width, name.size()));
        return;
    }
    nameText.clear();
    TerminalText::appendSanitized(nameText, name);
    TerminalText::fitWidth(nameText, 0, width);
    rowText_.append(nameText);
    rows_.back().hidden += cellsLess(nameText, width);
}

Canvas::Canvas(std::string& text, bool useColor, std::string_view lineEnd)
    : text_(text), lineBreakSize_(lineEnd.size() + 1), useColor_(useColor), rowText_(boxRows.text), rows_(boxRows.rows) {
    std::copy_n(lineEnd.data(), lineEnd.size(), lineBreak_);
    lineBreak_[lineEnd.size()] = '\n';
    rowText_.clear();
    rows_.clear();
}

void Canvas::box(std::string_view title, std::size_t titleLength) {
    std::size_t longest = 0;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].width = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(TerminalText::codePoints(rowAt(i))) -
                                                  rows_[i].hidden);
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
    // A line break is copied as a fixed four bytes (one move) and the cursor moved by its real
    // size: the bytes copied past it are overwritten by what follows, always three bytes or more.
    const auto newLine = [&] {
        std::memcpy(at, lineBreak_, sizeof lineBreak_);
        at += lineBreakSize_;
    };
    // Spaces are copied a whole block at a time: a pad is always followed by at least a side and
    // the bottom line, more than a block, so what a copy writes past the pad is overwritten next.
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
    // The rows are read through local pointers: a byte written through `at` might, for all the
    // compiler knows, change the vectors' own members, which it would then reload after each write.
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

}  // namespace TableDrawing

using namespace TableDrawing;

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

}  // namespace pylonix
