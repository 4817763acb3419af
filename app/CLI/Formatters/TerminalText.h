#pragma once
// Text measured and cut for a terminal: by characters (UTF-8 code points),
// never by bytes, and with colour escapes not counted.
#include <cstddef>
#include <string>
#include <string_view>

namespace pylonix::TerminalText {

// Outside text (process, sensor, interface names) made safe to print: invalid
// UTF-8 repaired and every control character (C0, DEL, C1) and bidirectional
// embedding, override, isolate or mark removed, so a name cannot move the
// cursor, start an escape sequence or reorder the text around it.
std::string sanitized(std::string_view text);
// The same appended to `out`.
void appendSanitized(std::string& out, std::string_view text);
// Whether `text` is printable ASCII only, as most names are: sanitized it stays as it is.
bool isPrintableAscii(std::string_view text);

// Number of code points: the bytes that do not continue a UTF-8 sequence.
std::size_t codePoints(std::string_view text);
// Number of code points after removing colour escapes (ESC "[" digits/";" "m").
std::size_t visibleLength(std::string_view text);

// `text` cut to at most `width` code points and filled with spaces on the
// right to `width`; the text must be valid UTF-8 without escapes.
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
std::string repeated(std::string_view text, std::size_t count);
// The same appended to `out`, which saves a string per rule or bar drawn.
void appendRepeated(std::string& out, std::string_view text, std::size_t count);

}  // namespace pylonix::TerminalText
