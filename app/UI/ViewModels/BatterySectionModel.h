#pragma once
// The dashboard's "Battery" group: gauge, symbol, status and rows.
#include <string>
#include <vector>
#include "Models/BatteryInfo.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::dashboard {

struct BatteryRow {
    std::string label;
    std::string value;
    std::string toolTip;  // empty: none
    bool operator==(const BatteryRow&) const = default;
};

struct BatterySectionModel {
    double gaugeValue = 0;  // 0...100
    Tone gaugeTone = Tone::green;
    std::string icon;       // symbol name, e.g. "battery.75"
    std::string valueText;  // "76%"
    bool showWeakCharger = false;
    // Status, then (when known) time, health, cycles, power and temperature;
    // the weak-charger badge goes after the first row.
    std::vector<BatteryRow> rows;
};

BatterySectionModel batterySectionModel(const BatteryInfo& battery);

}  // namespace pylonix::dashboard
