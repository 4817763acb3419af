#include "Services/BatteryService.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "Utilities/SameText.h"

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

// Texts are viewed in place: the reading writes them over the last one's.
std::optional<std::string_view> text(DictRef dict, std::string_view key) {
    const PropertyDictionary* value = member(dict, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get_ref<const std::string&>();
}

DictRef dictionary(DictRef dict, std::string_view key) {
    const PropertyDictionary* value = member(dict, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

// The typed values answer the same property names as the dictionaries: a name maps, when
// compiling, to the member holding it, or to none where the typed reading never has it (then it
// is missing, as a key a dictionary lacks); a name that is neither does not compile.
template <class Values, class T>
struct Property {
    std::optional<T> Values::*member = nullptr;
};

consteval Property<BatteryRegistryValues, std::int64_t> registryInteger(std::string_view key) {
    using V = BatteryRegistryValues;
    if (key == "Voltage") return {&V::voltage};
    if (key == "AppleRawCurrentCapacity") return {&V::rawCurrentCapacity};
    if (key == "AppleRawMaxCapacity") return {&V::rawMaxCapacity};
    if (key == "DesignCapacity") return {&V::designCapacity};
    if (key == "CurrentCapacity") return {&V::currentCapacity};
    if (key == "Amperage" || key == "InstantAmperage") return {&V::amperage};
    if (key == "Temperature") return {&V::temperature};
    if (key == "CycleCount") return {&V::cycleCount};
    if (key == "NominalChargeCapacity" || key == "TimeRemaining" || key == "AvgTimeToEmpty" || key == "AvgTimeToFull")
        return {};
    throw "not a registry property";
}
consteval Property<BatteryPowerSourceValues, std::int64_t> powerSourceInteger(std::string_view key) {
    using V = BatteryPowerSourceValues;
    if (key == "Current Capacity") return {&V::currentCapacity};
    if (key == "Time to Empty") return {&V::timeToEmpty};
    if (key == "Time to Full Charge") return {&V::timeToFullCharge};
    if (key == "Watts") return {};
    throw "not a power source property";
}

// Typed values looked at in place; null stands for absent ones.
template <class Values>
struct TypedRef {
    const Values* values = nullptr;
    explicit operator bool() const { return values != nullptr; }
    bool operator!() const { return values == nullptr; }
};
using RegistryRef = TypedRef<BatteryRegistryValues>;
using PowerSourceRef = TypedRef<BatteryPowerSourceValues>;
// The adapter's rating, where the registry has one.
struct AdapterRef {
    const std::optional<std::int64_t>* watts = nullptr;
};

// A name given to a typed view, looked up when compiling.
template <class Values>
struct IntegerKey {
    consteval IntegerKey(const char* key) {
        if constexpr (std::is_same_v<Values, BatteryRegistryValues>) property = registryInteger(key);
        else property = powerSourceInteger(key);
    }
    Property<Values, std::int64_t> property;
};
template <class Values>
struct BooleanKey {
    consteval BooleanKey(const char* key) {
        const std::string_view k = key;
        if constexpr (std::is_same_v<Values, BatteryRegistryValues>) {
            if (k == "IsCharging") member = &Values::isCharging;
            else if (k == "FullyCharged") member = &Values::fullyCharged;
            else if (k == "ExternalConnected") member = &Values::externalConnected;
            else throw "not a registry property";
        } else {
            if (k == "Is Charging") member = &Values::isCharging;
            else if (k == "Is Charged") member = &Values::isCharged;
            else throw "not a power source property";
        }
    }
    bool Values::*member = nullptr;
};
template <class Values>
struct TextKey {
    consteval TextKey(const char* key) {
        const std::string_view k = key;
        if constexpr (std::is_same_v<Values, BatteryRegistryValues>) {
            if (k == "BatterySerialNumber") member = &Values::serialNumber;
            else throw "not a registry property";
        } else {
            if (k == "BatteryHealth") member = &Values::batteryHealth;
            else if (k == "Hardware Serial Number") member = &Values::serialNumber;
            else throw "not a power source property";
        }
    }
    std::optional<std::string> Values::*member = nullptr;
};
// Minutes: the registry's own estimates are fractional, the power source's whole.
template <class Values>
struct MinutesKey {
    consteval MinutesKey(const char* key) {
        const std::string_view k = key;
        if constexpr (std::is_same_v<Values, BatteryRegistryValues>) {
            if (k == "InstantTimeToEmpty") fractional = &Values::instantTimeToEmpty;
            else if (k == "InstantTimeToFull") fractional = &Values::instantTimeToFull;
            else if (k != "TimeRemaining" && k != "AvgTimeToEmpty" && k != "AvgTimeToFull") throw "not a registry property";
        } else {
            whole = powerSourceInteger(key).member;
        }
    }
    std::optional<double> Values::*fractional = nullptr;
    std::optional<std::int64_t> Values::*whole = nullptr;
};

// What a dictionary's integer member holding `value` gives.
std::optional<int> inIntRange(const std::optional<std::int64_t>& value) {
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

template <class Values>
std::optional<int> integer(TypedRef<Values> ref, std::type_identity_t<IntegerKey<Values>> key) {
    if (!ref || key.property.member == nullptr) return std::nullopt;
    return inIntRange(ref.values->*key.property.member);
}
std::optional<int> integer(AdapterRef ref, std::string_view) {
    return ref.watts != nullptr ? inIntRange(*ref.watts) : std::nullopt;
}
template <class Values>
std::optional<bool> boolean(TypedRef<Values> ref, std::type_identity_t<BooleanKey<Values>> key) {
    if (!ref) return std::nullopt;
    return ref.values->*key.member;
}
template <class Values>
std::optional<std::string_view> text(TypedRef<Values> ref, std::type_identity_t<TextKey<Values>> key) {
    if (!ref) return std::nullopt;
    const auto& value = ref.values->*key.member;
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
}
AdapterRef dictionary(RegistryRef ref, std::string_view) {
    return {ref && ref.values->adapterWatts ? &ref.values->adapterWatts : nullptr};
}

template <class T>
std::optional<T> firstOf(std::initializer_list<std::optional<T>> candidates) {
    for (const auto& candidate : candidates) {
        if (candidate) return candidate;
    }
    return std::nullopt;
}

int capped(std::int64_t percent) { return static_cast<int>(std::min<std::int64_t>(percent, 100)); }

std::optional<int> minutes(DictRef dict, std::string_view key) { return BatteryService::validMinutes(member(dict, key)); }
template <class Values>
std::optional<int> minutes(TypedRef<Values> ref, std::type_identity_t<MinutesKey<Values>> key) {
    if (!ref) return std::nullopt;
    if (key.fractional != nullptr) {
        const auto& value = ref.values->*key.fractional;
        return value ? BatteryService::validMinutes(*value) : std::nullopt;
    }
    if (key.whole == nullptr) return std::nullopt;
    const auto& value = ref.values->*key.whole;
    if (!value || *value < 0 || *value > 10080) return std::nullopt;
    return static_cast<int>(*value);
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
    BatteryValues values;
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

namespace {

// The time rules over a reading seen as dictionaries or as typed values.
template <class Registry, class PowerSource>
std::optional<BatteryService::TimeEstimate> timeEstimateOf(Registry registry, PowerSource powerSource, bool isCharging,
                                                           bool isFullyCharged, bool acConnected, double wattage,
                                                           int currentCapacity, int maxCapacity, double amperage) {
    using TimeEstimate = BatteryService::TimeEstimate;
    const auto discharge = [&]() -> std::optional<TimeEstimate> {
        auto found = firstOf({minutes(powerSource, "Time to Empty"), minutes(registry, "TimeRemaining"),
                              minutes(registry, "AvgTimeToEmpty"), minutes(registry, "InstantTimeToEmpty")});
        if (!found && currentCapacity >= 1 && amperage < -0.05) {
            found = BatteryService::validMinutes(currentCapacity / (std::abs(amperage) * 1000) * 60);
        }
        if (!found) return std::nullopt;
        return TimeEstimate{*found, BatteryTimeRemainingKind::untilEmpty};
    };
    if (isFullyCharged) return std::nullopt;
    if (wattage < -1.0) return discharge();
    if (isCharging) {
        auto found = firstOf({minutes(powerSource, "Time to Full Charge"), minutes(registry, "AvgTimeToFull"),
                              minutes(registry, "InstantTimeToFull")});
        if (!found) found = estimatedMinutesToFull(currentCapacity, maxCapacity, amperage);
        if (!found) return std::nullopt;
        return TimeEstimate{*found, BatteryTimeRemainingKind::untilFull};
    }
    if (acConnected) return std::nullopt;
    return discharge();
}

// One BatteryInfo from a reading seen as dictionaries or as typed values, written over `out`
// (the last reading's, whose texts keep their storage).
template <class Registry, class PowerSource>
void infoFrom(Registry r, PowerSource p, std::optional<std::int64_t> healthPercent, std::optional<BatteryInfo>& out) {
    if (!r && !p) return out.reset();

    BatteryInfo& info = out ? *out : out.emplace();
    info.chargePercent = 0;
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
    } else if (design && healthPercent) {
        info.healthPercent = capped(*healthPercent);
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
    info.timeRemaining.reset();
    info.timeRemainingKind.reset();
    if (const auto estimate = timeEstimateOf(r, p, info.isCharging, info.isFullyCharged, info.acConnected,
                                             info.wattage, info.currentCapacity, info.maxCapacity, info.amperage)) {
        info.timeRemaining = estimate->minutes;
        info.timeRemainingKind = estimate->kind;
    }
    info.health.assign(text(p, "BatteryHealth").value_or("Unknown"));
    if (const auto serial = firstOf({text(r, "BatterySerialNumber"), text(p, "Hardware Serial Number")}))
        assignText(info.serialNumber, *serial);
    else
        info.serialNumber.reset();
}

}  // namespace

std::optional<BatteryService::TimeEstimate> BatteryService::timeEstimate(
    const Dict& registryProperties, const Dict& powerSourceDescription, bool isCharging, bool isFullyCharged,
    bool acConnected, double wattage, int currentCapacity, int maxCapacity, double amperage) {
    return timeEstimateOf(viewOf(registryProperties), viewOf(powerSourceDescription), isCharging, isFullyCharged,
                          acConnected, wattage, currentCapacity, maxCapacity, amperage);
}

std::optional<BatteryInfo> BatteryService::read() const {
    std::optional<BatteryInfo> info;
    read(info);
    return info;
}

void BatteryService::read(std::optional<BatteryInfo>& info) const {
    std::lock_guard lock(last_->mutex);
    // Typed values where the registry reads them so: no dictionary filled and searched.
    if (BatteryValues& values = last_->values; registry_->readValues(values)) {
        return infoFrom(RegistryRef{values.registry ? &*values.registry : nullptr},
                        PowerSourceRef{values.powerSource ? &*values.powerSource : nullptr}, values.healthPercent,
                        info);
    }
    BatteryProperties& sources = last_->properties;
    registry_->read(sources);
    infoFrom(viewOf(sources.registry), viewOf(sources.powerSource), sources.healthPercent, info);
}

}  // namespace pylonix
