#pragma once
// What a temperature sensor stands for, told by the driver that reports it and the label the
// driver gives it: one table for every machine kind the readers meet.
#include <optional>
#include <string>
#include <string_view>

#include "Models/TemperatureSensor.h"

namespace pylonix {

enum class SensorRole { cpuPackage, cpuDie, gpu, storage, memory, battery, wireless, ambient, platform };

struct SensorClass {
    SensorRole role = SensorRole::platform;
    int rank = 0;       // among sensors of one role, the lowest rank is preferred (Tdie before Tctl)
    std::string label;  // the row label a user reads

    bool operator==(const SensorClass&) const = default;
};

namespace SensorRoles {

// The driver and label a reading came with: hwmon keys are "<chip>:<label>" (a later chip of
// the same kind adds "#<n>"), and a thermal zone's name is its type, which names its driver.
struct Origin {
    std::string_view driver;
    std::string_view label;  // empty for a thermal zone
};
Origin origin(const TemperatureSensor& sensor);

// The sensor's role, or nothing for a driver the table does not know (its name is then all
// there is to go by).
std::optional<SensorClass> classify(const TemperatureSensor& sensor);

}  // namespace SensorRoles

}  // namespace pylonix
