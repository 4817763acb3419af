#include "Platform/HIDTemperatureSystem.h"

#include "Utilities/Utf8.h"

namespace pylonix {
namespace {

class ThermalZoneClient final : public HIDTemperatureClient {
public:
    explicit ThermalZoneClient(std::string classDir) : classDir_(std::move(classDir)) {}

    std::vector<HIDServiceRef> copyServices() override {
        std::vector<HIDServiceRef> services;
        for (auto& name : sysfs::listDirectory(classDir_)) {
            if (sysfs::indexedName(name, "thermal_zone")) services.push_back({classDir_ + name + "/"});
        }
        return services;
    }

    std::optional<std::string> product(const HIDServiceRef& service) override {
        // Sensor names become keys and are written out: keep them valid text.
        const auto type = sysfs::readText(service.id + "type");
        if (!type) return std::nullopt;
        return repairUtf8(*type);
    }

    std::optional<double> temperature(const HIDServiceRef& service) override {
        const auto milliCelsius = sysfs::readInteger(service.id + "temp");
        if (!milliCelsius) return std::nullopt;
        return static_cast<double>(*milliCelsius) / 1000.0;
    }

private:
    std::string classDir_;
};

}  // namespace

ThermalZoneHIDSystem::ThermalZoneHIDSystem(const std::filesystem::path& root) : root_(root) {}

std::unique_ptr<HIDTemperatureClient> ThermalZoneHIDSystem::createClient() const {
    return std::make_unique<ThermalZoneClient>(root_.path("sys/class/thermal/"));
}

}  // namespace pylonix
