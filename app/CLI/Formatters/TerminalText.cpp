#include "CLI/Formatters/TerminalText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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
}

namespace {
// Bytes whose top bits are 10 continue a UTF-8 sequence; every other byte starts a code point.
std::size_t continuationsInShort(std::string_view text) {
    if (text.size() <= 8) {
        std::size_t continuations = 0;
        for (const char c : text) continuations += (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        return continuations;
    }
    // 9 to 15 bytes: the first and the last eight bytes as two words, the bytes both hold shifted
    // out of the second. Each continuation byte leaves one bit at the bottom of its byte, and the
    // multiplication adds those bits up in the top byte.
    const auto continuations = [](std::uint64_t word) {
        const std::uint64_t marks = (word & ~(word << 1) & 0x8080808080808080ULL) >> 7;
        return static_cast<std::size_t>((marks * 0x0101010101010101ULL) >> 56);
    };
    std::uint64_t first;
    std::uint64_t last;
    std::memcpy(&first, text.data(), 8);
    std::memcpy(&last, text.data() + text.size() - 8, 8);
    const auto shared = 8 * (16 - text.size());
    return continuations(first) +
           continuations(std::endian::native == std::endian::little ? last >> shared : last << shared);
}

// Sixteen bytes side by side; a continuation byte is below -64 as a signed byte.
using Lanes = signed char __attribute__((vector_size(16)));

Lanes lanesAt(const void* at) {
    Lanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);
    return lanes;
}

// The sum of the lanes, each at most 15, so no byte of the sums below carries.
std::size_t laneSum(Lanes lanes) {
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return static_cast<std::size_t>(((halves[0] + halves[1]) * 0x0101010101010101ULL) >> 56);
}
}  // namespace

bool isPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::size_t codePoints(std::string_view text) {
    const std::size_t size = text.size();
    if (size < 16) return size - continuationsInShort(text);
    // Rows of a frame are counted sixteen bytes at a time: each lane counts its continuation bytes
    // (a comparison gives -1 per hit), and the lanes are summed every fourteen blocks, before one
    // could pass the 15 that laneSum allows. The last block overlaps the one before; its lanes
    // that were counted already are masked off.
    static constexpr signed char kFreshLanes[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::size_t continuations = 0;
    Lanes counts{};
    const char* at = text.data();
    const char* const end = at + size;
    for (;;) {
        const char* const stop = at + 16 * std::min<std::size_t>((end - at) / 16, 14);
        for (; at < stop; at += 16) counts -= lanesAt(at) < -64;
        if (end - at < 16) break;
        continuations += laneSum(counts);
        counts = Lanes{};
    }
    if (at < end) counts -= (lanesAt(end - 16) < -64) & lanesAt(kFreshLanes + (end - at));
    return size - continuations - laneSum(counts);
}

std::size_t visibleLength(std::string_view text) {
    // Runs between escapes are counted eight bytes at a time; a colour escape is skipped whole,
    // anything else that starts with ESC is shown as it is.
    std::size_t count = 0;
    for (std::size_t at = 0;;) {
        const auto escape = text.find('\x1b', at);
        count += codePoints(text.substr(at, escape == std::string_view::npos ? std::string_view::npos : escape - at));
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
    while (end < text.size() && count < width) {
        end += sequenceLength(static_cast<unsigned char>(text[end]));
        ++count;
    }
    text.resize(std::min(end, text.size()));
    text.append(width - count, ' ');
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
