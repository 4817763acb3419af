/*
 * Recognises Unicode white space and line breaks by their UTF-8 byte sequences; trimming removes
 * them scanning forward from the start, then backward from the end with the same matcher.
 */
#include "Utilities/UnicodeSpace.h"

#include <algorithm>

namespace pylonix {

std::size_t unicodeSpaceLength(std::string_view text, std::size_t at) {
    // A read past the end gives 0, which matches no case, so a sequence cut short returns 0
    // without separate bounds checks.
    const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
    const unsigned char c = byte(0);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2) return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    if (c == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;  // U+1680
    if (c == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;  // U+3000
    if (c != 0xE2) return 0;
    const unsigned char b1 = byte(1), b2 = byte(2);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;  // U+2000...200A, 2028, 2029, 202F
    if (b1 == 0x81 && b2 == 0x9F) return 3;                                               // U+205F
    return 0;
}

std::string_view trimUnicodeSpace(std::string_view text) {
    while (const std::size_t n = text.empty() ? 0 : unicodeSpaceLength(text, 0)) text.remove_prefix(n);
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        // The last code point starts at most 3 bytes before the end.
        for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
            // Only a space that starts exactly back bytes before the end, and so ends there, is
            // removed: text ending in E3 80 80 gives 0 at back 1 and 2, then 3 at back 3.
            if (unicodeSpaceLength(text, text.size() - back) == back) {
                text.remove_suffix(back);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    // text[at] is read unchecked, so at must be below text.size().
    const auto c = static_cast<unsigned char>(text[at]);
    // CR LF counts as one break of two bytes; a lone CR is one byte.
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) return 2;
    if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9))
        return 3;
    return 0;
}

}  // namespace pylonix
