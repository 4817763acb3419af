#include "Utilities/Utf8.h"

#include <algorithm>

namespace pylonix {
namespace {

// The length of the valid UTF-8 sequence starting at `i`; 0 when it is
// invalid, with `invalid` set to the length of its maximal invalid prefix.
std::size_t sequenceAt(std::string_view text, std::size_t i, std::size_t& invalid) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const unsigned char c = s[i];
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    }
    std::size_t valid = 0;
    if (len > 0 && i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
        valid = 2;
        while (valid < len && i + valid < n && (s[i + valid] & 0xC0) == 0x80) ++valid;
    }
    if (len > 0 && valid == len) return len;
    invalid = valid > 0 ? valid : 1;
    return 0;
}

}  // namespace

std::string repairUtf8(std::string_view text) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    // Most names are plain ASCII: copied whole, not a character at a time.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0, invalid = 0; i < text.size();) {
        if (const std::size_t len = sequenceAt(text, i, invalid)) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out.append(replacement);  // the maximal invalid prefix as one character
            i += invalid;
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = sequenceAt(text, i, invalid);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace pylonix
