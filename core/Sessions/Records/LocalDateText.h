#pragma once
// Dates as the user's locale writes them, for automatic session titles. The locale data comes
// from ICU, which is loaded the first time a date is written in a locale other than C: every
// other command starts without it.
#include <string>

#include "Utilities/Date.h"

namespace pylonix::LocalDateText {

// Medium date and short time of `date` in the user's locale (LC_ALL, else LC_TIME, else LANG)
// and time zone: "14.12.2026, 16:04" in German. The C and POSIX locales, a machine without ICU
// and a formatter that fails give the English form titles have always had:
// "Dec 14, 2026 at 4:04 PM".
std::string mediumDateShortTime(Date date);

// The same with ICU looked for under the library name `icuLibrary` (tests name one that does
// not exist).
std::string mediumDateShortTime(Date date, const char* icuLibrary);

// The time of day of `date` in the local time zone, to the second, as a
// clock shows it in every locale: "10:25:44".
std::string clockTime(Date date);

}  // namespace pylonix::LocalDateText
