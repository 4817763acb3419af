#pragma once
// How long something ran, as the windows show it.
#include <string>

namespace pylonix {

// "59s", "1m 0s", "1h 2m" (whole seconds, rounded; a negative value is 0s); "--" for a value
// that is not finite.
std::string formatDuration(double seconds);

}  // namespace pylonix
