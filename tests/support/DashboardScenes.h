#pragma once
// Telemetry scenes for the dashboard's screenshots, widget tests and
// benchmark: a discharging laptop and a desktop without battery, with
// figures that move a little from poll to poll.
#include <cmath>
#include <string>
#include <vector>

#include "Engine/TelemetrySources.h"

namespace pylonix::scenes {

enum class Scene { dischargingLaptop, desktop };

class SceneSources final : public TelemetrySources {
public:
    explicit SceneSources(Scene scene) : scene_(scene) {}

    std::optional<BatteryInfo> readBattery() override {
        ++poll_;
        if (scene_ == Scene::desktop) return std::nullopt;
        BatteryInfo b;
        // An Intel laptop's battery: no temperature sensor, no reported condition.
        b.chargePercent = 64;
        b.healthPercent = 91;
        b.cycleCount = 312;
        b.voltage = 11.912;
        b.wattage = -(11.0 + wave(1.4));
        b.amperage = b.wattage / b.voltage;
        b.timeRemaining = 247;
        b.timeRemainingKind = BatteryTimeRemainingKind::untilEmpty;
        return b;
    }
    ThermalInfo readThermal() override {
        return scene_ == Scene::desktop ? ThermalInfo{ThermalState::fair, 1, false}
                                        : ThermalInfo{ThermalState::nominal, 0, true};
    }
    std::optional<PowerMetrics> readSiliconPower(std::stop_token) override {
        const double cpu = (scene_ == Scene::desktop ? 38.0 : 4.1) + wave(scene_ == Scene::desktop ? 9 : 1.2);
        // RAPL: the AMD desktop's CPU alone; the Intel laptop's CPU and GPU, with no ANE or DRAM counter.
        if (scene_ == Scene::desktop)
            return PowerMetrics{cpu, 0.0, 0.0, 0.0, cpu, 23, std::nullopt, false, {true, false, false, false}};
        const double gpu = 1.3;
        return PowerMetrics{cpu, gpu, 0.0, 0.0, cpu + gpu, 23, std::nullopt, false, {true, true, false, false}};
    }
    std::vector<FanInfo> readFans() override {
        if (scene_ == Scene::desktop)
            return {FanInfo{0, "Fan 0", 1480, 0, 3300}, FanInfo{1, "Fan 1", 910, 0, 0}};
        return {FanInfo{0, "Fan 0", 2317, 0, 0}};
    }
    std::vector<TemperatureSensor> readSMCTemperatures() override {
        if (scene_ == Scene::desktop)
            return {sensor("k10temp:Tctl", "Tctl", 71.5), sensor("k10temp:Tccd1", "Tccd1", 68.0),
                    sensor("nvme:Composite", "Composite", 44.9), sensor("amdgpu:edge", "edge", 58.0),
                    sensor("amdgpu:junction", "junction", 91.2)};
        std::vector<TemperatureSensor> list;
        for (int core = 0; core < 8; ++core)
            list.push_back(sensor("coretemp:Core " + std::to_string(core), "Core " + std::to_string(core),
                                  52 + core * 1.7));
        list.push_back(sensor("coretemp:Package id 0", "Package id 0", 63.0));
        list.push_back(sensor("nvme:Composite", "Composite", 41.9));
        list.push_back(sensor("iwlwifi_1:iwlwifi_1 temp1", "iwlwifi_1 temp1", 45.0));
        list.push_back(sensor("acpitz:acpitz temp1", "acpitz temp1", 50.0));
        list.push_back(sensor("thinkpad:thinkpad temp1", "thinkpad temp1", 61.0));
        return list;
    }
    std::vector<TemperatureSensor> readHelperTemperatures(std::stop_token) override { return {}; }
    std::vector<TemperatureSensor> readHIDTemperatures() override { return {}; }
    std::vector<NetworkInterfaceStats> readInterfaces() override {
        counter_ += 1'650'000 + static_cast<std::uint64_t>(400'000 * (1 + wave(1)));
        const char* name = scene_ == Scene::desktop ? "enp5s0" : "wlan0";
        return {NetworkInterfaceStats{2, name, counter_, counter_ / 9, 0, 0},
                NetworkInterfaceStats{3, "docker0", 1200, 800, 0, 0}};
    }
    NetworkProcessReading readNetworkProcesses(std::stop_token) override {
        return {{process(4211, "firefox-esr", 812'000, 41'000), process(3120, "syncthing", 96'000, 210'000),
                 process(977, "NetworkManager", 1'200, 300)},
                {}};
    }

private:
    static TemperatureSensor sensor(std::string key, std::string name, double celsius) {
        TemperatureSensor s;
        s.key = std::move(key);
        s.name = std::move(name);
        s.temperature = celsius;
        return s;
    }
    static NetworkProcessInfo process(std::int32_t pid, const char* name, double in, double out) {
        NetworkProcessInfo p;
        p.id = pid;
        p.name = name;
        p.bytesInPerSec = in;
        p.bytesOutPerSec = out;
        return p;
    }
    double wave(double amplitude) const { return amplitude * std::sin(poll_ * 0.7); }

    Scene scene_;
    int poll_ = 0;
    std::uint64_t counter_ = 40'000'000;
};

}  // namespace pylonix::scenes
