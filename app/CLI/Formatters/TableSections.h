#pragma once
// The boxes of the status sections, drawn on a canvas; the status and monitor commands stack
// them, and each is also drawn on its own.
#include <optional>
#include <vector>

#include "CLI/Formatters/BoxCanvas.h"
#include "Models/SystemPowerState.h"

namespace pylonix::TableDrawing {

void drawBattery(Canvas& canvas, const BatteryInfo& b);
void drawPower(Canvas& canvas, const PowerMetrics& p, std::optional<double> phantom);
void drawThermal(Canvas& canvas, const ThermalInfo& t);
void drawFans(Canvas& canvas, const std::vector<FanInfo>& fans);
void drawSensors(Canvas& canvas, const std::vector<TemperatureSensor>& sensors);
void drawNetwork(Canvas& canvas, const NetworkSnapshot& n);  // its active interfaces

}  // namespace pylonix::TableDrawing
