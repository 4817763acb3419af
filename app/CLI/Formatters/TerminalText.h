#pragma once
// Text measured and cut for a terminal: by the cells its characters take,
// never by bytes, and with colour escapes not counted.
#include <cstddef>
#include <string>
#include <string_view>

namespace pylonix::TerminalText {

// Outside text (process, sensor, interface names, titles) made safe to print:
// invalid UTF-8 repaired, every control character (C0, DEL, C1) shown as a
// space (a line break between two words keeps them apart) and every
// bidirectional embedding, override, isolate or mark removed, so a name
// cannot move the cursor, start an escape sequence or reorder the text
// around it.
std::string sanitized(std::string_view text);
// The same appended to `out`.
void appendSanitized(std::string& out, std::string_view text);
// Whether `text` is printable ASCII only, as most names are: sanitized it stays as it is.
bool isPrintableAscii(std::string_view text);

// Cells the character `c` takes on a terminal: none for combining marks and
// zero-width characters, two for East Asian wide and fullwidth ones (CJK,
// Hangul, kana, fullwidth forms, most emoji), one for every other. Our own
// small table: wcwidth() would follow the locale.
std::size_t cellWidth(char32_t c);

// The character that starts at `text[at]`: its length in bytes and the cells
// it takes. A byte that continues a sequence stands alone and takes none.
struct Character {
    std::size_t bytes;
    std::size_t cells;
};
Character characterAt(std::string_view text, std::size_t at);

// Number of code points: the bytes that do not continue a UTF-8 sequence.
std::size_t codePoints(std::string_view text);
// Cells a text without escapes takes.
std::size_t cells(std::string_view text);
// Cells a text takes once colour escapes (ESC "[" digits/";" "m") are removed.
std::size_t visibleLength(std::string_view text);

// `text` cut to at most `width` cells and filled with spaces on the right to
// `width`; a wide character that would straddle the edge makes way for a
// space. The text must be valid UTF-8 without escapes.
std::string padded(std::string_view text, std::size_t width);
// The same in place for what `text` holds from `start` on.
void fitWidth(std::string& text, std::size_t start, std::size_t width);

// Every piece appended to one string, allocated once (also sidesteps a false
// -Wrestrict warning of GCC 12 on `"literal" + std::string&&`).
template <class... Parts>
std::string concat(const Parts&... parts) {
    std::string out;
    out.reserve((std::string_view(parts).size() + ...));
    (out.append(std::string_view(parts)), ...);
    return out;
}

// `text` repeated `count` times.
std::string repeatedForTesting(std::string_view text, std::size_t count);
// The same appended to `out`, which saves a string per rule or bar drawn.
void appendRepeated(std::string& out, std::string_view text, std::size_t count);

}  // namespace pylonix::TerminalText
