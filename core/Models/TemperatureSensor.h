#pragma once
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

namespace pylonix {

// One temperature reading; also the privileged helper's JSON record.
struct TemperatureSensor {
    std::string key;  // SMC key, key derived from a HID name, or the helper's key
    std::string name;
    double temperature = 0;  // degrees C

    bool operator==(const TemperatureSensor&) const = default;

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("key", key);
        visit("name", name);
        visit("temperature", temperature);
    }
    // {"key": ..., "name": ..., "temperature": ...}; all three required.
    nlohmann::json toJson() const;
    template <class Value>
    static TemperatureSensor fromJson(const Value& object);

    // A reading inside 0...150 °C (both bounds excluded, NaN never): anything else is a
    // sensor fault, not a temperature.
    static constexpr bool isPlausible(double celsius) { return celsius > 0 && celsius < 150; }

    // SMC temperature key -> display name.
    static const std::unordered_map<std::string, std::string>& knownSensors();
};

}  // namespace pylonix
