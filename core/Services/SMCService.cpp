/*
 * Reads fan speeds and temperatures through a connection that is opened on first use, and decodes
 * the controller's typed byte values. Key information from keyInfo is cached in plan_: per-fan key
 * info, fan names and the list of temperature keys that decode. The plan is dropped whenever the
 * connection reports a new key-set version or the connection is reopened, so steady passes only
 * read values. Each public read first tries the current connection and, if that yields nothing,
 * reopens once and tries again. The vector overloads overwrite the caller's vector in place.
 */
#include "Services/SMCService.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "Utilities/RepeatedNames.h"
#include "Utilities/SameText.h"

namespace pylonix {
namespace {

// The type's characters without the NUL or space padding, in `storage`.
std::string_view trimmedType(std::uint32_t dataType, std::array<char, 4>& storage) {
    // Unpacks the four-character code highest byte first, so a type whose bytes spell "flt " comes
    // out as "flt" after trimming.
    for (std::size_t i = 0; i < 4; ++i) storage[i] = static_cast<char>((dataType >> (24 - 8 * i)) & 0xFF);
    std::string_view type(storage.data(), storage.size());
    const auto isPadding = [](char c) { return c == '\0' || c == ' '; };
    while (!type.empty() && isPadding(type.back())) type.remove_suffix(1);
    while (!type.empty() && isPadding(type.front())) type.remove_prefix(1);
    return type;
}

}  // namespace

SMCService::SMCService(const std::filesystem::path& root, const Clock& clock) : device_(std::make_shared<HwmonSMCDevice>(root, clock)) {}

SMCService::SMCService(std::shared_ptr<const SMCDevice> device) : device_(std::move(device)) {}

std::optional<int> SMCService::decodeRPM(const TypedValue& value) {
    std::array<char, 4> storage;
    const std::string_view type = trimmedType(value.dataType, storage);
    // The size test guards the four-byte float read. Rounding happens before the range test, so
    // the test applies to the int actually returned.
    if (type == "flt" && value.size >= 4) {
        const double rpm = std::round(static_cast<double>(smcFloat(value.bytes)));
        // NaN, infinity and values outside int are rejected because converting them to int would
        // be undefined.
        if (!std::isfinite(rpm) || rpm < std::numeric_limits<int>::min() || rpm > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(rpm);
    }
    // The two bytes are read as a big-endian unsigned value, and shifting right by 2 drops the two
    // fraction bits. For example, bytes 0x1F 0x40 give 8000 >> 2 = 2000.
    if (type == "fpe2" && value.size >= 2) return ((value.bytes[0] << 8) | value.bytes[1]) >> 2;
    return std::nullopt;
}

std::optional<double> SMCService::decodeTemperature(const TypedValue& value) {
    std::array<char, 4> storage;
    const std::string_view type = trimmedType(value.dataType, storage);
    if (type == "flt" && value.size >= 4) return static_cast<double>(smcFloat(value.bytes));
    // Any type starting with "sp" is read as a signed big-endian 16-bit value divided by 256. For
    // example, bytes 0x2A 0x80 give 10880 / 256 = 42.5, and 0xFF 0x00 give -1.
    if (type.starts_with("sp") && value.size >= 2) {
        const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>((value.bytes[0] << 8) | value.bytes[1]));
        return raw / 256.0;
    }
    return std::nullopt;
}

bool SMCService::ensureConnection() {
    // A new connection empties the plan, since the cached key information came from the connection
    // it was asked of.
    if (!connection_) {
        connection_ = device_->open();
        plan_ = {};
    }
    return connection_ != nullptr;
}

void SMCService::reconnect() {
    // The old connection is released before the new one opens. connection_ stays null if open
    // fails, and callers check for that.
    connection_.reset();
    connection_ = device_->open();
    plan_ = {};
}

std::optional<SMCKeyInfo> SMCService::usableInfo(std::string_view key) {
    if (key.empty()) return std::nullopt;
    const auto info = connection_->keyInfo(key);
    // Keeping dataSize within 1...32 keeps the copy in typedValue within the bytes a TypedValue
    // holds.
    if (!info || info->dataSize < 1 || info->dataSize > 32) return std::nullopt;
    return info;
}

SMCService::TypedValue SMCService::typedValue(const SMCValueBytes& bytes, SMCKeyInfo info) {
    TypedValue value;
    // Only dataSize bytes are copied; the rest of value.bytes stays zero from its initialiser.
    std::copy_n(bytes.begin(), info.dataSize, value.bytes.begin());
    value.size = info.dataSize;
    value.dataType = info.dataType;
    return value;
}

std::optional<SMCService::TypedValue> SMCService::readValue(std::string_view key, SMCKeyInfo info) {
    const auto bytes = connection_->readKey(key, info.dataSize);
    if (!bytes) return std::nullopt;
    return typedValue(*bytes, info);
}

std::optional<SMCService::TypedValue> SMCService::readKeyTyped(std::string_view key) {
    const auto info = usableInfo(key);
    return info ? readValue(key, *info) : std::nullopt;
}

void SMCService::keepPlanCurrent() {
    const auto version = connection_->keySetVersion();
    // Same version: the plan stands. Otherwise it is reset and stamped, so fan keys, fan names and
    // temperature keys are looked up again.
    if (plan_.version == version) return;
    plan_ = {};
    plan_.version = version;
}

std::optional<int> SMCService::readFanRPM(int fan, std::size_t attribute) {
    static constexpr std::array<const char*, 3> suffixes{"Ac", "Mn", "Mx"};
    // Builds the four-character key from "F", the fan digit and a suffix, e.g. fan 2's minimum is
    // "F2Mn". It needs fan 0...9 and attribute 0...2, which buildFans keeps.
    const char name[4] = {'F', static_cast<char>('0' + fan), suffixes[attribute][0], suffixes[attribute][1]};
    const std::string_view key(name, sizeof name);
    auto& planned = plan_.fans[static_cast<std::size_t>(fan)][attribute];
    // keyInfo is asked once per key per plan, and an unusable key is remembered as absent so it is
    // not asked again.
    if (!planned.asked) planned = {true, usableInfo(key)};
    if (!planned.info) return std::nullopt;
    const auto value = readValue(key, *planned.info);
    return value ? decodeRPM(*value) : std::nullopt;
}

// Each fan by the machine's own name for it where it gives one (a label such as "Left side"),
// else "Fan " and its number; a name an earlier fan has is numbered ("Fan", "Fan#2").
void SMCService::nameFans(int fanCount) {
    // `taken` holds every name given so far, so the uniqueness test also sees names that were
    // themselves generated.
    auto& names = plan_.fanNames;
    names.clear();
    RepeatedNames repeated;
    std::unordered_set<std::string> taken;
    for (int i = 0; i < fanCount; ++i) {
        std::string label = connection_->fanLabel(i);
        if (label.empty()) label = "Fan " + std::to_string(i);
        names.push_back(repeated.unique(label, [&](const std::string& name) { return taken.contains(name); }));
        taken.insert(names.back());
    }
}

void SMCService::buildFans(int fanCount, std::vector<FanInfo>& fans) {
    // A count outside 1...smcMaxFans, including the 0 from a failed count read, gives an empty
    // list.
    if (fanCount < 1 || fanCount > smcMaxFans) {
        fans.clear();
        return;
    }
    keepPlanCurrent();
    // Names are rebuilt when the fan count changed or the plan was reset, which leaves fanNames
    // empty.
    if (plan_.fanNames.size() != static_cast<std::size_t>(fanCount)) nameFans(fanCount);
    fans.resize(static_cast<std::size_t>(fanCount));
    for (int i = 0; i < fanCount; ++i) {
        FanInfo& fan = fans[static_cast<std::size_t>(i)];
        fan.id = i;
        fan.name = plan_.fanNames[static_cast<std::size_t>(i)];
        // Fan keys are four characters: from index 10 on they would not fit (and cut short they
        // would name another fan's key), so those fans are listed but not read.
        fan.currentRPM = i < 10 ? readFanRPM(i, 0).value_or(0) : 0;
        fan.minRPM = i < 10 ? readFanRPM(i, 1).value_or(0) : 0;
        fan.maxRPM = i < 10 ? readFanRPM(i, 2).value_or(0) : 0;
    }
}

std::vector<FanInfo> SMCService::readFans() {
    std::vector<FanInfo> fans;
    readFans(fans);
    return fans;
}

void SMCService::readFans(std::vector<FanInfo>& fans) {
    if (!ensureConnection()) return fans.clear();
    // The first byte of FNum is the fan count. A failed read is taken as a stale connection, so
    // the code reopens once and retries; a second failure gives a count of 0 and so an empty list.
    if (const auto count = readKeyTyped("FNum")) return buildFans(count->bytes[0], fans);
    reconnect();
    if (!connection_) return fans.clear();
    const auto count = readKeyTyped("FNum");
    buildFans(count ? count->bytes[0] : 0, fans);
}

void SMCService::planTemperatures(const std::vector<SMCLabelledKey>& enumerated) {
    auto& planned = plan_.temperatures.emplace();
    // Each key is tested with a zero-filled value of its type and size. decodeTemperature looks
    // only at those, so the test keeps exactly the keys whose type it can decode.
    const auto add = [&](const std::string& key, const std::string& name) {
        const auto info = usableInfo(key);
        // A key of another type never decodes to a temperature: no need to read it.
        if (info && decodeTemperature({{}, info->dataSize, info->dataType})) planned.push_back({key, name, *info});
    };
    const auto& known = TemperatureSensor::knownSensors();
    // Table keys go first, and the loop below skips any key the table has, so no key is planned
    // twice.
    for (const auto& [key, name] : known) add(key, name);
    // Keys the controller enumerates itself: a key the table knows keeps the table's name.
    for (const auto& [key, label] : enumerated) {
        if (!known.contains(key)) add(key, label);
    }
    // Sorted once: the sensors of any pass keep this order.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const KeyPlan::Sensor& a, const KeyPlan::Sensor& b) { return a.name < b.name; });
}

void SMCService::collectTemperatures(std::vector<TemperatureSensor>& sensors) {
    // Asked first: it starts the connection's pass.
    const auto& enumerated = connection_->temperatureKeys();
    keepPlanCurrent();
    if (!plan_.temperatures) planTemperatures(enumerated);
    std::size_t count = 0;
    // Values that fail to decode or are implausible are skipped, so the output can be shorter than
    // the plan.
    for (const auto& planned : *plan_.temperatures) {
        const auto value = readValue(planned.key, planned.info);
        const auto temperature = value ? decodeTemperature(*value) : std::nullopt;
        if (!temperature || !TemperatureSensor::isPlausible(*temperature)) continue;
        // Written over the last reading's sensor in this place, which is mostly the same one:
        // its texts are compared rather than copied again.
        if (count == sensors.size()) sensors.emplace_back();
        TemperatureSensor& sensor = sensors[count++];
        if (!sameText(sensor.key, planned.key)) sensor.key = planned.key;
        if (!sameText(sensor.name, planned.name)) sensor.name = planned.name;
        sensor.temperature = *temperature;
    }
    // Drops sensors left over from a longer previous reading.
    sensors.resize(count);
}

std::vector<TemperatureSensor> SMCService::readTemperatures() {
    std::vector<TemperatureSensor> sensors;
    readTemperatures(sensors);
    return sensors;
}

void SMCService::readTemperatures(std::vector<TemperatureSensor>& sensors) {
    if (!ensureConnection()) return sensors.clear();
    collectTemperatures(sensors);
    // An empty result is taken as a possibly stale connection, so the code reopens once and
    // retries. If the reopen fails, the vector stays empty from the first attempt.
    if (!sensors.empty()) return;
    reconnect();
    if (!connection_) return;
    collectTemperatures(sensors);
}

}  // namespace pylonix
