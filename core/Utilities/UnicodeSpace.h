#pragma once
// White space by Unicode's definition, not only ASCII's: a child process's
// output, a session title typed by hand or a desktop entry may hold any of it.
#include <cstddef>
#include <string_view>

namespace pylonix {

// Length in bytes of the white space or line break (U+0009...U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000...U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000) encoded in UTF-8 at `at`, or 0. Bytes that do not form one of
// these sequences are never space.
std::size_t unicodeSpaceLength(std::string_view text, std::size_t at);

// Length in bytes of the line break (LF, VT, FF, CR, CR LF, U+0085, U+2028,
// U+2029) at `at`, or 0.
std::size_t lineBreakAt(std::string_view text, std::size_t at);

// `text` without the white space at either end.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace pylonix
