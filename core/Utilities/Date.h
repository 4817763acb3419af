#pragma once
// Absolute time stamps and their ISO-8601 text (UTC, whole seconds).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pylonix {

// Microsecond precision keeps far dates (year 9999) in range.
using Date = std::chrono::sys_time<std::chrono::microseconds>;

// The wall clock now.
Date currentDate();

// Seconds since the Unix epoch as a double (fractional part kept).
double secondsSinceEpoch(Date date);
Date dateFromSecondsSinceEpoch(double seconds);
// Seconds from `from` to `to` (negative when `to` is earlier).
double secondsBetween(Date from, Date to);
Date addSeconds(Date date, double seconds);

// "2026-12-14T17:04:48Z"; the fraction of a second is dropped (floored).
std::string iso8601(Date date);
// Strict: exactly "YYYY-MM-DDTHH:MM:SSZ"; a fraction of a second, an offset
// or an out-of-range field gives no value.
std::optional<Date> parseIso8601(std::string_view text);

}  // namespace pylonix
