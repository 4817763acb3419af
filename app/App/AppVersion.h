/*
 * One compile-time version string, usable without any runtime setup.
 */
#pragma once
#include <string_view>

namespace pylonix {

struct AppVersion {
    static constexpr std::string_view shortVersion = "0.14.0";
};

}  // namespace pylonix
