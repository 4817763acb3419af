/*
 * Turns a machine's raw temperature sensors into labelled display rows. Each sensor is first
 * classified by the SensorRoles driver table; a sensor the table knows is judged only by its role,
 * and one it does not know is judged by its name and key text. representativeReading picks the
 * single row that stands for the machine. curatedReadings adds category rows after it, then
 * individual sensors hottest first, dropping repeated labels and sensors a shown row already
 * covers. menuHighlights and dashboardReadings run that same pipeline with a different category
 * order and row limit.
 */
#include "Models/TemperatureInsights.h"

#include "Models/SensorRoles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace pylonix::TemperatureInsights {

namespace {

using Sensors = std::vector<TemperatureSensor>;
using Reading = TemperatureDisplayReading;
using Readings = std::vector<TemperatureDisplayReading>;

// ASCII-only folding: bytes outside A to Z, UTF-8 sequences included, pass through unchanged, so
// the lowercase literal matches below act only on ASCII letters.
std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

// Characters, not bytes: a key derived from a product name may hold non-ASCII text.
std::size_t characterCount(std::string_view text) {
    // Counts every byte that is not a UTF-8 continuation byte (bit pattern 10xxxxxx), so a
    // two-byte character counts once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Accepts a four-character key that starts with "Tp0", or one shaped TC?C other than "TC0C";
// "TC1C" passes, while "TC0C" and "TC10C" do not.
bool isCPUAverageKey(std::string_view key) {
    if (characterCount(key) != 4) return false;
    if (key.starts_with("Tp0")) return true;
    return key.starts_with("TC") && key.ends_with("C") && key != "TC0C";
}

// Sensors the driver table knows go by their role; the rest by their names and keys.
std::optional<SensorClass> roleOf(const TemperatureSensor& sensor) { return SensorRoles::classify(sensor); }

// False for a sensor the table does not know, so name-based fallbacks never count as cpuPackage or
// cpuDie.
bool hasRole(const TemperatureSensor& sensor, SensorRole role) {
    const auto known = roleOf(sensor);
    return known && known->role == role;
}

// The name needs "cpu core " with its trailing space, so a bare "CPU Core" passes only through its
// key.
bool isCPUAverageName(const TemperatureSensor& sensor) {
    const auto name = lowercased(sensor.name);
    return containsAny(name, {"cpu performance core", "cpu efficiency core", "cpu core "}) ||
           isCPUAverageKey(sensor.key);
}

// Leaving out table-known sensors keeps a sensor from being counted both as an average sensor and
// by its role.
bool isCPUAverageSensor(const TemperatureSensor& sensor) { return !roleOf(sensor) && isCPUAverageName(sensor); }

// Broader than isCPUAverageName: a name such as "CPU Core", with no trailing space, or any name
// containing "tdie" qualifies here.
bool isSiliconDieSensor(const TemperatureSensor& sensor) {
    if (roleOf(sensor)) return false;
    const auto name = lowercased(sensor.name);
    return contains(name, "tdie") || (contains(name, "cpu") && containsAny(name, {"core", "performance", "efficiency"})) ||
           isCPUAverageKey(sensor.key);
}

bool isCPUPackageSensor(const TemperatureSensor& sensor) { return hasRole(sensor, SensorRole::cpuPackage); }
bool isCPUDieSensor(const TemperatureSensor& sensor) { return hasRole(sensor, SensorRole::cpuDie); }

template <class Predicate>
Sensors filtered(const Sensors& sensors, Predicate keep) {
    Sensors out;
    std::copy_if(sensors.begin(), sensors.end(), std::back_inserter(out), keep);
    return out;
}

Sensors cpuAverageSensors(const Sensors& sensors) { return filtered(sensors, isCPUAverageSensor); }
Sensors siliconDieSensors(const Sensors& sensors) { return filtered(sensors, isSiliconDieSensor); }

// Drops names starting "pmu " and the name "unknown", ignoring case, before individual rows are
// listed or a last-resort hottest sensor is chosen.
Sensors filteredHumanReadableSensors(const Sensors& sensors) {
    return filtered(sensors, [](const TemperatureSensor& sensor) {
        const auto name = lowercased(sensor.name);
        return !name.starts_with("pmu ") && name != "unknown";
    });
}

// Takes the first matching unknown-driver sensor in list order, not the hottest. The pointer
// refers into sensors and is valid only while that vector is unchanged.
const TemperatureSensor* preferredCPUSensor(const Sensors& sensors) {
    for (const auto& sensor : sensors) {
        if (roleOf(sensor)) continue;
        const auto name = lowercased(sensor.name);
        if (sensor.key == "TC0P" || sensor.key == "TC0D" || containsAny(name, {"cpu die", "cpu proximity"}))
            return &sensor;
    }
    return nullptr;
}

bool isStorageName(std::string_view name) { return containsAny(lowercased(name), {"nand", "ssd", "storage"}); }
bool isBatteryName(std::string_view name) { return containsAny(lowercased(name), {"battery", "gas gauge"}); }

// A sensor of `role` by the table, or, for a driver it does not know, by `nameTest`.
template <class NameTest>
bool isSensorOf(const TemperatureSensor& sensor, SensorRole role, NameTest nameTest) {
    const auto known = roleOf(sensor);
    // A known role decides alone: a table-known sensor whose name says "battery" but whose role is
    // platform is not a battery sensor.
    return known ? known->role == role : nameTest(sensor.name);
}

bool isStorageSensor(const TemperatureSensor& s) { return isSensorOf(s, SensorRole::storage, isStorageName); }
bool isBatterySensor(const TemperatureSensor& s) { return isSensorOf(s, SensorRole::battery, isBatteryName); }

// Labels for sensors the table does not know. The first test that matches wins, so a name
// containing both "ssd" and "memory" becomes "Storage"; an unmatched name is shown unchanged.
std::string displayLabel(const std::string& name) {
    if (isStorageName(name)) return "Storage";
    if (isBatteryName(name)) return "Battery";
    const auto lower = lowercased(name);
    if (containsAny(lower, {"wireless", "wifi"})) return "Wireless";
    if (contains(lower, "memory")) return "Memory";
    if (contains(lower, "ambient")) return "Ambient";
    return name;
}

std::string displayLabel(const TemperatureSensor& sensor) {
    // The table's label already carries the matched number or raw label: coretemp "Core 3" is
    // shown as "CPU Core 3".
    if (auto known = roleOf(sensor)) return std::move(known->label);
    return displayLabel(sensor.name);
}

// The first sensor with the highest temperature (a copy: callers often pass
// a filtered temporary list).
template <class Predicate>
std::optional<TemperatureSensor> hottest(const Sensors& sensors, Predicate keep) {
    const TemperatureSensor* best = nullptr;
    for (const auto& sensor : sensors) {
        if (!keep(sensor)) continue;
        // The strict comparison keeps the first of equally hot sensors.
        if (!best || sensor.temperature > best->temperature) best = &sensor;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<TemperatureSensor> hottest(const Sensors& sensors) {
    return hottest(sensors, [](const TemperatureSensor&) { return true; });
}

// The hottest CPU package among those of the most trusted kind (a die reading before the
// fan-control one, a chip before a thermal zone).
std::optional<TemperatureSensor> cpuPackage(const Sensors& sensors) {
    // Works in two passes: first the lowest rank among package sensors (Tdie 0, Tctl 1, thermal
    // zones 2), then the hottest of that rank only. For example, Tdie at 61 and Tctl at 71 give
    // 61.
    std::optional<int> bestRank;
    for (const auto& sensor : sensors) {
        if (const auto known = roleOf(sensor); known && known->role == SensorRole::cpuPackage)
            bestRank = std::min(bestRank.value_or(known->rank), known->rank);
    }
    if (!bestRank) return std::nullopt;
    return hottest(sensors, [&](const TemperatureSensor& s) {
        const auto known = roleOf(s);
        return known && known->role == SensorRole::cpuPackage && known->rank == *bestRank;
    });
}

// Both callers check that the list is non-empty, since an empty list would give 0/0.
double mean(const Sensors& sensors) {
    double sum = 0;
    for (const auto& sensor : sensors) sum += sensor.temperature;
    return sum / static_cast<double>(sensors.size());
}

template <class Predicate>
std::optional<Reading> hottestRow(const Sensors& sensors, const char* id, const char* label, Predicate keep) {
    const auto sensor = hottest(sensors, keep);
    if (!sensor) return std::nullopt;
    return Reading{id, label, sensor->temperature};
}

std::optional<Reading> batteryReading(const Sensors& sensors, const std::optional<BatteryInfo>& battery) {
    // A battery-info temperature of 0 or below counts as absent, and the hottest battery sensor is
    // used instead.
    if (battery && battery->temperature > 0) return Reading{"battery", "Battery", battery->temperature};
    return hottestRow(sensors, "battery_sensor", "Battery", isBatterySensor);
}

std::optional<Reading> siliconPeakReading(const Sensors& sensors) {
    // CPU Peak covers unknown-driver average sensors and table cpuDie sensors. Only when neither
    // exists does the broader name test give Silicon Peak.
    const auto cpu = hottest(sensors, [](const TemperatureSensor& s) { return isCPUAverageSensor(s) || isCPUDieSensor(s); });
    if (cpu) return Reading{"cpu_peak", "CPU Peak", cpu->temperature};
    if (const auto die = hottest(siliconDieSensors(sensors)))
        return Reading{"silicon_peak", "Silicon Peak", die->temperature};
    return std::nullopt;
}

std::optional<Reading> storageReading(const Sensors& sensors) {
    return hottestRow(sensors, "storage", "Storage", isStorageSensor);
}

std::optional<Reading> memoryReading(const Sensors& sensors) {
    return hottestRow(sensors, "memory", "Memory", [](const TemperatureSensor& s) {
        return isSensorOf(s, SensorRole::memory, [](std::string_view name) { return contains(lowercased(name), "memory"); });
    });
}

std::optional<Reading> ambientReading(const Sensors& sensors) {
    const auto sensor = hottest(sensors, [](const TemperatureSensor& s) {
        return isSensorOf(s, SensorRole::ambient,
                          [](std::string_view name) { return containsAny(lowercased(name), {"ambient", "palm rest"}); });
    });
    if (!sensor) return std::nullopt;
    // Unlike the other category rows, this one keeps the sensor's own label, for example "Ambient"
    // for dell_smm or a raw name such as "Palm Rest".
    return Reading{"ambient", displayLabel(*sensor), sensor->temperature};
}

std::optional<Reading> wirelessReading(const Sensors& sensors) {
    return hottestRow(sensors, "wireless", "Wireless", [](const TemperatureSensor& s) {
        return isSensorOf(s, SensorRole::wireless,
                          [](std::string_view name) { return containsAny(lowercased(name), {"wireless", "wifi"}); });
    });
}

// Labels are compared ignoring ASCII case, so a later "storage" row is dropped when "Storage" is
// already present; the first row with a given label keeps its place.
void appendUnique(Readings& readings, const std::optional<Reading>& reading) {
    if (!reading) return;
    const auto label = lowercased(reading->label);
    for (const auto& existing : readings) {
        if (lowercased(existing.label) == label) return;
    }
    readings.push_back(*reading);
}

// Unlike appendUnique, this compares labels exactly, case included.
bool hasLabel(const Readings& readings, std::initializer_list<std::string_view> labels) {
    return std::any_of(readings.begin(), readings.end(), [&](const Reading& r) {
        return std::find(labels.begin(), labels.end(), r.label) != labels.end();
    });
}

Readings curatedReadings(const Sensors& sensors, const std::optional<BatteryInfo>& battery, bool includePeak,
                         int limit) {
    // A negative limit counts as 0. firstRows trims to the limit because the representative row is
    // added before any check, so a limit of 0 still returns an empty list.
    const auto count = static_cast<std::size_t>(std::max(limit, 0));
    Readings readings;
    auto firstRows = [&] {
        if (readings.size() > count) readings.resize(count);
        return readings;
    };

    appendUnique(readings, representativeReading(sensors, battery));

    const auto peak = siliconPeakReading(sensors), batteryRow = batteryReading(sensors, battery),
               storage = storageReading(sensors), memory = memoryReading(sensors),
               ambient = ambientReading(sensors), wireless = wirelessReading(sensors);
    // Without the peak flag the peak row is still offered, only last.
    const auto categories = includePeak
                                ? std::array{peak, batteryRow, storage, memory, ambient, wireless}
                                : std::array{storage, batteryRow, memory, ambient, wireless, peak};
    // A category row whose label matches the representative adds nothing. Stopping once the limit
    // is met means that with a limit of 3 the menu shows the representative plus at most two
    // category rows.
    for (const auto& row : categories) {
        appendUnique(readings, row);
        if (readings.size() >= count) return firstRows();
    }

    auto individual = filteredHumanReadableSensors(sensors);
    // Sensors already summarised by a shown CPU or silicon row are removed so the same heat is not
    // listed twice.
    if (hasLabel(readings, {"CPU Avg", "CPU Peak"}))
        std::erase_if(individual, [](const TemperatureSensor& s) { return isCPUAverageSensor(s); });
    if (hasLabel(readings, {"CPU Package", "CPU Peak"}))
        std::erase_if(individual, [](const TemperatureSensor& s) { return isCPUPackageSensor(s) || isCPUDieSensor(s); });
    if (hasLabel(readings, {"Silicon Avg", "Silicon Peak"}))
        std::erase_if(individual, [](const TemperatureSensor& s) { return isSiliconDieSensor(s); });

    Readings rows;
    rows.reserve(individual.size());
    // Individual rows use the sensor key as their id, unlike the fixed ids of category rows.
    for (const auto& sensor : individual) rows.push_back(Reading{sensor.key, displayLabel(sensor), sensor.temperature});
    // Hottest first; a reading that is not a number sorts last so the order stays well defined.
    std::stable_sort(rows.begin(), rows.end(), [](const Reading& a, const Reading& b) {
        // All NaN readings compare equal to each other; stable_sort keeps the input order among
        // equal temperatures.
        if (std::isnan(a.temperature)) return false;
        return std::isnan(b.temperature) || a.temperature > b.temperature;
    });
    for (const auto& row : rows) {
        // Two sensors that both display as "Storage" give a single row, the hotter one, because
        // the sort put it first.
        appendUnique(readings, row);
        if (readings.size() >= count) break;
    }
    return firstRows();
}

}  // namespace

// Falls back in this order: package, the mean of unknown-driver CPU average sensors, the hottest
// table die, the mean of name-matched die sensors, a named CPU sensor, battery, then the hottest
// readable sensor. For example, TC1C at 50 and TC2C at 54 give CPU Avg 52.
std::optional<TemperatureDisplayReading> representativeReading(const std::vector<TemperatureSensor>& sensors,
                                                               const std::optional<BatteryInfo>& battery) {
    // A machine's CPU package stands for it; without one, its hottest CPU die.
    if (const auto package = cpuPackage(sensors)) return Reading{"cpu_package", "CPU Package", package->temperature};
    if (const auto cpu = cpuAverageSensors(sensors); !cpu.empty()) return Reading{"cpu_avg", "CPU Avg", mean(cpu)};
    if (const auto die = hottest(sensors, isCPUDieSensor)) return Reading{"cpu_peak", "CPU Peak", die->temperature};
    if (const auto die = siliconDieSensors(sensors); !die.empty())
        return Reading{"silicon_avg", "Silicon Avg", mean(die)};
    if (const auto* preferred = preferredCPUSensor(sensors))
        return Reading{preferred->key, "CPU Avg", preferred->temperature};
    if (auto row = batteryReading(sensors, battery)) return row;
    if (const auto sensor = hottest(filteredHumanReadableSensors(sensors)))
        return Reading{sensor->key, displayLabel(*sensor), sensor->temperature};
    return std::nullopt;
}

bool isCPUReading(const TemperatureDisplayReading& reading) {
    // "CPU Avg" is matched by label because that row's id may be a sensor key; package and peak
    // rows have fixed ids. Silicon rows are not CPU readings.
    return reading.label == "CPU Avg" || reading.id == "cpu_package" || reading.id == "cpu_peak";
}

std::vector<TemperatureDisplayReading> menuHighlights(const std::vector<TemperatureSensor>& sensors,
                                                      const std::optional<BatteryInfo>& battery) {
    // For the menu: at most three rows, with the peak row placed last among the categories.
    return curatedReadings(sensors, battery, false, 3);
}

std::vector<TemperatureDisplayReading> dashboardReadings(const std::vector<TemperatureSensor>& sensors,
                                                         const std::optional<BatteryInfo>& battery) {
    // For the dashboard: at most twelve rows, with the peak row first among the categories.
    return curatedReadings(sensors, battery, true, 12);
}

}  // namespace pylonix::TemperatureInsights
