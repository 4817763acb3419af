#pragma once
// The dashboard's "Fans" group: each fan's speed and where it lies between
// its minimum and maximum.
#include <optional>
#include <string>
#include <vector>
#include "Models/FanInfo.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::dashboard {

struct FanRow {
    int id = 0;
    std::string name;
    std::string rpmText;  // "2317 RPM"
    Tone tone = Tone::green;
    std::optional<double> gaugeFraction;  // clamped to 0...1 for drawing; absent without a known range
    std::string minText;  // empty without a known range
    std::string maxText;
    bool operator==(const FanRow&) const = default;
};

// (current - min) / (max - min), not clamped; absent when the fan reports
// no range (max not above min).
std::optional<double> fanFraction(const FanInfo& fan);

// Green up to 0.5, yellow up to 0.8, red above; a fan without a known range
// is neutral and shows its speed alone, with no gauge or bounds.
FanRow fanRow(const FanInfo& fan);
std::vector<FanRow> fanSectionModel(const std::vector<FanInfo>& fans);

}  // namespace pylonix::dashboard
