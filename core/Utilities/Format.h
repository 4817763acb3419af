#pragma once
// printf-style formatting that never depends on the process locale: the UI
// toolkit sets LC_NUMERIC from the environment, and "12,3W" would be wrong.
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace pylonix {

namespace detail {
std::string vformat(const char* pattern, fmt::printf_args args);
}

// format("%.1fW", 12.34) == "12.3W" under every locale.
template <class... Args>
std::string format(const char* pattern, const Args&... args) {
    return detail::vformat(pattern, fmt::make_printf_args(args...));
}

// Appends exactly what format("%<width>.<precision>f", value) gives, for text drawn
// many times a second: no pattern parsed and no string made for the common values.
void appendFixed(std::string& out, double value, int precision, int width = 0);
// The same text written into `buffer` when it fits there and needs no printf; empty otherwise.
inline constexpr std::size_t kFixedBufferSize = 64;
std::string_view writeFixed(char (&buffer)[kFixedBufferSize], double value, int precision, int width = 0);
// Appends what format("%d", value) gives.
void appendInteger(std::string& out, long long value);

}  // namespace pylonix
