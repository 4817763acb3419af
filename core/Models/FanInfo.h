#pragma once
#include <string>

namespace pylonix {

struct FanInfo {
    int id = 0;  // fan index from 0
    std::string name;
    int currentRPM = 0;
    int minRPM = 0;
    int maxRPM = 0;
};

}  // namespace pylonix
