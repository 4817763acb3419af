/*
 * Drives trimUnicodeSpace through a table of named cases. Runs of space characters, whether ASCII
 * or multibyte UTF-8, are removed from both ends while inner spaces stay, and characters that only
 * look like space, such as zero-width space, are kept. Bytes that do not form a complete,
 * well-formed sequence are never trimmed, even when a lone byte matches part of a space character.
 */
#include "Utilities/UnicodeSpace.h"

#include <gtest/gtest.h>

#include <string>

using namespace pylonix;

TEST(UnicodeSpace, TrimsEveryKindOfSpaceAtBothEndsOnly) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    for (const Case& c : {
             Case{"nothing to trim", "a b", "a b"},
             Case{"ASCII", " \t\r\n\v\fa b \n", "a b"},
             Case{"only space", " \xC2\xA0\xE3\x80\x80 ", ""},
             Case{"empty", "", ""},
             Case{"NEL and NBSP", "\xC2\x85\xC2\xA0x\xC2\xA0\xC2\x85", "x"},
             Case{"ogham and ideographic", "\xE1\x9A\x80x\xE3\x80\x80", "x"},
             Case{"en quad to hair space", "\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\x8A", "x"},
             Case{"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
             Case{"narrow and medium spaces", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
             Case{"zero-width space is no space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
             Case{"other punctuation kept", "\xE2\x80\x94x\xE2\x80\xA6", "\xE2\x80\x94x\xE2\x80\xA6"},
             // Stray bytes are never taken for space, whatever code point they resemble.
             Case{"lone NEL byte", "\x85x\x85", "\x85x\x85"},
             Case{"lone NBSP byte", "\xA0x\xA0", "\xA0x\xA0"},
             Case{"truncated sequence at the end", "x\xE2\x80", "x\xE2\x80"},
             Case{"truncated sequence before ASCII", "\xE2\x80" "Ax", "\xE2\x80" "Ax"},
         }) {
        // Streaming the case name makes a failure say which row broke.
        EXPECT_EQ(trimUnicodeSpace(c.in), c.out) << c.what;
    }
}
