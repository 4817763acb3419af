#pragma once
// Absolute time stamps and their ISO-8601 text (UTC, whole seconds).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pylonix {

// Microsecond precision keeps far dates (year 9999) in range.
using Date = std::chrono::sys_time<std::chrono::microseconds>;

// Dates are kept within the years 0001...9999, the range the ISO-8601 text
// can hold, so every date prints and parses back; arithmetic saturates there.
inline constexpr Date minDate{std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1}};
inline constexpr Date maxDate{std::chrono::sys_days{std::chrono::year{9999} / std::chrono::December / 31} +
                              std::chrono::days{1} - std::chrono::microseconds{1}};

// The wall clock now.
Date currentDate();

// Seconds from `from` to `to` (negative when `to` is earlier).
double secondsBetween(Date from, Date to);

// "2026-12-14T17:04:48Z"; the fraction of a second is dropped (floored). A
// date outside the years 0001...9999 prints as the nearest bound.
std::string iso8601(Date date);
// The same text appended to `text` (a frame written into a kept buffer builds no string).
void appendIso8601(std::string& text, Date date);
// Strict: exactly "YYYY-MM-DDTHH:MM:SS" with a year from 0001, then "Z" or a
// numeric offset "+HH:MM" / "-HH:MM" (converted to UTC); a fraction of a
// second, another zone form, lower-case letters or an out-of-range field
// gives no value.
std::optional<Date> parseIso8601(std::string_view text);

}  // namespace pylonix
