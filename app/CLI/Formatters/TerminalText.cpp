#include "CLI/Formatters/TerminalText.h"

#include <algorithm>

#include "Utilities/Utf8.h"

namespace pylonix::TerminalText {

namespace {
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that starts with `lead` (1 for anything else).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}
// The embeddings and overrides U+202A...U+202E (E2 80 AA...AE) and the isolates U+2066...U+2069
// (E2 81 A6...A9): they reorder the rest of the line, so a name could disguise what follows it.
bool isDirectionControl(std::string_view sequence) {
    if (sequence.size() != 3 || static_cast<unsigned char>(sequence[0]) != 0xE2) return false;
    const auto second = static_cast<unsigned char>(sequence[1]);
    const auto third = static_cast<unsigned char>(sequence[2]);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}
}  // namespace

std::string sanitized(std::string_view text) {
    // Printable ASCII, as most names are, needs neither repair nor filtering.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return std::string(text);
    const std::string valid = repairUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto c = static_cast<unsigned char>(valid[i]);
        const std::size_t len = sequenceLength(c);
        if (c < 0x20 || c == 0x7F) {
            ++i;
            continue;
        }
        // U+0080...U+009F (C1 controls, among them the one-byte CSI) are C2 80...C2 9F.
        if (c == 0xC2 && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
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
    return out;
}

std::size_t visibleLength(std::string_view text) {
    // Code points are the bytes that do not continue a sequence; a colour escape is skipped whole.
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    std::size_t count = 0;
    while (at != end) {
        if (*at == 0x1b && end - at > 1 && at[1] == '[') {
            const auto* j = at + 2;
            while (j != end && ((*j >= '0' && *j <= '9') || *j == ';')) ++j;
            if (j != end && *j == 'm') {
                at = j + 1;
                continue;
            }
        }
        count += !isContinuation(*at);
        ++at;
    }
    return count;
}

std::string padded(std::string_view text, std::size_t width) {
    std::size_t count = 0;
    std::size_t end = 0;
    while (end < text.size() && count < width) {
        end += sequenceLength(static_cast<unsigned char>(text[end]));
        ++count;
    }
    if (end > text.size()) end = text.size();
    std::string out(text.substr(0, end));
    out.append(width - count, ' ');
    return out;
}

std::string repeated(std::string_view text, std::size_t count) {
    std::string out;
    appendRepeated(out, text, count);
    return out;
}

void appendRepeated(std::string& out, std::string_view text, std::size_t count) {
    if (count == 0 || text.empty()) return;
    const std::size_t start = out.size();
    const std::size_t total = text.size() * count;
    out.reserve(start + total);
    out.append(text);
    // Doubling what is already there: a rule of 40 is 6 copies, not 40.
    while (out.size() - start < total) out.append(out, start, std::min(out.size() - start, total - (out.size() - start)));
}

}  // namespace pylonix::TerminalText
