#include "CLI/Formatters/FrameRedraw.h"

#include "Utilities/Format.h"

namespace pylonix {
namespace {

constexpr std::string_view kClearBelow = "\x1b[J";

void appendMoveTo(std::string& out, std::size_t row) {
    out += "\x1b[";
    appendInteger(out, static_cast<long long>(row + 1));
    out += ";1H";
}

}  // namespace

std::string FrameRedraw::draw(std::string_view frame, bool sizeChanged) {
    if (frame.ends_with(kClearBelow)) frame.remove_suffix(kClearBelow.size());
    std::string out;
    if (sizeChanged) {
        shown_.clear();
        out = "\x1b[H\x1b[2J";
        cursorRow_ = 0;
    }
    // Where the cursor is: at the start of cursorRow_, or at the end of the row just written.
    bool atLineEnd = false;
    const auto goTo = [&](std::size_t row) {
        if (atLineEnd && row == cursorRow_ + 1) {
            out += '\n';
        } else if (atLineEnd || row != cursorRow_) {
            appendMoveTo(out, row);
        }
        cursorRow_ = row;
        atLineEnd = false;
    };
    std::size_t row = 0;
    for (std::size_t start = 0;; ++row) {
        const auto end = frame.find('\n', start);
        const auto line = frame.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (row >= shown_.size() || shown_[row] != line) {
            goTo(row);
            out += line;
            atLineEnd = true;
            if (row < shown_.size()) {
                shown_[row].assign(line);
            } else {
                shown_.emplace_back(line);
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::size_t rows = row + 1;
    if (rows < shown_.size()) {
        // A shorter frame: what the longer one had below goes.
        goTo(rows);
        out += kClearBelow;
        shown_.resize(rows);
    }
    goTo(rows);
    return out;
}

}  // namespace pylonix
