#include <string>

#include <gtest/gtest.h>

#include "Utilities/SameText.h"

namespace pylonix {
namespace {

// Against plain equality at every length the word compares split differently (under four, four
// to seven, a multiple of eight, overlapping last words), with one byte changed at each place.
TEST(SameText, EqualsPlainEqualityAtEveryLengthAndPlace) {
    for (std::size_t size = 0; size <= 25; ++size) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i));
        const std::string copy = text;  // another buffer
        EXPECT_TRUE(sameText(text, copy)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string other = text;
            other[at] = '\x80';
            EXPECT_FALSE(sameText(text, other)) << size << " " << at;
        }
        EXPECT_FALSE(sameText(text, text + "z")) << size;
        // Only the bytes inside the texts count, whatever follows them.
        const std::string a = text + "xxxxxxxx", b = text + "yyyyyyyy";
        EXPECT_TRUE(sameText(std::string_view(a).substr(0, size), std::string_view(b).substr(0, size))) << size;
    }
}

}  // namespace
}  // namespace pylonix
