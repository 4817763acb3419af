#pragma once
// How long something ran, or has left to run, as the windows show it.
#include <string>

namespace pylonix {

// "59s", "1m 0s", "1h 2m" (whole seconds, rounded; a negative value is 0s); "--" for a value
// that is not finite.
std::string formatDuration(double seconds);
// Whole minutes, as the battery's time left is given: "2h 5m" (above 59), "59m".
std::string formatTimeLeftMinutes(int minutes);

}  // namespace pylonix
