#include "Services/BatteryService.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

namespace pylonix {
namespace {

using Dict = std::optional<PropertyDictionary>;
// Dictionaries are looked at in place, never copied; null stands for an absent one.
using DictRef = const PropertyDictionary*;

DictRef viewOf(const Dict& dict) { return dict ? &*dict : nullptr; }

DictRef member(DictRef dict, std::string_view key) {
    if (dict == nullptr || !dict->is_object()) return nullptr;
    const auto found = dict->find(key);
    return found == dict->end() ? nullptr : &*found;
}

// An integer property: an integer number, or a number with an integral value; values the
// record's integers cannot hold count as missing.
std::optional<int> integer(DictRef dict, std::string_view key) {
    const PropertyDictionary* value = member(dict, key);
    if (value == nullptr) return std::nullopt;
    double number = 0;
    if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(raw);
    }
    if (value->is_number_integer()) {
        number = static_cast<double>(value->get<std::int64_t>());
    } else if (value->is_number_float()) {
        number = value->get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(number);
}

std::optional<bool> boolean(DictRef dict, std::string_view key) {
    const PropertyDictionary* value = member(dict, key);
    if (value == nullptr || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> text(DictRef dict, std::string_view key) {
    const PropertyDictionary* value = member(dict, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

DictRef dictionary(DictRef dict, std::string_view key) {
    const PropertyDictionary* value = member(dict, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

template <class T>
std::optional<T> firstOf(std::initializer_list<std::optional<T>> candidates) {
    for (const auto& candidate : candidates) {
        if (candidate) return candidate;
    }
    return std::nullopt;
}

int capped(std::int64_t percent) { return static_cast<int>(std::min<std::int64_t>(percent, 100)); }

std::optional<int> firstValidMinutes(std::initializer_list<const PropertyDictionary*> values) {
    for (const PropertyDictionary* value : values) {
        if (const auto minutes = BatteryService::validMinutes(value)) return minutes;
    }
    return std::nullopt;
}

std::optional<int> estimatedMinutesToFull(int currentCapacity, int maxCapacity, double amperage) {
    const double missing = static_cast<double>(maxCapacity) - currentCapacity;
    if (missing < 1 || !(amperage > 0.05)) return std::nullopt;
    return BatteryService::validMinutes(missing / (amperage * 1000) * 60);
}

}  // namespace

struct BatteryService::LastReading {
    std::mutex mutex;
    BatteryProperties properties;
};

BatteryService::BatteryService(const std::filesystem::path& root, const Clock& clock)
    : BatteryService(std::make_shared<SysfsBatteryRegistry>(root, clock)) {}

BatteryService::BatteryService(std::shared_ptr<const BatteryRegistry> registry)
    : registry_(std::move(registry)), last_(std::make_unique<LastReading>()) {}

BatteryService::~BatteryService() = default;

std::optional<int> BatteryService::validMinutes(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double minutes = std::trunc(value);
    if (minutes < 0 || minutes > 10080) return std::nullopt;
    return static_cast<int>(minutes);
}

std::optional<int> BatteryService::validMinutes(const PropertyDictionary* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto minutes = value->get<std::uint64_t>();
        return minutes <= 10080 ? std::optional<int>(static_cast<int>(minutes)) : std::nullopt;
    }
    if (value->is_number_integer()) {
        const auto minutes = value->get<std::int64_t>();
        return minutes >= 0 && minutes <= 10080 ? std::optional<int>(static_cast<int>(minutes)) : std::nullopt;
    }
    return validMinutes(value->get<double>());
}

std::optional<BatteryService::TimeEstimate> BatteryService::timeEstimate(
    const Dict& registryProperties, const Dict& powerSourceDescription, bool isCharging, bool isFullyCharged,
    bool acConnected, double wattage, int currentCapacity, int maxCapacity, double amperage) {
    const DictRef registry = viewOf(registryProperties);
    const DictRef powerSource = viewOf(powerSourceDescription);
    const auto discharge = [&]() -> std::optional<TimeEstimate> {
        auto minutes = firstValidMinutes({member(powerSource, "Time to Empty"), member(registry, "TimeRemaining"),
                                          member(registry, "AvgTimeToEmpty"), member(registry, "InstantTimeToEmpty")});
        if (!minutes && currentCapacity >= 1 && amperage < -0.05) {
            minutes = validMinutes(currentCapacity / (std::abs(amperage) * 1000) * 60);
        }
        if (!minutes) return std::nullopt;
        return TimeEstimate{*minutes, BatteryTimeRemainingKind::untilEmpty};
    };
    if (isFullyCharged) return std::nullopt;
    if (wattage < -1.0) return discharge();
    if (isCharging) {
        auto minutes = firstValidMinutes({member(powerSource, "Time to Full Charge"),
                                          member(registry, "AvgTimeToFull"), member(registry, "InstantTimeToFull")});
        if (!minutes) minutes = estimatedMinutesToFull(currentCapacity, maxCapacity, amperage);
        if (!minutes) return std::nullopt;
        return TimeEstimate{*minutes, BatteryTimeRemainingKind::untilFull};
    }
    if (acConnected) return std::nullopt;
    return discharge();
}

std::optional<BatteryInfo> BatteryService::read() const {
    std::lock_guard lock(last_->mutex);
    BatteryProperties& sources = last_->properties;
    registry_->read(sources);
    const DictRef r = viewOf(sources.registry);
    const DictRef p = viewOf(sources.powerSource);
    if (!r && !p) return std::nullopt;

    BatteryInfo info;
    info.currentCapacity = integer(r, "AppleRawCurrentCapacity").value_or(0);
    info.maxCapacity = firstOf({integer(r, "AppleRawMaxCapacity"), integer(r, "NominalChargeCapacity")}).value_or(0);
    const auto reportedPercent = firstOf({integer(r, "CurrentCapacity"), integer(p, "Current Capacity")});
    if (reportedPercent) {
        info.chargePercent = capped(*reportedPercent);
    } else if (info.maxCapacity >= 1) {
        info.chargePercent = capped(std::int64_t{info.currentCapacity} * 100 / info.maxCapacity);
    }
    const auto design = integer(r, "DesignCapacity");
    info.designCapacity = design.value_or(info.maxCapacity >= 1 ? info.maxCapacity : 1);
    if (design && *design < 1) {
        info.healthPercent = 100;
    } else if (design && sources.healthPercent) {
        info.healthPercent = capped(*sources.healthPercent);
    } else {
        info.healthPercent = capped(std::int64_t{info.maxCapacity} * 100 / info.designCapacity);
    }
    info.cycleCount = integer(r, "CycleCount").value_or(0);
    info.voltage = integer(r, "Voltage").value_or(0) / 1000.0;
    info.amperage = firstOf({integer(r, "Amperage"), integer(r, "InstantAmperage")}).value_or(0) / 1000.0;
    info.wattage = info.voltage * info.amperage;
    info.temperature = integer(r, "Temperature").value_or(0) / 100.0;
    info.isCharging = firstOf({boolean(r, "IsCharging"), boolean(p, "Is Charging")}).value_or(false);
    info.isFullyCharged = firstOf({boolean(r, "FullyCharged"), boolean(p, "Is Charged")}).value_or(false);
    info.acConnected = boolean(r, "ExternalConnected").value_or(false);
    info.adapterWatts = firstOf({integer(p, "Watts"), integer(dictionary(r, "AdapterDetails"), "Watts")});
    if (const auto estimate = timeEstimate(sources.registry, sources.powerSource, info.isCharging, info.isFullyCharged,
                                           info.acConnected, info.wattage, info.currentCapacity, info.maxCapacity,
                                           info.amperage)) {
        info.timeRemaining = estimate->minutes;
        info.timeRemainingKind = estimate->kind;
    }
    info.health = text(p, "BatteryHealth").value_or("Unknown");
    info.serialNumber = firstOf({text(r, "BatterySerialNumber"), text(p, "Hardware Serial Number")});
    return info;
}

}  // namespace pylonix
