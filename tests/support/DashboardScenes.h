#pragma once
// Telemetry scenes for the dashboard's screenshots, widget tests and
// benchmark: the Intel laptop (sysfs-intel-laptop) on battery and the AMD
// desktop (sysfs-amd-desktop) without battery, read by the Linux readers,
// with the figures a static tree cannot give (power, interface counters)
// moving a little from poll to poll; and the same desktop without RAPL
// counters (a kernel without the driver, say).
#include <cmath>
#include <string>
#include <vector>

#include "Engine/LiveTelemetrySources.h"
#include "Engine/TelemetrySources.h"
#include "support/FixtureMachines.h"

namespace pylonix::scenes {

enum class Scene { dischargingLaptop, desktop, desktopWithoutCounters };

class SceneSources final : public TelemetrySources {
public:
    explicit SceneSources(Scene scene)
        : scene_(scene),
          machine_(fixtures::fixtureTree(scene == Scene::dischargingLaptop ? "sysfs-intel-laptop" : "sysfs-amd-desktop")) {}

    std::optional<BatteryInfo> readBattery() override {
        ++poll_;
        auto battery = machine_.readBattery();
        if (battery) fixtures::draw(*battery, -(11.0 + wave(1.4)));
        return battery;
    }
    ThermalInfo readThermal() override { return machine_.readThermal(); }
    bool hasSiliconPowerCounters() override { return scene_ != Scene::desktopWithoutCounters; }
    std::optional<PowerMetrics> readSiliconPower(std::stop_token) override {
        // RAPL: the desktop's package alone (readable after a udev rule), the laptop's core and
        // uncore as CPU and GPU, neither with a DRAM zone.
        if (!hasSiliconPowerCounters()) return std::nullopt;
        PowerMetrics p;
        if (scene_ != Scene::dischargingLaptop) {
            p.cpuPower = 38.0 + wave(9);
            p.channels = {true, false, false, false};
        } else {
            p.cpuPower = 4.1 + wave(1.2);
            p.gpuPower = 1.3;
            p.channels = {true, true, false, false};
            p.siliconChannelsComplete = true;
        }
        p.systemPower = p.cpuPower + p.gpuPower;
        return p;
    }
    std::vector<FanInfo> readFans() override { return machine_.readFans(); }
    std::vector<TemperatureSensor> readSMCTemperatures() override { return machine_.readSMCTemperatures(); }
    std::vector<TemperatureSensor> readHelperTemperatures(std::stop_token) override { return {}; }  // none installed
    std::vector<TemperatureSensor> readHIDTemperatures() override { return machine_.readHIDTemperatures(); }
    std::vector<NetworkInterfaceStats> readInterfaces() override {
        counter_ += 1'650'000 + static_cast<std::uint64_t>(400'000 * (1 + wave(1)));
        const char* name = scene_ == Scene::dischargingLaptop ? "wlan0" : "enp5s0";
        return {NetworkInterfaceStats{2, name, counter_, counter_ / 9, 0, 0},
                NetworkInterfaceStats{3, "docker0", 1200, 800, 0, 0}};
    }
    // Per-process network rows: none on Linux (the base class's empty reading).

private:
    double wave(double amplitude) const { return amplitude * std::sin(poll_ * 0.7); }

    Scene scene_;
    LiveTelemetrySources machine_;
    int poll_ = 0;
    std::uint64_t counter_ = 40'000'000;
};

}  // namespace pylonix::scenes
