#include "Utilities/Format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace pylonix {

namespace detail {

std::string vformat(const char* pattern, fmt::printf_args args) {
    return fmt::vsprintf(fmt::string_view(pattern), args);
}

}  // namespace detail

namespace {
constexpr double kPowersOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
}

void appendFixed(std::string& out, double value, int precision, int width) {
    // Scaled by 10^precision, the value's magnitude is off by at most one rounding (2^-53 of it).
    // Unless that leaves it within reach of a half, rounding the scaled value to a whole number
    // gives the correctly rounded decimal that printf writes. NaN, infinities, values too large for
    // exact whole numbers and near-halves (exact ties among them) take printf's own path.
    if (precision >= 0 && precision < static_cast<int>(std::size(kPowersOfTen))) {
        const double scaled = std::fabs(value) * kPowersOfTen[precision];
        if (scaled < 0x1p52) {
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;  // exact below 2^52
            if (std::fabs(fraction - 0.5) > scaled * 0x1p-50) {
                auto digits = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
                char buffer[32];
                char* const end = buffer + sizeof buffer;
                char* at = end;
                for (int i = 0; i < precision; ++i, digits /= 10) *--at = static_cast<char>('0' + digits % 10);
                if (precision > 0) *--at = '.';
                do {
                    *--at = static_cast<char>('0' + digits % 10);
                    digits /= 10;
                } while (digits != 0);
                if (std::signbit(value)) *--at = '-';  // also "-0.0", as printf writes it
                const auto length = static_cast<int>(end - at);
                if (width > length) out.append(static_cast<std::size_t>(width - length), ' ');
                out.append(at, end);
                return;
            }
        }
    }
    out += format("%*.*f", width, precision, value);
}

void appendInteger(std::string& out, long long value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace pylonix
