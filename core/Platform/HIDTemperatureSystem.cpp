#include "Platform/HIDTemperatureSystem.h"

#include <algorithm>

#include "Utilities/Utf8.h"

namespace pylonix {
namespace {

// The zones are found once and looked for again on the Rediscovery schedule; a zone's type is
// read when it is found and its temperature file stays open.
class ThermalZoneClient final : public HIDTemperatureClient {
public:
    ThermalZoneClient(std::string classDir, const Clock& clock) : classDir_(std::move(classDir)), rediscovery_(clock) {}

    std::vector<HIDServiceRef> copyServices() override {
        if (rediscovery_.due()) discover();
        std::vector<HIDServiceRef> services;
        services.reserve(zones_.size());
        for (const auto& zone : zones_) services.push_back({zone.id});
        return services;
    }

    std::optional<std::string> product(const HIDServiceRef& service) override {
        const Zone* zone = find(service);
        if (zone == nullptr) return std::nullopt;
        return zone->type;
    }

    std::optional<double> temperature(const HIDServiceRef& service) override {
        const Zone* zone = find(service);
        if (zone == nullptr) return std::nullopt;
        const auto milliCelsius = zone->temperature.integer();
        // A zone that was there at the last look and fails now has gone.
        if (zone->temperature.failed()) rediscovery_.readFailed();
        if (!milliCelsius) return std::nullopt;
        return static_cast<double>(*milliCelsius) / 1000.0;
    }

private:
    struct Zone {
        std::string id;
        std::optional<std::string> type;
        sysfs::AttributeFile temperature;
    };

    void discover() {
        rediscovery_.walkStarts();
        zones_.clear();
        for (const auto& name : rediscovery_.list(classDir_)) {
            if (!sysfs::indexedName(name, "thermal_zone")) continue;
            Zone zone{classDir_ + name + "/", {}, {}};
            // Sensor names become keys and are written out: keep them valid text.
            if (const auto type = sysfs::readText(zone.id + "type")) zone.type = repairUtf8(*type);
            zone.temperature = sysfs::AttributeFile(zone.id + "temp");
            zones_.push_back(std::move(zone));
        }
    }

    const Zone* find(const HIDServiceRef& service) const {
        const auto found = std::find_if(zones_.begin(), zones_.end(), [&](const Zone& zone) { return zone.id == service.id; });
        return found == zones_.end() ? nullptr : &*found;
    }

    std::string classDir_;
    sysfs::Rediscovery rediscovery_;
    std::vector<Zone> zones_;
};

}  // namespace

ThermalZoneHIDSystem::ThermalZoneHIDSystem(const std::filesystem::path& root, const Clock& clock)
    : root_(root), clock_(clock) {}

std::unique_ptr<HIDTemperatureClient> ThermalZoneHIDSystem::createClient() const {
    return std::make_unique<ThermalZoneClient>(root_.path("sys/class/thermal/"), clock_);
}

}  // namespace pylonix
