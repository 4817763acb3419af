#include "CLI/Formatters/FrameRedraw.h"

#include <algorithm>
#include <cstring>

#include "CLI/Formatters/TerminalText.h"
#include "Utilities/Format.h"

namespace pylonix {
namespace {

constexpr std::string_view kClearBelow = "\x1b[J";

void appendMoveTo(std::string& out, std::size_t row) {
    out += "\x1b[";
    appendInteger(out, static_cast<long long>(row + 1));
    out += ";1H";
}

// Appends `line` cut to `columns` cells (0 for all of it): a terminal wraps what goes past its
// last column onto the next row, and a wide character takes two. What follows a character that
// does not fit is left out too. Escapes show nothing and are kept, except a clear-to-end once the
// line fills the row: a terminal holding the cursor on the last column, waiting to wrap, would
// clear that column's character.
void appendFitted(std::string& out, std::string_view line, std::size_t columns) {
    if (columns == 0 || line.size() <= columns) {  // no character takes more cells than bytes
        out.append(line);
        return;
    }
    std::size_t shown = 0;
    bool full = false;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b') {
            std::size_t end = i + 1;
            if (end < line.size() && line[end] == '[') {
                for (++end; end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E); ++end) {
                }
            }
            end = std::min(end + 1, line.size());
            if (!(line[end - 1] == 'K' && shown >= columns)) out.append(line.substr(i, end - i));
            i = end;
            continue;
        }
        const TerminalText::Character c = static_cast<unsigned char>(line[i]) < 0x80
                                              ? TerminalText::Character{1, 1}
                                              : TerminalText::characterAt(line, i);
        full = full || shown + c.cells > columns;
        if (!full) {
            out.append(line.substr(i, c.bytes));
            shown += c.cells;
        }
        i += c.bytes;
    }
}

}  // namespace

std::string_view FrameRedraw::draw(std::string_view frame, bool sizeChanged, ScreenSize screen) {
    if (frame.ends_with(kClearBelow)) frame.remove_suffix(kClearBelow.size());
    out_.clear();
    if (sizeChanged || (drawn_ && screen != screen_)) {
        shownEnds_.clear();
        out_ = "\x1b[H\x1b[2J";
        cursorRow_ = 0;
    }
    screen_ = screen;
    drawn_ = true;
    const std::size_t maxRows = screen.rows > 0 ? screen.rows : std::string_view::npos;
    // Where the cursor is: at the start of cursorRow_, or at the end of the row just written.
    bool atLineEnd = false;
    const auto goTo = [&](std::size_t row) {
        if (atLineEnd && row == cursorRow_ + 1) {
            out_ += '\n';
        } else if (atLineEnd || row != cursorRow_) {
            appendMoveTo(out_, row);
        }
        cursorRow_ = row;
        atLineEnd = false;
    };
    ends_.clear();
    bool changed = true;  // since the last comparison of the whole rest
    std::size_t restShown = std::string_view::npos;  // where the frame's rest equals the shown one's
    for (std::size_t start = 0, row = 0; row < maxRows; ++row) {
        // When the rest of this frame equals the rest of the one shown (most of a frame stays the
        // same from one second to the next), none of its lines is written: their ends are the
        // shown ones, shifted by the same number of bytes.
        if (changed && row < shownEnds_.size()) {
            changed = false;
            const std::size_t shownStart = row == 0 ? 0 : shownEnds_[row - 1] + 1;
            if (frame.size() - start == shown_.size() - shownStart &&
                std::memcmp(frame.data() + start, shown_.data() + shownStart, frame.size() - start) == 0) {
                const std::size_t first = ends_.size();
                ends_.insert(ends_.end(), shownEnds_.begin() + static_cast<std::ptrdiff_t>(row), shownEnds_.end());
                if (start != shownStart)
                    for (auto end = ends_.begin() + static_cast<std::ptrdiff_t>(first); end != ends_.end(); ++end)
                        *end = *end - shownStart + start;
                restShown = start;
                break;
            }
        }
        // A line that is still shown ends where it did, so only a changed line is searched for its end.
        std::size_t end = std::string_view::npos;
        if (row < shownEnds_.size()) {
            const std::size_t shownStart = row == 0 ? 0 : shownEnds_[row - 1] + 1;
            const std::size_t length = shownEnds_[row] - shownStart;
            if (start + length <= frame.size() && (start + length == frame.size() || frame[start + length] == '\n') &&
                std::memcmp(frame.data() + start, shown_.data() + shownStart, length) == 0) {
                end = start + length;
            }
        }
        if (end == std::string_view::npos) {
            end = std::min(frame.find('\n', start), frame.size());
            goTo(row);
            appendFitted(out_, frame.substr(start, end - start), screen.columns);
            atLineEnd = true;
            changed = true;
        }
        ends_.push_back(end);
        if (end == frame.size()) break;
        start = end + 1;
    }
    const std::size_t rows = ends_.size();
    if (rows < shownEnds_.size()) {
        // A shorter frame: what the longer one had below goes.
        goTo(rows);
        out_ += kClearBelow;
    }
    // Below the frame, unless that is past the screen's last row, where a move would scroll.
    goTo(std::min(rows, maxRows - 1));
    // What is shown from `restShown` on is the frame's already, in the same place.
    if (restShown == std::string_view::npos || shown_.size() != frame.size()) shown_.assign(frame);
    else shown_.replace(0, restShown, frame.data(), restShown);
    shownEnds_.swap(ends_);
    return out_;
}

}  // namespace pylonix
