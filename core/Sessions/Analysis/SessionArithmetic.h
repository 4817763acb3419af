#pragma once
// Integer steps of the session computations that must not overflow or turn
// a not-a-number into undefined behaviour (stored blobs are outside input).
#include <cstdint>
#include <limits>

namespace pylonix {

inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// A byte amount truncated toward zero: not-a-number and negative amounts give
// 0, amounts beyond the 64-bit range its largest value.
inline std::uint64_t truncatedBytes(double amount) {
    if (!(amount > 0)) return 0;
    if (amount >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(amount);
}

}  // namespace pylonix
