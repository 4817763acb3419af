#include "Utilities/JsonCheck.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <system_error>

#include "Utilities/Utf8.h"

namespace pylonix::json {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code unit of the four hex digits at `at`, or -1.
int hexUnit(const char* at, const char* end) {
    if (end - at < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = at[i];
        const int digit = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Sixteen bytes as one value, compared all at once (GCC's and clang's
// vector extension: one instruction a comparison where the machine has
// vectors, without code of its own for each machine).
using Bytes16 = signed char __attribute__((vector_size(16)));

Bytes16 load16(const char* at) {
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

// Where the first of sixteen bytes is whose comparison in `flags` holds, or 16.
std::size_t firstFlagged(Bytes16 flags) {
    std::uint64_t halves[2];
    std::memcpy(halves, &flags, sizeof halves);
    if constexpr (std::endian::native == std::endian::little) {
        if (halves[0]) return static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
        if (halves[1]) return 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
        return 16;
    } else {
        return (halves[0] | halves[1]) ? 0 : 16;  // the bytes looked at one by one
    }
}

// Where the first of the sixteen bytes at `at` is that a string's scan must
// look at (a quote, a backslash, a control byte or not ASCII), or 16.
std::size_t firstStringStop(const char* at) {
    const Bytes16 bytes = load16(at);
    // Signed, a byte not ASCII is below zero, so below 0x20 as a control byte is.
    return firstFlagged((bytes == '"') | (bytes == '\\') | (bytes < 0x20));
}

bool stringStop(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80;
}

// stringEnd() past its first sixteen bytes, or where they hold what must be looked at.
[[gnu::noinline]] const char* longStringEnd(const char* in, const char* end, bool& escaped) {
    bool ascii = true;
    const char* at = in + 1;
    for (; at < end; ++at) {
        // Sixteen plain bytes at a time up to the next one to look at: a
        // year's list checks 7 MB of strings.
        while (end - at >= 16) {
            const std::size_t plain = firstStringStop(at);
            at += plain;
            if (plain < 16) break;
        }
        while (at < end && !stringStop(*at)) ++at;
        if (at == end) break;
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '"') break;
        if (byte < 0x20) return nullptr;
        if (byte >= 0x80) {
            ascii = false;
            continue;
        }
        escaped = true;
        if (++at == end) return nullptr;
        switch (*at) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
            case 'u': {
                const int unit = hexUnit(at + 1, end);
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return nullptr;
                at += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF) {  // a high surrogate, its low one next
                    if (end - at < 3 || at[1] != '\\' || at[2] != 'u') return nullptr;
                    const int low = hexUnit(at + 3, end);
                    if (low < 0xDC00 || low > 0xDFFF) return nullptr;
                    at += 6;
                }
                break;
            }
            default: return nullptr;
        }
    }
    if (at == end) return nullptr;
    if (!ascii && !isValidUtf8(std::string_view(in + 1, static_cast<std::size_t>(at - in - 1)))) return nullptr;
    return at;
}

// The closing quote of the well-formed string opening at `in` (escapes
// known, surrogates paired, no control byte, UTF-8), or null; `escaped` is
// set when it holds an escape.
[[gnu::always_inline]] inline const char* stringEnd(const char* in, const char* end, bool& escaped) {
    // Most strings (keys) end within their first sixteen bytes with nothing
    // to look at on the way: told here, without a call.
    if (end - in > 16) {
        const char* const first = in + 1 + firstStringStop(in + 1);
        if (first < in + 17 && *first == '"') return first;
    }
    return longStringEnd(in, end, escaped);
}

// The length of the run of digits at `at`.
[[gnu::always_inline]] inline std::ptrdiff_t digitRun(const char* at, const char* end) {
    const char* const from = at;
    while (end - at >= 16) {
        const Bytes16 bytes = load16(at);
        // Signed, a byte not ASCII is below '0'.
        const std::size_t digits = firstFlagged((bytes < '0') | (bytes > '9'));
        at += digits;
        if (digits < 16) return at - from;
    }
    while (at < end && isDigit(*at)) ++at;
    return at - from;
}

// The end of the number of JSON's form starting at `in`, or null. One that
// a double cannot hold (out of its range either way), or an integer beyond
// 64 bits, is refused: a reader of the text would take another number for
// it. Only a number long enough to be one is converted to tell.
const char* numberEnd(const char* in, const char* end) {
    const char* at = in;
    const auto digits = [&] {
        const std::ptrdiff_t run = digitRun(at, end);
        at += run;
        return run;
    };
    if (*at == '-') ++at;
    if (at == end) return nullptr;
    std::ptrdiff_t whole = 0;
    if (*at == '0') {
        ++at;
        whole = 1;
    } else if (!(whole = digits())) {
        return nullptr;
    }
    std::ptrdiff_t fraction = 0;
    if (at < end && *at == '.') {
        ++at;
        if (!(fraction = digits())) return nullptr;
    }
    std::ptrdiff_t exponent = 0;
    const bool real = fraction > 0 || (at < end && (*at == 'e' || *at == 'E'));
    if (at < end && (*at == 'e' || *at == 'E')) {
        ++at;
        if (at < end && (*at == '+' || *at == '-')) ++at;
        if (!(exponent = digits())) return nullptr;
    }
    if (real) {
        // Beyond a double's range only with an exponent of three digits or
        // some three hundred digits written out.
        if (exponent >= 3 || whole + fraction >= 300) {
            double value = 0;
            if (std::from_chars(in, at, value).ec != std::errc{}) return nullptr;
        }
    } else if (whole >= 19) {
        std::uint64_t magnitude = 0;
        const char* const first = *in == '-' ? in + 1 : in;
        if (std::from_chars(first, at, magnitude).ec != std::errc{}) return nullptr;
        if (*in == '-' && magnitude > std::uint64_t{1} << 63) return nullptr;
    }
    return at;
}

bool isLiteral(const char* at, const char* end, std::string_view word) {
    return static_cast<std::size_t>(end - at) >= word.size() && std::memcmp(at, word.data(), word.size()) == 0;
}

}  // namespace

bool checkCompactObject(std::string_view text, std::span<CompactMember> members) {
    for (CompactMember& member : members) member.value = {};
    const char* at = text.data();
    const char* const end = at + text.size();
    if (at == end || *at != '{') return false;
    // The containers open, true for an object.
    static constexpr int deepest = 256;
    std::array<bool, deepest> objects;
    int depth = 0;
    // The top-level member whose value is being read.
    CompactMember* asked = nullptr;
    const char* value = nullptr;
    bool escaped = false;

    // Each label reads what it is named for at `at`, within the text.
valueDue:
    if (at == end) return false;
    switch (*at) {
        case '{':
        case '[': {
            if (depth == deepest) return false;
            const bool object = *at == '{';
            objects[static_cast<std::size_t>(depth++)] = object;
            if (++at == end) return false;
            if (*at == (object ? '}' : ']')) {
                ++at;
                --depth;
                goto valueEnded;
            }
            if (object) goto keyDue;
            goto valueDue;
        }
        case '"':
            at = stringEnd(at, end, escaped);
            if (!at) return false;
            ++at;
            goto valueEnded;
        case 't':
            if (!isLiteral(at, end, "true")) return false;
            at += 4;
            goto valueEnded;
        case 'f':
            if (!isLiteral(at, end, "false")) return false;
            at += 5;
            goto valueEnded;
        case 'n':
            if (!isLiteral(at, end, "null")) return false;
            at += 4;
            goto valueEnded;
        default:
            if (*at != '-' && !isDigit(*at)) return false;
            at = numberEnd(at, end);
            if (!at) return false;
            goto valueEnded;
    }

keyDue: {
    if (at == end || *at != '"') return false;
    const char* const key = at;
    escaped = false;
    at = stringEnd(at, end, escaped);
    if (!at) return false;
    if (depth == 1) {
        if (escaped) return false;
        const std::string_view name(key + 1, static_cast<std::size_t>(at - key - 1));
        asked = nullptr;
        for (CompactMember& member : members)
            if (member.key == name) {
                if (member.value.data()) return false;
                asked = &member;
            }
    }
    if (++at == end || *at != ':') return false;
    ++at;
    if (depth == 1) value = at;
    goto valueDue;
}

valueEnded:
    if (depth == 0) return at == end;
    if (depth == 1 && asked) {
        asked->value = std::string_view(value, static_cast<std::size_t>(at - value));
        asked = nullptr;
    }
    if (at == end) return false;
    if (*at == ',') {
        ++at;
        if (objects[static_cast<std::size_t>(depth - 1)]) goto keyDue;
        goto valueDue;
    }
    if (*at != (objects[static_cast<std::size_t>(depth - 1)] ? '}' : ']')) return false;
    ++at;
    --depth;
    goto valueEnded;
}

}  // namespace pylonix::json
