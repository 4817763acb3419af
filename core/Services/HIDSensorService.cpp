/*
 * Reads temperatures from the HID temperature system. acquireContext asks the system for a client
 * on first use and caches it. collectSensors takes each service's product name and reading, skips
 * missing or implausible readings, derives unique keys, and sorts by name. readTemperatures runs
 * the two steps in that order.
 */
#include "Services/HIDSensorService.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace pylonix {

HIDSensorService::HIDSensorService(const std::filesystem::path& root, const Clock& clock)
    : system_(std::make_shared<ThermalZoneHIDSystem>(root, clock)) {}

HIDSensorService::HIDSensorService(std::shared_ptr<const HIDTemperatureSystem> system) : system_(std::move(system)) {}

HIDTemperatureClient* HIDSensorService::acquireContext() {
    // A null client leaves the cache empty, so the next call asks the system again.
    if (!cachedContext_) cachedContext_ = system_->createClient();
    return cachedContext_.get();
}

std::vector<TemperatureSensor> HIDSensorService::collectSensors(HIDTemperatureClient& context) {
    std::vector<TemperatureSensor> sensors;
    std::unordered_map<std::string, int> countsByKey;
    for (const auto& service : context.copyServices()) {
        std::string name = context.product(service).value_or("Unknown");
        const auto temperature = context.temperature(service);
        if (!temperature || !TemperatureSensor::isPlausible(*temperature)) continue;
        std::string key = name;
        std::replace(key.begin(), key.end(), ' ', '_');
        // Only plausible readings are counted. For example, two "CPU Die" services get the keys
        // "CPU_Die" and "CPU_Die_1".
        const int seen = countsByKey[key]++;
        if (seen > 0) key.append("_").append(std::to_string(seen));
        sensors.push_back({std::move(key), std::move(name), *temperature});
    }
    // A stable sort keeps services with equal names in their original order, so numbered keys stay
    // in sequence.
    std::stable_sort(sensors.begin(), sensors.end(),
                     [](const TemperatureSensor& a, const TemperatureSensor& b) { return a.name < b.name; });
    return sensors;
}

std::vector<TemperatureSensor> HIDSensorService::readTemperatures() {
    HIDTemperatureClient* context = acquireContext();
    if (context == nullptr) return {};
    return collectSensors(*context);
}

}  // namespace pylonix
