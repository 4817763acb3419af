#pragma once
// The two ways the windows write an instant, in the user's locale and time
// zone. Every date and every time of day goes through these, so texts read
// side by side always agree.
#include <QString>

#include "Utilities/Date.h"

namespace pylonix::dashboard {

// The locale's long date without the weekday: "December 14, 2026".
QString dateText(Date date);
// Hours and minutes: "2:05 PM", "14:05".
QString timeOfDayText(Date date);

}  // namespace pylonix::dashboard
