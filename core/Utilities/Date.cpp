#include "Utilities/Date.h"

#include <cmath>
#include <cstdio>

namespace pylonix {

using namespace std::chrono;

Date currentDate() {
    return time_point_cast<microseconds>(system_clock::now());
}

double secondsSinceEpoch(Date date) {
    return duration<double>(date.time_since_epoch()).count();
}

Date dateFromSecondsSinceEpoch(double seconds) {
    if (!std::isfinite(seconds)) return Date{};
    return Date{duration_cast<Date::duration>(duration<double>(seconds))};
}

double secondsBetween(Date from, Date to) {
    return duration<double>(to - from).count();
}

Date addSeconds(Date date, double seconds) {
    if (!std::isfinite(seconds)) return date;
    return date + duration_cast<Date::duration>(duration<double>(seconds));
}

std::string iso8601(Date date) {
    const auto secs = floor<seconds>(date);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> tod{secs - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                  static_cast<int>(tod.seconds().count()));
    return buffer;
}

std::optional<Date> parseIso8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20) return std::nullopt;
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            char c = text[i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != 'Z')
        return std::nullopt;
    auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
    auto h = digits(11, 2), mi = digits(14, 2), s = digits(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    if (*h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!ymd.ok()) return std::nullopt;
    return Date{sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s}};
}

}  // namespace pylonix
