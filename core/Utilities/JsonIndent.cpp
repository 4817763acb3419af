#include "Utilities/JsonIndent.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace pylonix::json {

void appendIndented(TextBuffer& out, std::string_view compact, int depth) {
    enum Kind : unsigned char { plain, quote, open, close, comma, colon };
    static constexpr auto kinds = [] {
        std::array<Kind, 256> table{};
        table['"'] = quote;
        table['{'] = table['['] = open;
        table['}'] = table[']'] = close;
        table[','] = comma;
        table[':'] = colon;
        return table;
    }();
    // A line break and its indentation as one fixed copy: a list of a year
    // of sessions re-indents 7 MB, about a line every 25 bytes.
    static constexpr std::size_t breakCopy = 32;
    static constexpr auto lineBreak = [] {
        std::array<char, breakCopy> text{};
        text.fill(' ');
        text[0] = '\n';
        return text;
    }();
    const char* in = compact.data();
    const char* const end = in + compact.size();
    // Written through a pointer, with room kept ahead for the rest of the
    // text and a line break (`slack`), so that copying the text's own bytes
    // needs no check; only the white space added is checked, a line at a
    // time. Grown in large steps, as what is added is about half the text.
    static constexpr std::size_t slack = 2 * breakCopy;
    char* p = nullptr;
    char* limit = nullptr;
    const auto makeRoom = [&](std::size_t extra) {
        if (p) out.endAt(p);
        const auto rest = static_cast<std::size_t>(end - in);
        const std::size_t room = rest + rest / 2 + extra + slack;
        p = out.room(room);
        limit = p + room;
    };
    const auto roomFor = [&](std::size_t added) {
        if (static_cast<std::size_t>(limit - p) < static_cast<std::size_t>(end - in) + added + slack) makeRoom(added);
    };
    makeRoom(0);
    const auto newLine = [&] {
        // Text that closes more than it opened (not a dump) stays at the left.
        const std::size_t width = depth > 0 ? 2 * static_cast<std::size_t>(depth) : 0;
        roomFor(1 + width);
        if (width < breakCopy) {
            std::memcpy(p, lineBreak.data(), breakCopy);  // the room holds it; the rest is overwritten
        } else {
            p[0] = '\n';
            std::memset(p + 1, ' ', width);
        }
        p += 1 + width;
    };
    while (in < end) {
        const char c = *in;
        switch (kinds[static_cast<unsigned char>(c)]) {
            case plain:  // numbers and literals
                do *p++ = *in++;
                while (in < end && kinds[static_cast<unsigned char>(*in)] == plain);
                break;
            case quote: {  // to the closing quote, one not escaped by an odd run of backslashes
                const char* close = in + 1;
                for (;; ++close) {
                    close = static_cast<const char*>(std::memchr(close, '"', static_cast<std::size_t>(end - close)));
                    if (!close) {
                        close = end - 1;
                        break;
                    }
                    const char* escape = close;
                    while (escape > in + 1 && escape[-1] == '\\') --escape;
                    if ((close - escape) % 2 == 0) break;
                }
                const auto length = static_cast<std::size_t>(close + 1 - in);
                std::memcpy(p, in, length);
                p += length;
                in = close + 1;
                break;
            }
            case open:
                if (in + 1 < end && (in[1] == '}' || in[1] == ']')) {  // empty: "{}" and "[]" as they are
                    p[0] = c;
                    p[1] = in[1];
                    p += 2;
                    in += 2;
                } else {
                    *p++ = c;
                    ++in;
                    ++depth;
                    newLine();
                }
                break;
            case close:
                ++in;
                --depth;
                newLine();
                *p++ = c;
                break;
            case comma:
                *p++ = c;
                ++in;
                newLine();
                break;
            case colon:
                ++in;
                roomFor(1);
                p[0] = ':';
                p[1] = ' ';
                p += 2;
                break;
        }
    }
    out.endAt(p);
}

}  // namespace pylonix::json
