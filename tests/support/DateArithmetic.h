#pragma once
// Dates from and to plain seconds, for building timelines in tests and benchmarks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "Utilities/Date.h"

namespace pylonix {

// Seconds since the Unix epoch as a double (fractional part kept).
inline double secondsSinceEpoch(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Saturates at the years 0001 and 9999 (also for infinities); not-a-number
// gives the epoch.
inline Date dateFromSecondsSinceEpoch(double seconds) {
    if (std::isnan(seconds)) return Date{};
    // Truncated toward zero like duration_cast, and saturated to the date range
    // before it reaches an integer.
    const double micros = seconds * 1e6;
    if (micros <= static_cast<double>(minDate.time_since_epoch().count())) return minDate;
    if (micros >= static_cast<double>(maxDate.time_since_epoch().count())) return maxDate;
    return Date{std::chrono::microseconds{static_cast<std::int64_t>(micros)}};
}

// Saturates at the years 0001 and 9999; a non-finite amount leaves `date`
// unchanged.
inline Date addSeconds(Date date, double seconds) {
    if (!std::isfinite(seconds)) return date;
    const double micros = seconds * 1e6;
    // Beyond the whole date range the result is the bound in that direction.
    constexpr double span = static_cast<double>((maxDate - minDate).count());
    if (micros >= span) return maxDate;
    if (micros <= -span) return minDate;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(date.time_since_epoch().count(), static_cast<std::int64_t>(micros), &sum))
        return micros > 0 ? maxDate : minDate;
    return std::clamp(Date{std::chrono::microseconds{sum}}, minDate, maxDate);
}

}  // namespace pylonix
