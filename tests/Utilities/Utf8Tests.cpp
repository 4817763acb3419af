/*
 * Runs repairUtf8 and isValidUtf8 over one table: overlong, surrogate, out-of-range and stray
 * bytes each become one replacement character per byte, while a sequence cut short becomes a
 * single one.
 */
#include "Utilities/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace pylonix;

TEST(Utf8, InvalidSequencesAreReplacedAndDetected) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    for (const Case& c : {
             Case{"valid text kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
             Case{"empty", "", ""},
             Case{"overlong two-byte", "a\xC0\xAF" "b", "a" + fffd + fffd + "b"},
             Case{"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
             Case{"overlong four-byte", "\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd},
             Case{"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
             Case{"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
             Case{"truncated at end", "ok\xE2\x82", "ok" + fffd},
             Case{"truncated before ASCII", "\xF0\x9F\x98" "A", fffd + "A"},
             Case{"lone continuation", "\x80x", fffd + "x"},
             Case{"invalid bytes", "\xFE\xFF", fffd + fffd},
         }) {
        EXPECT_EQ(repairUtf8(c.in), c.out) << c.what;
        // Validity is read off the table itself: an input counts as valid exactly when repair
        // leaves it unchanged.
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out) << c.what;
        // Whatever the input, repair must produce text the validator accepts.
        EXPECT_TRUE(isValidUtf8(repairUtf8(c.in))) << c.what;
    }
}
