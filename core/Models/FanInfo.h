#pragma once
#include <string>

namespace pylonix {

struct FanInfo {
    int id = 0;  // fan index from 0
    std::string name;
    int currentRPM = 0;
    int minRPM = 0;
    int maxRPM = 0;

    // A fan whose driver gives no maximum (0), or one equal to the minimum, has a speed but no range.
    bool hasKnownRange() const { return maxRPM > 0 && maxRPM != minRPM; }
};

}  // namespace pylonix
