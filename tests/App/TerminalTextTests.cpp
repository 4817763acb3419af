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
            EXPECT_EQ(TerminalText::repeated(text, count), expected.substr(1));
        }
    }
}

TEST(TerminalText, VisibleLengthCountsCodePointsWithoutColourEscapes) {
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
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalText::visibleLength(c.text), c.length) << c.text;
}

}  // namespace
}  // namespace pylonix
