#include "CLI/Formatters/TerminalText.h"

#include <gtest/gtest.h>

namespace pylonix {
namespace {

// Repetition fills by doubling what it has written, so the counts around powers of two and
// text already in the string are where it could go wrong.
TEST(TerminalText, RepeatsExactlyAfterWhatIsThere) {
    for (std::size_t count : {0, 1, 2, 3, 7, 8, 9, 40}) {
        for (std::string_view text : {"-", "─", "ab"}) {
            std::string expected = "x";
            for (std::size_t i = 0; i < count; ++i) expected += text;
            std::string out = "x";
            TerminalText::appendRepeated(out, text, count);
            EXPECT_EQ(out, expected) << count << " of " << text;
            EXPECT_EQ(TerminalText::repeatedForTesting(text, count), expected.substr(1));
        }
    }
}

TEST(TerminalText, VisibleLengthCountsCellsWithoutColourEscapes) {
    const struct {
        std::string_view text;
        std::size_t length;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"╭─ 12°C", 7},
        {"\x1b[32mOK\x1b[0m", 2},
        {"\x1b[1;31mX", 1},
        {"\x1b[", 2},         // an unfinished escape is shown as it is
        {"\x1b[12", 4},
        {"a\x1b" "b", 3},
        // Wide and fullwidth characters take two cells, combining marks and zero-width ones none.
        {"温度", 4},
        {"\x1b[31m한국\x1b[0m", 4},
        {"ＡＢ", 4},
        {"🔥 hot", 6},
        {"Cafe\u0301", 4},
        {"a\u200Bb", 2},
        {"\u3000", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalText::visibleLength(c.text), c.length) << c.text;
}

// Names are cut and filled by the cells they take, so columns line up whatever the script; a wide
// character that would straddle the edge gives way to a space.
TEST(TerminalText, PaddedFitsCells) {
    const struct {
        std::string_view text;
        std::size_t width;
        std::string_view padded;
    } cases[] = {
        {"abc", 5, "abc  "},
        {"ééééé", 3, "ééé"},
        {"温度", 4, "温度"},
        {"温度计", 5, "温度 "},
        {"a温", 2, "a "},
        {"温", 1, " "},
        {"e\u0301x", 1, "e\u0301"},
        {"Cafe\u0301 bar", 6, "Cafe\u0301 b"},
        {"🔥🔥", 3, "🔥 "},
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalText::padded(c.text, c.width), c.padded) << c.text << " in " << c.width;
}

// Counted in words and in blocks of sixteen with an overlapping last one, the blocks' counts summed
// every few hundred bytes: every length up to past that, with multi-byte characters across the
// boundaries, against a count byte by byte.
TEST(TerminalText, CodePointsOfEveryPrefix) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += "ab─é█x\xF0\x9F\x94\x8B░12345678─é€yz╯";
    for (std::size_t length = 0; length <= text.size(); ++length) {
        const std::string_view prefix = std::string_view(text).substr(0, length);
        std::size_t expected = 0;
        for (const char c : prefix) expected += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_EQ(TerminalText::codePoints(prefix), expected) << length;
        EXPECT_EQ(TerminalText::codePoints(prefix.substr(length / 2)), expected - TerminalText::codePoints(prefix.substr(0, length / 2))) << length;
    }
}

}  // namespace
}  // namespace pylonix
