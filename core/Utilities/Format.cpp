#include "Utilities/Format.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

namespace pylonix {

namespace {

constexpr double kPowersOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

struct AsDouble {
    std::optional<double> operator()(double value) const { return value; }
    template <class Other>
    std::optional<double> operator()(const Other&) const {
        return std::nullopt;
    }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The commonest pattern, one double among plain text ("%.1f W", "Peak %.0f%%"), written
// without printf's parser; nothing for any other pattern or argument.
std::optional<std::string> formatOneFixed(std::string_view pattern, fmt::printf_args args) {
    const auto percent = pattern.find('%');
    if (percent == std::string_view::npos) return std::nullopt;
    std::size_t at = percent + 1;
    int width = 0;
    int precision = 6;
    if (at < pattern.size() && pattern[at] == '0') return std::nullopt;  // zero padding
    for (; at < pattern.size() && isDigit(pattern[at]) && width < 1000; ++at) width = width * 10 + (pattern[at] - '0');
    if (at < pattern.size() && pattern[at] == '.') {
        precision = 0;
        for (++at; at < pattern.size() && isDigit(pattern[at]) && precision < 1000; ++at)
            precision = precision * 10 + (pattern[at] - '0');
    }
    if (at >= pattern.size() || pattern[at] != 'f') return std::nullopt;
    const auto value = fmt::visit_format_arg(AsDouble{}, args.get(0));
    if (!value || args.get(1)) return std::nullopt;

    std::string out(pattern.substr(0, percent));
    appendFixed(out, *value, precision, width);
    for (auto rest = pattern.substr(at + 1);;) {
        const auto next = rest.find('%');
        out.append(rest.substr(0, next));
        if (next == std::string_view::npos) return out;
        if (next + 1 == rest.size() || rest[next + 1] != '%') return std::nullopt;
        out.push_back('%');
        rest.remove_prefix(next + 2);
    }
}

}  // namespace

namespace detail {

std::string vformat(const char* pattern, fmt::printf_args args) {
    if (auto text = formatOneFixed(pattern, args)) return std::move(*text);
    return fmt::vsprintf(fmt::string_view(pattern), args);
}

}  // namespace detail

std::string_view writeFixed(char (&buffer)[kFixedBufferSize], double value, int precision, int width) {
    // Scaled by 10^precision, the value's magnitude is off by at most one rounding (2^-53 of it).
    // Unless that leaves it within reach of a half, rounding the scaled value to a whole number
    // gives the correctly rounded decimal that printf writes. NaN, infinities, values too large for
    // exact whole numbers, near-halves (exact ties among them) and wide fields are left to printf.
    if (precision < 0 || precision >= static_cast<int>(std::size(kPowersOfTen)) || width > static_cast<int>(kFixedBufferSize)) return {};
    const double scaled = std::fabs(value) * kPowersOfTen[precision];
    if (!(scaled < 0x1p52)) return {};
    const double whole = static_cast<double>(static_cast<std::int64_t>(scaled));  // its floor: not negative
    const double fraction = scaled - whole;  // exact below 2^52
    if (!(std::fabs(fraction - 0.5) > scaled * 0x1p-50)) return {};
    auto digits = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    // Written from the end: at most 16 digits, a point and a sign.
    char* const end = buffer + kFixedBufferSize;
    char* at = end;
    std::memset(buffer, ' ', kFixedBufferSize);  // the field's spaces before the number
    for (int i = 0; i < precision; ++i, digits /= 10) *--at = static_cast<char>('0' + digits % 10);
    if (precision > 0) *--at = '.';
    do {
        *--at = static_cast<char>('0' + digits % 10);
        digits /= 10;
    } while (digits != 0);
    if (std::signbit(value)) *--at = '-';  // also "-0.0", as printf writes it
    at = std::min(at, end - width);
    return {at, static_cast<std::size_t>(end - at)};
}

void appendFixed(std::string& out, double value, int precision, int width) {
    char buffer[kFixedBufferSize];
    if (const auto text = writeFixed(buffer, value, precision, width); !text.empty()) {
        out.append(text);
    } else {
        out += format("%*.*f", width, precision, value);
    }
}

void appendInteger(std::string& out, long long value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

}  // namespace pylonix
