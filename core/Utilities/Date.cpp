#include "Utilities/Date.h"

#include <algorithm>
#include <cstdint>

namespace pylonix {

using namespace std::chrono;

namespace {

// The last date the text form holds exactly: parsed dates stay on whole seconds, so one that
// saturates prints and parses back to itself.
constexpr Date maxWholeSecond{floor<seconds>(maxDate)};

Date clamped(Date date) { return std::clamp(date, minDate, maxDate); }

}  // namespace

Date currentDate() {
    return time_point_cast<microseconds>(system_clock::now());
}

double secondsBetween(Date from, Date to) {
    const std::int64_t a = from.time_since_epoch().count();
    const std::int64_t b = to.time_since_epoch().count();
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(b, a, &difference))
        return (static_cast<double>(b) - static_cast<double>(a)) / 1e6;
    return static_cast<double>(difference) / 1e6;
}

void appendIso8601(std::string& text, Date date) {
    const auto secs = floor<seconds>(clamped(date));
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> tod{secs - day};
    // Every field has a fixed width (the year stays within 0001...9999): digits written in place
    // cost a tenth of printf, and every stored sample and every monitor frame prints a date.
    const std::size_t start = text.size();
    text.append("0000-00-00T00:00:00Z");
    const auto put = [&text, start](std::size_t end, unsigned value) {
        for (std::size_t at = start + end; value != 0; value /= 10) text[--at] = static_cast<char>('0' + value % 10);
    };
    put(4, static_cast<unsigned>(static_cast<int>(ymd.year())));
    put(7, static_cast<unsigned>(ymd.month()));
    put(10, static_cast<unsigned>(ymd.day()));
    put(13, static_cast<unsigned>(tod.hours().count()));
    put(16, static_cast<unsigned>(tod.minutes().count()));
    put(19, static_cast<unsigned>(tod.seconds().count()));
}

std::string iso8601(Date date) {
    std::string text;
    appendIso8601(text, date);
    return text;
}

std::optional<Date> parseIso8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS followed by "Z" or a numeric offset "+HH:MM" / "-HH:MM"
    // (the internet date-time form; a helper may send its local offset).
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            char c = text[i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    minutes offset{0};
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        if ((text[19] != '+' && text[19] != '-') || text[22] != ':') return std::nullopt;
        auto oh = digits(20, 2), om = digits(23, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        offset = hours{*oh} + minutes{*om};
        if (text[19] == '-') offset = -offset;
    }
    auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
    auto h = digits(11, 2), mi = digits(14, 2), s = digits(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    if (*y < 1 || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!ymd.ok()) return std::nullopt;
    // Local time minus its offset is UTC; an offset can push the first or last
    // day past the supported range, which then saturates like the arithmetic.
    return std::clamp(Date{sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s} - offset}, minDate, maxWholeSecond);
}

}  // namespace pylonix
