#include "CLI/Formatters/BoxCanvas.h"

#include <utility>
#include <vector>

namespace pylonix {

namespace TableDrawing {

std::string& Canvas::line() {
    if (lines_++ > 0) text_.append(lineEnd_).push_back('\n');
    return text_;
}

std::string& Canvas::row() {
    if (rows_++ == 0) rowsStart_ = text_.size();
    else text_.push_back('\n');
    return text_;
}

void Canvas::appendName(std::string_view name) { TerminalText::appendSanitized(text_, name); }

void Canvas::appendName(std::string_view name, std::size_t width) {
    const std::size_t start = text_.size();
    TerminalText::appendSanitized(text_, name);
    TerminalText::fitWidth(text_, start, width);
}

void Canvas::box(std::string_view title) {
    const std::size_t rowsStart = rows_ > 0 ? rowsStart_ : text_.size();
    const std::size_t rowsEnd = text_.size();
    // The row that starts at `at` in the text: where it ends and the cells it shows.
    const auto rowAt = [&](std::size_t at) {
        const std::size_t end = std::min(text_.find('\n', at), rowsEnd);
        return std::pair(end, TerminalText::visibleLength(std::string_view(text_).substr(at, end - at)));
    };
    std::size_t longest = 0;
    for (std::size_t at = rowsStart, i = 0; i < rows_; ++i) {
        const auto [end, width] = rowAt(at);
        longest = std::max(longest, width);
        at = end + 1;
    }
    const std::size_t titleWidth = TerminalText::visibleLength(title);
    const std::size_t width = std::max({longest + 2, titleWidth + 4, std::size_t{40}});

    line().append("╭─ ").append(title).push_back(' ');
    TerminalText::appendRepeated(text_, kRule, width - titleWidth - 4);
    text_.append("╮");
    for (std::size_t at = rowsStart, i = 0; i < rows_; ++i) {
        const auto [end, shown] = rowAt(at);
        line().append("│").append(text_, at, end - at);  // the row, copied from where it was written
        text_.append(width - shown - 1, ' ').append("│");
        at = end + 1;
    }
    line().append("╰");
    TerminalText::appendRepeated(text_, kRule, width - 1);
    text_.append("╯");
    text_.erase(rowsStart, rowsEnd - rowsStart);
    rows_ = 0;
}

}  // namespace TableDrawing

using namespace TableDrawing;

std::string TableFormatter::box(std::string_view title, const std::vector<std::string>& lines) {
    return drawn(false, [&](Canvas& canvas) {
        for (const auto& line : lines) canvas.row().append(line);
        canvas.box(title);
    });
}

std::string TableFormatter::horizontalBar(double value, double max, int width) {
    std::string bar;
    appendBar(bar, value, max, width);
    return bar;
}

}  // namespace pylonix
