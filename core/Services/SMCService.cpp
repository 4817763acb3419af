#include "Services/SMCService.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pylonix {
namespace {

std::string trimmedType(std::uint32_t dataType) {
    std::string type = SMCService::dataTypeString(dataType);
    const auto isPadding = [](char c) { return c == '\0' || c == ' '; };
    while (!type.empty() && isPadding(type.back())) type.pop_back();
    while (!type.empty() && isPadding(type.front())) type.erase(type.begin());
    return type;
}

float hostFloat(const SMCValueBytes& bytes) {
    float value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

}  // namespace

SMCService::SMCService(const std::filesystem::path& root, const Clock& clock) : device_(std::make_shared<HwmonSMCDevice>(root, clock)) {}

SMCService::SMCService(std::shared_ptr<const SMCDevice> device) : device_(std::move(device)) {}

std::string SMCService::dataTypeString(std::uint32_t dataType) {
    std::string type(4, '\0');
    for (int i = 0; i < 4; ++i) type[static_cast<size_t>(i)] = static_cast<char>((dataType >> (24 - 8 * i)) & 0xFF);
    return type;
}

std::optional<int> SMCService::decodeRPM(const TypedValue& value) {
    const std::string type = trimmedType(value.dataType);
    if (type == "flt" && value.size >= 4) {
        const double rpm = std::round(static_cast<double>(hostFloat(value.bytes)));
        if (!std::isfinite(rpm) || rpm < std::numeric_limits<int>::min() || rpm > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(rpm);
    }
    if (type == "fpe2" && value.size >= 2) return ((value.bytes[0] << 8) | value.bytes[1]) >> 2;
    return std::nullopt;
}

std::optional<double> SMCService::decodeTemperature(const TypedValue& value) {
    const std::string type = trimmedType(value.dataType);
    if (type == "flt" && value.size >= 4) return static_cast<double>(hostFloat(value.bytes));
    if (type.starts_with("sp") && value.size >= 2) {
        const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>((value.bytes[0] << 8) | value.bytes[1]));
        return raw / 256.0;
    }
    return std::nullopt;
}

bool SMCService::ensureConnection() {
    if (!connection_) connection_ = device_->open();
    return connection_ != nullptr;
}

void SMCService::reconnect() {
    connection_.reset();
    connection_ = device_->open();
}

std::optional<SMCService::TypedValue> SMCService::readKeyTyped(const std::string& key) {
    if (key.empty()) return std::nullopt;
    const auto info = connection_->keyInfo(key);
    if (!info || info->dataSize < 1 || info->dataSize > 32) return std::nullopt;
    const auto bytes = connection_->readKey(key, info->dataSize);
    if (!bytes) return std::nullopt;
    TypedValue value;
    std::copy_n(bytes->begin(), info->dataSize, value.bytes.begin());
    value.size = info->dataSize;
    value.dataType = info->dataType;
    return value;
}

std::optional<int> SMCService::readRPM(const std::string& key) {
    const auto value = readKeyTyped(key);
    if (!value) return std::nullopt;
    return decodeRPM(*value);
}

std::vector<FanInfo> SMCService::buildFans(int fanCount) {
    std::vector<FanInfo> fans;
    if (fanCount < 1 || fanCount > smcMaxFans) return fans;
    for (int i = 0; i < fanCount; ++i) {
        const std::string index = std::to_string(i);
        FanInfo fan;
        fan.id = i;
        fan.name = "Fan " + index;
        // Fan keys are four characters: from index 10 on they would not fit (and cut short they
        // would name another fan's key), so those fans are listed but not read.
        if (i < 10) {
            fan.currentRPM = readRPM("F" + index + "Ac").value_or(0);
            fan.minRPM = readRPM("F" + index + "Mn").value_or(0);
            fan.maxRPM = readRPM("F" + index + "Mx").value_or(0);
        }
        fans.push_back(std::move(fan));
    }
    return fans;
}

std::vector<FanInfo> SMCService::readFans() {
    if (!ensureConnection()) return {};
    if (const auto count = readKeyTyped("FNum")) return buildFans(count->bytes[0]);
    reconnect();
    if (!connection_) return {};
    const auto count = readKeyTyped("FNum");
    return count ? buildFans(count->bytes[0]) : std::vector<FanInfo>{};
}

std::vector<TemperatureSensor> SMCService::collectTemperatures() {
    std::vector<TemperatureSensor> sensors;
    // Asked first: it starts the connection's pass.
    const auto& enumerated = connection_->temperatureKeys();
    const auto add = [&](const std::string& key, const std::string& name) {
        const auto value = readKeyTyped(key);
        if (!value) return;
        const auto temperature = decodeTemperature(*value);
        if (!temperature || !TemperatureSensor::isPlausible(*temperature)) return;
        sensors.push_back({key, name, *temperature});
    };
    const auto& known = TemperatureSensor::knownSensors();
    for (const auto& [key, name] : known) add(key, name);
    // Keys the controller enumerates itself: a key the table knows keeps the table's name.
    for (const auto& [key, label] : enumerated) {
        if (!known.contains(key)) add(key, label);
    }
    std::stable_sort(sensors.begin(), sensors.end(),
                     [](const TemperatureSensor& a, const TemperatureSensor& b) { return a.name < b.name; });
    return sensors;
}

std::vector<TemperatureSensor> SMCService::readTemperatures() {
    if (!ensureConnection()) return {};
    auto sensors = collectTemperatures();
    if (!sensors.empty()) return sensors;
    reconnect();
    if (!connection_) return {};
    return collectTemperatures();
}

}  // namespace pylonix
