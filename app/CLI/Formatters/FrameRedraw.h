#pragma once
// Draws each monitor frame over the last by writing only the lines that changed: most of a
// frame (boxes, names, steady readings) is the same from one second to the next, and every byte
// written to a terminal costs the writer kernel time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pylonix {

// A terminal's rows and columns; 0 where there is no terminal to fit (a file, a pipe).
struct ScreenSize {
    std::size_t rows = 0;
    std::size_t columns = 0;
    bool operator==(const ScreenSize&) const = default;
};

class FrameRedraw final {
public:
    // What to write for `frame` (lines split by '\n', each clearing its own rest; an optional
    // trailing "\x1b[J"): the changed lines, each at its row (a run of them separated by
    // newlines, as a whole frame is), then the cursor at the start of the row below the frame.
    // The first frame is drawn from the cursor's place, the home position. `sizeChanged` (a
    // resized terminal rewraps what it shows) clears the screen and draws everything, as does a
    // `screen` other than the last one.
    // On a screen of known size nothing is written past its last row or column, so nothing
    // scrolls or wraps: a taller frame is cut to the rows that fit, a wider line to the columns
    // (colour escapes kept), and the cursor stays on the last row.
    // The text stays valid until the next call.
    std::string_view draw(std::string_view frame, bool sizeChanged, ScreenSize screen = {});

private:
    // The frame on screen and where each of its lines ends; the buffers are kept from frame to
    // frame, so a steady redraw allocates nothing.
    std::string shown_;
    std::vector<std::size_t> shownEnds_;
    std::vector<std::size_t> ends_;  // the new frame's line ends, swapped into shownEnds_
    std::string out_;
    std::size_t cursorRow_ = 0;  // the cursor is at the start of this row (home at first)
    ScreenSize screen_;  // the screen drawn on last
    bool drawn_ = false;
};

}  // namespace pylonix
