#pragma once
// Draws each monitor frame over the last by writing only the lines that changed: most of a
// frame (boxes, names, steady readings) is the same from one second to the next, and every byte
// written to a terminal costs the writer kernel time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pylonix {

class FrameRedraw final {
public:
    // What to write for `frame` (lines split by '\n', each clearing its own rest; an optional
    // trailing "\x1b[J"): the changed lines, each at its row (a run of them separated by
    // newlines, as a whole frame is), then the cursor at the start of the row below the frame.
    // The first frame is drawn from the cursor's place, the home position. `sizeChanged` (a
    // resized terminal rewraps what it shows) clears the screen and draws everything.
    // The text stays valid until the next call.
    std::string_view draw(std::string_view frame, bool sizeChanged);

private:
    // The frame on screen and where each of its lines ends; the buffers are kept from frame to
    // frame, so a steady redraw allocates nothing.
    std::string shown_;
    std::vector<std::size_t> shownEnds_;
    std::vector<std::size_t> ends_;  // the new frame's line ends, swapped into shownEnds_
    std::string out_;
    std::size_t cursorRow_ = 0;  // the cursor is at the start of this row (home at first)
};

}  // namespace pylonix
