#include "CLI/Formatters/TerminalText.h"

#include <algorithm>
#include <iterator>

#include "Utilities/Utf8.h"

namespace pylonix::TerminalText {

namespace {
// Length of the UTF-8 sequence that starts with `lead` (1 for anything else).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}
// The embeddings and overrides U+202A...U+202E (E2 80 AA...AE), the isolates U+2066...U+2069
// (E2 81 A6...A9) and the invisible marks U+200E, U+200F (E2 80 8E, 8F) and U+061C (D8 9C): they
// reorder the rest of the line, so a name could disguise what follows it.
bool isDirectionControl(std::string_view sequence) {
    if (sequence == "\xD8\x9C") return true;
    if (sequence.size() != 3 || static_cast<unsigned char>(sequence[0]) != 0xE2) return false;
    const auto second = static_cast<unsigned char>(sequence[1]);
    const auto third = static_cast<unsigned char>(sequence[2]);
    return (second == 0x80 && ((third >= 0xAA && third <= 0xAE) || third == 0x8E || third == 0x8F)) ||
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}
}  // namespace

std::string sanitized(std::string_view text) {
    std::string out;
    appendSanitized(out, text);
    return out;
}

void appendSanitized(std::string& out, std::string_view text) {
    // Printable ASCII, as most names are, needs neither repair nor filtering.
    if (isPrintableAscii(text)) {
        out.append(text);
        return;
    }
    const std::string valid = repairUtf8(text);
    out.reserve(out.size() + valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto c = static_cast<unsigned char>(valid[i]);
        const std::size_t len = sequenceLength(c);
        if (c < 0x20 || c == 0x7F) {
            out.push_back(' ');
            ++i;
            continue;
        }
        // U+0080...U+009F (C1 controls, among them the one-byte CSI) are C2 80...C2 9F.
        if (c == 0xC2 && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            out.push_back(' ');
            i += 2;
            continue;
        }
        if (isDirectionControl(std::string_view(valid).substr(i, len))) {
            i += len;
            continue;
        }
        out.append(valid, i, len);
        i += len;
    }
}

namespace {

// The characters that do not take one cell, in ranges sorted by their first code point. Combining
// marks and invisible characters of the scripts names commonly use take none; the East Asian wide
// and fullwidth ranges, and the emoji shown wide, take two. Code points not assigned yet inside a
// wide block count as wide.
struct WidthRange {
    char32_t first;
    char32_t last;
    unsigned char cells;
};
constexpr WidthRange kWidthRanges[] = {
    {0x0300, 0x036F, 0},   {0x0483, 0x0489, 0},   {0x0591, 0x05BD, 0},   {0x05BF, 0x05BF, 0},
    {0x05C1, 0x05C2, 0},   {0x05C4, 0x05C5, 0},   {0x05C7, 0x05C7, 0},   {0x0610, 0x061A, 0},
    {0x064B, 0x065F, 0},   {0x0670, 0x0670, 0},   {0x06D6, 0x06DC, 0},   {0x06DF, 0x06E4, 0},
    {0x06E7, 0x06E8, 0},   {0x06EA, 0x06ED, 0},   {0x0900, 0x0902, 0},   {0x093A, 0x093A, 0},
    {0x093C, 0x093C, 0},   {0x0941, 0x0948, 0},   {0x094D, 0x094D, 0},   {0x0951, 0x0957, 0},
    {0x0962, 0x0963, 0},   {0x0E31, 0x0E31, 0},   {0x0E34, 0x0E3A, 0},   {0x0E47, 0x0E4E, 0},
    {0x1100, 0x115F, 2},   {0x1160, 0x11FF, 0},   {0x1AB0, 0x1AFF, 0},   {0x1DC0, 0x1DFF, 0},
    {0x200B, 0x200F, 0},   {0x2060, 0x2064, 0},   {0x20D0, 0x20F0, 0},   {0x231A, 0x231B, 2},
    {0x2329, 0x232A, 2},   {0x23E9, 0x23EC, 2},   {0x23F0, 0x23F0, 2},   {0x23F3, 0x23F3, 2},
    {0x25FD, 0x25FE, 2},   {0x2614, 0x2615, 2},   {0x2648, 0x2653, 2},   {0x267F, 0x267F, 2},
    {0x2693, 0x2693, 2},   {0x26A1, 0x26A1, 2},   {0x26AA, 0x26AB, 2},   {0x26BD, 0x26BE, 2},
    {0x26C4, 0x26C5, 2},   {0x26CE, 0x26CE, 2},   {0x26D4, 0x26D4, 2},   {0x26EA, 0x26EA, 2},
    {0x26F2, 0x26F3, 2},   {0x26F5, 0x26F5, 2},   {0x26FA, 0x26FA, 2},   {0x26FD, 0x26FD, 2},
    {0x2705, 0x2705, 2},   {0x270A, 0x270B, 2},   {0x2728, 0x2728, 2},   {0x274C, 0x274C, 2},
    {0x274E, 0x274E, 2},   {0x2753, 0x2755, 2},   {0x2757, 0x2757, 2},   {0x2795, 0x2797, 2},
    {0x27B0, 0x27B0, 2},   {0x27BF, 0x27BF, 2},   {0x2B1B, 0x2B1C, 2},   {0x2B50, 0x2B50, 2},
    {0x2B55, 0x2B55, 2},   {0x2E80, 0x3029, 2},   {0x302A, 0x302D, 0},   {0x302E, 0x3098, 2},
    {0x3099, 0x309A, 0},   {0x309B, 0xA4CF, 2},   {0xA960, 0xA97F, 2},   {0xAC00, 0xD7A3, 2},
    {0xF900, 0xFAFF, 2},   {0xFE00, 0xFE0F, 0},   {0xFE10, 0xFE19, 2},   {0xFE20, 0xFE2F, 0},
    {0xFE30, 0xFE6F, 2},   {0xFEFF, 0xFEFF, 0},   {0xFF00, 0xFF60, 2},   {0xFFE0, 0xFFE6, 2},
    {0x16FE0, 0x16FE3, 2}, {0x16FF0, 0x16FF1, 2}, {0x17000, 0x18D08, 2}, {0x1AFF0, 0x1B2FB, 2},
    {0x1F004, 0x1F004, 2}, {0x1F0CF, 0x1F0CF, 2}, {0x1F18E, 0x1F18E, 2}, {0x1F191, 0x1F19A, 2},
    {0x1F200, 0x1F265, 2}, {0x1F300, 0x1F320, 2}, {0x1F32D, 0x1F335, 2}, {0x1F337, 0x1F37C, 2},
    {0x1F37E, 0x1F393, 2}, {0x1F3A0, 0x1F3CA, 2}, {0x1F3CF, 0x1F3D3, 2}, {0x1F3E0, 0x1F3F0, 2},
    {0x1F3F4, 0x1F3F4, 2}, {0x1F3F8, 0x1F43E, 2}, {0x1F440, 0x1F440, 2}, {0x1F442, 0x1F4FC, 2},
    {0x1F4FF, 0x1F53D, 2}, {0x1F54B, 0x1F54E, 2}, {0x1F550, 0x1F567, 2}, {0x1F57A, 0x1F57A, 2},
    {0x1F595, 0x1F596, 2}, {0x1F5A4, 0x1F5A4, 2}, {0x1F5FB, 0x1F64F, 2}, {0x1F680, 0x1F6C5, 2},
    {0x1F6CC, 0x1F6CC, 2}, {0x1F6D0, 0x1F6D2, 2}, {0x1F6D5, 0x1F6D7, 2}, {0x1F6DD, 0x1F6DF, 2},
    {0x1F6EB, 0x1F6EC, 2}, {0x1F6F4, 0x1F6FC, 2}, {0x1F7E0, 0x1F7EB, 2}, {0x1F7F0, 0x1F7F0, 2},
    {0x1F90C, 0x1F93A, 2}, {0x1F93C, 0x1F945, 2}, {0x1F947, 0x1F9FF, 2}, {0x1FA70, 0x1FAFF, 2},
    {0x20000, 0x2FFFD, 2}, {0x30000, 0x3FFFD, 2}, {0xE0001, 0xE0001, 0}, {0xE0020, 0xE007F, 0},
    {0xE0100, 0xE01EF, 0},
};
static_assert([] {
    for (std::size_t i = 1; i < std::size(kWidthRanges); ++i)
        if (kWidthRanges[i].first <= kWidthRanges[i - 1].last || kWidthRanges[i].first > kWidthRanges[i].last) return false;
    return true;
}(), "the ranges must be sorted and apart");

}  // namespace

std::size_t cellWidth(char32_t c) {
    if (c < kWidthRanges[0].first) return 1;
    const auto* range = std::upper_bound(std::begin(kWidthRanges), std::end(kWidthRanges), c,
                                         [](char32_t code, const WidthRange& r) { return code < r.first; });
    --range;  // the last range that starts at or before c
    return c <= range->last ? range->cells : 1;
}

Character characterAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, 1};
    if (lead < 0xC0) return {1, 0};
    const std::size_t bytes = std::min(sequenceLength(lead), text.size() - at);
    char32_t code = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
    for (std::size_t i = 1; i < bytes; ++i) code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return {bytes, cellWidth(code)};
}

bool isPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::size_t codePoints(std::string_view text) {
    // Bytes whose top bits are 10 continue a UTF-8 sequence; every other byte starts a code point.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t cells(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Character c = characterAt(text, at);
        count += c.cells;
        at += c.bytes;
    }
    return count;
}

std::size_t visibleLength(std::string_view text) {
    // A colour escape is skipped whole, anything else that starts with ESC is shown as it is.
    std::size_t count = 0;
    for (std::size_t at = 0;;) {
        const auto escape = text.find('\x1b', at);
        count += cells(text.substr(at, escape == std::string_view::npos ? std::string_view::npos : escape - at));
        if (escape == std::string_view::npos) return count;
        at = escape + 1;
        if (at < text.size() && text[at] == '[') {
            auto j = at + 1;
            while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
            if (j < text.size() && text[j] == 'm') {
                at = j + 1;
                continue;
            }
        }
        ++count;  // the ESC itself
    }
}

std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    fitWidth(out, 0, width);
    return out;
}

void fitWidth(std::string& text, std::size_t start, std::size_t width) {
    const std::size_t size = text.size() - start;
    if (codePoints(std::string_view(text).substr(start)) == size) {  // ASCII
        text.resize(start + std::min(size, width));
        text.append(width - std::min(size, width), ' ');
        return;
    }
    std::size_t count = 0;
    std::size_t end = start;
    while (end < text.size()) {
        const Character c = characterAt(text, end);
        if (count + c.cells > width) break;
        count += c.cells;
        end += c.bytes;
    }
    text.resize(end);
    text.append(width - count, ' ');
}

std::string repeatedForTesting(std::string_view text, std::size_t count) {
    std::string out;
    appendRepeated(out, text, count);
    return out;
}

void appendRepeated(std::string& out, std::string_view text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out.append(text);
}

}  // namespace pylonix::TerminalText
