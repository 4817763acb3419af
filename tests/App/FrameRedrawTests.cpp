#include "CLI/Formatters/FrameRedraw.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace pylonix {
namespace {

// A terminal screen that understands what the monitor writes: cursor moves (ESC [ r ; c H,
// ESC [ H), clearing (ESC [ K / 2K / J / 2J), newlines and one cell per byte.
class Screen {
public:
    void write(std::string_view text) {
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] == '\n') {
                ++row_;
                column_ = 0;
                ++i;
                continue;
            }
            if (text[i] != '\x1b') {
                put(text[i++]);
                continue;
            }
            std::size_t end = i + 2;
            while (end < text.size() && !std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
            const std::string_view parameters = text.substr(i + 2, end - i - 2);
            command(parameters, text[end]);
            i = end + 1;
        }
    }
    // The screen's lines without trailing blanks; trailing empty lines dropped.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (auto line : lines_) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
        }
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    std::size_t row() const { return row_; }

private:
    void put(char c) {
        line().resize(std::max(line().size(), column_ + 1), ' ');
        line()[column_++] = c;
    }
    std::string& line() {
        if (lines_.size() <= row_) lines_.resize(row_ + 1);
        return lines_[row_];
    }
    void command(std::string_view parameters, char verb) {
        if (verb == 'H') {
            std::size_t r = 1;
            std::from_chars(parameters.data(), parameters.data() + parameters.size(), r);
            row_ = parameters.empty() ? 0 : r - 1;
            column_ = 0;
        } else if (verb == 'K') {
            if (parameters == "2") line().clear();
            else if (line().size() > column_) line().resize(column_);
        } else if (verb == 'J') {
            if (parameters == "2") {
                lines_.clear();
            } else {
                if (line().size() > column_) line().resize(column_);
                if (lines_.size() > row_ + 1) lines_.resize(row_ + 1);
            }
        }
    }

    std::vector<std::string> lines_;
    std::size_t row_ = 0, column_ = 0;
};

std::vector<std::string> split(const std::string& frame) {
    std::vector<std::string> out;
    std::string line;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] == '\n') {
            out.push_back(line);
            line.clear();
        } else if (frame[i] == '\x1b') {
            while (!std::isalpha(static_cast<unsigned char>(frame[++i]))) {
            }
        } else {
            line += frame[i];
        }
    }
    out.push_back(line);
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// Frames as the monitor's formatter makes them: every line clears its rest, the frame what is
// below it.
std::string frame(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i] + "\x1b[K";
    return out + "\x1b[J";
}

// Whatever came before, the screen shows exactly the last frame, the cursor sits below it, and
// lines that did not change are not written again.
TEST(FrameRedraw, TheScreenShowsTheLastFrameWritingOnlyWhatChanged) {
    const auto wide = frame({"Monitor 10:00:01", "", "+--- Thermal ------------+", "| State: nominal         |",
                             "+------------------------+", "eth0 12 KB/s", "wlan0 3 KB/s"});
    const auto narrow = frame({"Monitor 10:00:02", "", "+--- Thermal ---+", "| State: fair   |", "+---------------+",
                               "eth0 12 KB/s"});
    const auto nextSecond = frame({"Monitor 10:00:03", "", "+--- Thermal ---+", "| State: fair   |",
                                   "+---------------+", "eth0 14 KB/s"});
    FrameRedraw redraw;
    Screen screen;
    for (const auto& shown : {wide, narrow, nextSecond, wide}) {
        const std::string out(redraw.draw(shown, false));
        screen.write(out);
        EXPECT_EQ(screen.lines(), split(shown));
        EXPECT_EQ(screen.row(), split(shown).size());
    }
    redraw.draw(nextSecond, false);
    auto later = nextSecond;
    later.replace(later.find("10:00:03"), 8, "10:00:04");
    const std::string steady(redraw.draw(later, false));
    EXPECT_NE(steady.find("10:00:04"), std::string::npos);
    EXPECT_EQ(steady.find("Thermal"), std::string::npos);  // unchanged since the frame before
    EXPECT_EQ(steady.find("eth0"), std::string::npos);
    EXPECT_EQ(redraw.draw(later, false).find("Monitor"), std::string::npos);
}

// A line is unchanged only when it is all the same: one that grew or lost characters at its end,
// the last line included, is written again, and the lines around it are not.
TEST(FrameRedraw, ALineThatGrewOrShrankAtItsEndIsWrittenAgain) {
    struct Case {
        std::string_view before, after, written, kept;
    };
    for (const auto& c : {Case{"head\nab\ntail", "head\nabc\ntail", "abc", "tail"},
                          Case{"head\nabc\ntail", "head\nab\ntail", "ab", "tail"},
                          Case{"head\nab", "head\nabc", "abc", "head"},
                          Case{"head\nabc", "head\nab", "ab", "head"}}) {
        FrameRedraw redraw;
        redraw.draw(c.before, false);
        const std::string out(redraw.draw(c.after, false));
        EXPECT_NE(out.find(c.written), std::string::npos) << c.after;
        EXPECT_EQ(out.find(c.kept), std::string::npos) << c.after;
    }
}

// A resized terminal rewraps what it shows: the next frame is drawn whole on a cleared screen.
TEST(FrameRedraw, AResizedTerminalGetsTheWholeFrame) {
    const auto shown = frame({"Monitor", "box"});
    FrameRedraw redraw;
    redraw.draw(shown, false);
    const std::string out(redraw.draw(shown, true));
    EXPECT_TRUE(out.starts_with("\x1b[H\x1b[2J"));
    EXPECT_NE(out.find("Monitor"), std::string::npos);
    EXPECT_NE(out.find("box"), std::string::npos);
}

// On a screen of known size nothing goes past its last row or column, whatever came before: the
// frame is cut to the rows and characters that fit (a cut line keeps its colour escapes and drops
// its clear-to-end), no move or newline reaches below the last row, and the cursor stays on it.
TEST(FrameRedraw, AFrameIsCutToTheScreen) {
    const auto tall = frame({"Monitor 10:00:01", "", "+--- Thermal ------------+", "| \x1b[32mState\x1b[0m: nominal |",
                             "+------------------------+", "eth0 12 KB/s", "wlan0 3 KB/s"});
    auto later = tall;
    later.replace(later.find("10:00:01"), 8, "10:00:02");
    later.replace(later.find("eth0 12"), 7, "eth0 14");
    struct Case {
        ScreenSize screen;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{4, 80}, {"Monitor 10:00:02", "", "+--- Thermal ------------+", "| State: nominal |"}},
        {{7, 80}, split(later)},
        {{5, 10}, {"Monitor 10", "", "+--- Therm", "| State: n", "+---------"}},
        {{1, 3}, {"Mon"}},
    };
    for (const auto& c : cases) {
        FrameRedraw redraw;
        Screen screen;
        for (const auto& shown : {tall, later, tall, later}) {
            const std::string out(redraw.draw(shown, false, c.screen));
            screen.write(out);
            EXPECT_LT(screen.row(), c.screen.rows) << out;
            for (std::size_t row = c.screen.rows + 1; row < 12; ++row)
                EXPECT_EQ(out.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos) << out;
        }
        EXPECT_EQ(screen.lines(), c.shown) << c.screen.rows << "x" << c.screen.columns;
        const std::string cut(FrameRedraw().draw(tall, false, c.screen));
        if (c.screen.columns < 20 && c.screen.rows >= 4) {
            EXPECT_NE(cut.find("\x1b[32mState\x1b[0m: n"), std::string::npos) << cut;
            EXPECT_EQ(cut.find("n\x1b[K"), std::string::npos) << cut;
        }
        EXPECT_FALSE(cut.ends_with("\n")) << cut;
    }
}

// A terminal gives a wide character two cells: a line is cut by the cells it takes, or the
// terminal wraps its rest onto the next row and every row below is one off. A wide character
// that would straddle the last column is left out, and so is what follows it.
TEST(FrameRedraw, LinesAreCutByTheCellsTheyTake) {
    struct Case {
        std::size_t columns;
        std::string_view line, shown;
    };
    for (const auto& c : {Case{7, "温度温度温度", "温度温"}, Case{8, "温度温度温度", "温度温度"},
                          Case{5, "ab温度x", "ab温"}, Case{4, "Cafe\u0301s", "Cafe\u0301"},
                          Case{3, "a🔥b", "a🔥"}, Case{2, "a🔥b", "a"}}) {
        const std::string out(FrameRedraw().draw(frame({std::string(c.line), "next"}), false, {4, c.columns}));
        EXPECT_EQ(split(out.substr(0, out.find('\n'))), std::vector<std::string>{std::string(c.shown)})
            << c.line << " in " << c.columns;
    }
}

}  // namespace
}  // namespace pylonix
