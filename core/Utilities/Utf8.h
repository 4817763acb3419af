#pragma once
// Text from outside (process, sensor and battery names, child output) made
// safe to show and to encode.
#include <string>
#include <string_view>

namespace pylonix {

// Replaces every invalid UTF-8 sequence with U+FFFD (the maximal invalid
// prefix as one character).
std::string repairUtf8(std::string_view text);

bool isValidUtf8(std::string_view text);

}  // namespace pylonix
