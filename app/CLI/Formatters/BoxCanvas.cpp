/*
 * Draws boxes without a second buffer. Each row is written at the end of the shared text behind a
 * zeroed RowHeader. When box runs, it appends the framed lines after those rows and then erases
 * the rows. While a row is written, row and appendName track hidden_, the code points that take no
 * cell. endRow uses it to store the row's visible width and to raise longest_, and box sizes the
 * frame from longest_. TableFormatter::box and the test bar helper wrap this for single sections.
 */
#include "CLI/Formatters/BoxCanvas.h"

#include <cstring>
#include <vector>

namespace pylonix {

namespace TableDrawing {

namespace {

// How many code points of `text` more than the `cells` it takes.
std::ptrdiff_t cellsLess(std::string_view text, std::size_t cells) {
    // A combining mark gives 1 here (two code points, one cell); a wide character gives -1 (one
    // code point, two cells).
    return static_cast<std::ptrdiff_t>(TerminalText::codePoints(text)) - static_cast<std::ptrdiff_t>(cells);
}

}  // namespace

std::string& Canvas::line() {
    // The first line gets no ending. Each later call ends the previous line with lineEnd_ and a
    // line feed, so the last line is never ended.
    if (lines_++ > 0) text_.append(lineEnd_).push_back('\n');
    return text_;
}

std::string& Canvas::row() {
    // Any open row is finished first, so its header holds its size before this row's bytes follow.
    endRow();
    if (rows_++ == 0) rowsStart_ = text_.size();
    rowStart_ = text_.size();
    // Placeholder bytes for the header; endRow overwrites them in place with memcpy, since they
    // sit unaligned inside the string.
    text_.append(sizeof(RowHeader), '\0');
    inRow_ = true;
    hidden_ = 0;
    return text_;
}

void Canvas::row(std::string_view text) {
    row().append(text);
    // Measured after the append: the text's code points beyond its visible length, such as escapes
    // it carries, do not count toward the row's width.
    hidden_ = cellsLess(text, TerminalText::visibleLength(text));
}

void Canvas::endRow() {
    if (!inRow_) return;
    inRow_ = false;
    RowHeader header;
    header.bytes = text_.size() - rowStart_ - sizeof header;
    // For a coloured "OK", the row holds "\x1b[32m" (5), "OK" (2) and "\x1b[0m" (4): 11 code
    // points less 9 hidden gives width 2.
    header.width = static_cast<std::size_t>(
        static_cast<std::ptrdiff_t>(TerminalText::codePoints(std::string_view(text_).substr(rowStart_ + sizeof header))) -
        hidden_);
    std::memcpy(text_.data() + rowStart_, &header, sizeof header);
    longest_ = std::max(longest_, header.width);
}

void Canvas::appendName(std::string_view name) {
    const std::size_t start = text_.size();
    TerminalText::appendSanitized(text_, name);
    const std::string_view safe = std::string_view(text_).substr(start);
    hidden_ += cellsLess(safe, TerminalText::cells(safe));
}

void Canvas::appendName(std::string_view name, std::size_t width) {
    const std::size_t start = text_.size();
    TerminalText::appendSanitized(text_, name);
    // After fitWidth the name takes exactly `width` cells, so its code points beyond that are
    // hidden.
    TerminalText::fitWidth(text_, start, width);
    hidden_ += cellsLess(std::string_view(text_).substr(start), width);
}

void Canvas::box(std::string_view title) {
    endRow();
    // With no rows, the range is empty and the box has only its top and bottom.
    const std::size_t rowsStart = rows_ > 0 ? rowsStart_ : text_.size();
    const std::size_t rowsEnd = text_.size();
    const std::size_t titleWidth = TerminalText::visibleLength(title);
    // Every line is width + 1 cells. For longest 50 and title 10, width is 52: the top is "╭─ " +
    // title + " " + 38 rules + "╮". Each row gets at least one space before its closing bar.
    const std::size_t width = std::max({longest_ + 2, titleWidth + 4, std::size_t{40}});

    line().append("╭─ ").append(title).push_back(' ');
    TerminalText::appendRepeated(text_, kRule, width - titleWidth - 4);
    text_.append("╮");
    for (std::size_t at = rowsStart, i = 0; i < rows_; ++i) {
        RowHeader header;
        std::memcpy(&header, text_.data() + at, sizeof header);
        at += sizeof header;
        line().append("│").append(text_, at, header.bytes);  // the row, copied from where it was written
        text_.append(width - header.width - 1, ' ').append("│");
        at += header.bytes;
    }
    line().append("╰");
    TerminalText::appendRepeated(text_, kRule, width - 1);
    text_.append("╯");
    // The rows are erased only now, because the loop above copies them from where they were
    // written.
    text_.erase(rowsStart, rowsEnd - rowsStart);
    rows_ = 0;
    longest_ = 0;
}

}  // namespace TableDrawing

using namespace TableDrawing;

std::string TableFormatter::box(std::string_view title, const std::vector<std::string>& lines) {
    return drawn(false, [&](Canvas& canvas) {
        // Each line becomes a row as given, with any escapes it holds not counted toward the
        // width; the canvas itself adds no colour.
        for (const auto& line : lines) canvas.row(line);
        canvas.box(title);
    });
}

std::string TableFormatter::horizontalBarForTesting(double value, double max, int width) {
    std::string bar;
    // Exposes the bar for tests: value 3, max 4 and width 8 fill 6 cells and leave 2 empty.
    appendBar(bar, value, max, width);
    return bar;
}

}  // namespace pylonix
