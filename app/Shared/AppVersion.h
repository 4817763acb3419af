#pragma once
#include <string_view>

namespace pylonix::AppVersion {

// Major 0, minor 14, patch 0: shown by --version and the usage text, stored in
// every session and export.
inline constexpr std::string_view shortVersion = "0.14.0";

}  // namespace pylonix::AppVersion
