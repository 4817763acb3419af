#include "Sessions/Records/SessionObservations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include <simdjson.h>

#include "Utilities/Date.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/SameText.h"


namespace pylonix {

namespace od = simdjson::ondemand;

namespace {

// Thrown inside the decoder only; every entry point catches it. The rules
// are those of the full record decoders (required keys, null as missing,
// strict integers, strict dates), and stricter: a key twice in one object
// (which readers would resolve differently) and values out of their range
// make the blob unreadable. The export reads a blob only when this decoder
// does, so every reader accepts the same blobs.
struct BadBlob {};

void check(simdjson::error_code error) {
    if (error) throw BadBlob{};
}

bool isNull(od::value& value) {
    bool null = false;
    check(value.is_null().get(null));
    return null;
}

template <class T>
T readInt(od::value& value);

// An integral number that the full decoder reads as T; the value is not needed.
template <class T = std::int64_t>
void expectInt(od::value& value) {
    (void)readInt<T>(value);
}

std::int64_t readPercent(od::value& value) {
    const auto percent = readInt<std::int64_t>(value);
    if (percent < 0 || percent > 100) throw BadBlob{};
    return percent;
}

void expectDate(od::value& value) {
    std::string_view text;
    check(value.get_string().get(text));
    const auto date = parseIso8601(text);
    if (!date || !saneSampleDate(*date)) throw BadBlob{};
}

double readDouble(od::value& value) {
    double d = 0;
    check(value.get_double().get(d));
    return d;
}

bool readBool(od::value& value) {
    bool b = false;
    check(value.get_bool().get(b));
    return b;
}

std::string_view readString(od::value& value) {
    std::string_view s;
    check(value.get_string().get(s));
    return s;
}

// Members the computations never read are read all the same, and dropped:
// the parser checks a value's text only when it is read, and the export
// copies a blob this decoder accepts as it is, so the whole blob must be
// JSON.
void expectNumber(od::value& value) { (void)readDouble(value); }
void expectString(od::value& value) { (void)readString(value); }
void expectBool(od::value& value) { (void)readBool(value); }

// An integral number within T's range; a whole number written with a
// fraction or exponent (5.0) counts as that integer.
template <class T>
T readInt(od::value& value) {
    od::number number;
    check(value.get_number().get(number));
    switch (number.get_number_type()) {
    case od::number_type::unsigned_integer: {
        const std::uint64_t v = number.get_uint64();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw BadBlob{};
        return static_cast<T>(v);
    }
    case od::number_type::signed_integer: {
        const std::int64_t v = number.get_int64();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0) throw BadBlob{};
        } else {
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) throw BadBlob{};
        }
        return static_cast<T>(v);
    }
    default: {
        const double d = number.get_double();
        if (!std::isfinite(d) || std::trunc(d) != d) throw BadBlob{};
        if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
            d >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
            throw BadBlob{};
        return static_cast<T>(d);
    }
    }
}

od::object readObject(od::value& value) {
    od::object object;
    check(value.get_object().get(object));
    return object;
}

od::object rootObject(od::document& doc) {
    od::object object;
    check(doc.get_object().get(object));
    return object;
}

od::array readArray(od::value& value) {
    od::array array;
    check(value.get_array().get(array));
    return array;
}

// Our records have at most a few dozen keys per object.
constexpr std::size_t maxMembers = 48;

void expectJson(od::value& value);

// Walks the members of an object: `visit(key, value)` for every member that
// is not null (null counts as missing), which says whether it knows the key;
// a member it does not know is read through all the same. A key seen twice
// is refused.
template <class Visit>
void forEachMember(od::object object, Visit&& visit) {
    std::array<std::string_view, maxMembers> seen;
    std::size_t count = 0;
    std::uint64_t lengths = 0;  // a bit per key length: most keys need no comparing
    for (auto result : object) {
        od::field field;
        check(std::move(result).get(field));
        std::string_view key;
        check(field.unescaped_key().get(key));
        const std::uint64_t bit = std::uint64_t{1} << (key.size() & 63);
        if (lengths & bit) {
            for (std::size_t i = 0; i < count; ++i)
                if (seen[i] == key) throw BadBlob{};
        }
        if (count == maxMembers) throw BadBlob{};
        lengths |= bit;
        seen[count++] = key;
        od::value value = field.value();
        if (isNull(value)) continue;
        if (!visit(key, value)) expectJson(value);
    }
}

template <class Visit>
void forEachElement(od::array array, Visit&& visit) {
    for (auto result : array) {
        od::value value;
        check(std::move(result).get(value));
        visit(value);
    }
}

// Any JSON value, read through and dropped.
void expectJson(od::value& value) {
    od::json_type type{};
    check(value.type().get(type));
    switch (type) {
    case od::json_type::object:
        for (auto result : readObject(value)) {
            od::field field;
            check(std::move(result).get(field));
            std::string_view key;
            check(field.unescaped_key().get(key));
            od::value member = field.value();
            expectJson(member);
        }
        break;
    case od::json_type::array: forEachElement(readArray(value), expectJson); break;
    case od::json_type::number: expectNumber(value); break;
    case od::json_type::string: expectString(value); break;
    case od::json_type::boolean: expectBool(value); break;
    case od::json_type::null:
        if (!isNull(value)) throw BadBlob{};
        break;
    }
}

// Records which required keys were seen; expect(n) refuses the blob unless
// all n of them were.
struct Required {
    unsigned seen = 0;
    void mark(unsigned bit) { seen |= 1u << bit; }
    void expect(unsigned count) const {
        if (seen != (1u << count) - 1) throw BadBlob{};
    }
};

ObservedBattery readBattery(od::value& value) {
    ObservedBattery b;
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "chargePercent") b.chargePercent = readPercent(v), req.mark(0);
        else if (key == "currentCapacity") expectInt(v), req.mark(1);
        else if (key == "maxCapacity") b.maxCapacity = readInt<std::int64_t>(v), req.mark(2);
        else if (key == "designCapacity") b.designCapacity = readInt<std::int64_t>(v), req.mark(3);
        else if (key == "healthPercent") b.healthPercent = readPercent(v), req.mark(4);
        else if (key == "cycleCount") expectInt(v), req.mark(5);
        else if (key == "voltage") b.voltage = readDouble(v), req.mark(6);
        else if (key == "amperage") expectNumber(v), req.mark(7);
        else if (key == "wattage") b.wattage = readDouble(v), req.mark(8);
        else if (key == "temperature") expectNumber(v), req.mark(9);
        else if (key == "isCharging") b.isCharging = readBool(v), req.mark(10);
        else if (key == "isFullyCharged") expectBool(v), req.mark(11);
        else if (key == "acConnected") b.acConnected = readBool(v), req.mark(12);
        else if (key == "health") expectString(v), req.mark(13);
        else if (key == "isPluggedInAndDraining") expectBool(v), req.mark(14);
        else if (key == "adapterWatts" || key == "timeRemaining") expectInt(v);
        else if (key == "timeRemainingKind") expectString(v);
        else return false;
        return true;
    });
    req.expect(15);
    return b;
}

ObservedPower readPower(od::value& value) {
    ObservedPower p;
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "systemPower") p.systemPower = readDouble(v), req.mark(0);
        else if (key == "cpuPower") expectNumber(v), req.mark(1);
        else if (key == "gpuPower") expectNumber(v), req.mark(2);
        else if (key == "anePower") expectNumber(v), req.mark(3);
        else if (key == "ramPower") expectNumber(v), req.mark(4);
        else if (key == "cpuUsagePercent") expectNumber(v), req.mark(5);
        else if (key == "gpuUsagePercent") expectNumber(v);
        else if (key == "siliconChannelsComplete") p.siliconChannelsComplete = readBool(v);
        else return false;
        return true;
    });
    req.expect(6);
    return p;
}

void readThermalState(od::value& value, std::string& state) {
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "state") state.assign(readString(v)), req.mark(0);
        else if (key == "pressure") expectInt(v), req.mark(1);
        else if (key == "isLowPowerMode") expectBool(v), req.mark(2);
        else return false;
        return true;
    });
    req.expect(3);
}

std::int64_t readFanRPM(od::value& value) {
    std::int64_t rpm = 0;
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "currentRPM") rpm = readInt<std::int64_t>(v), req.mark(0);
        else if (key == "id") expectInt(v), req.mark(1);
        else if (key == "name") expectString(v), req.mark(2);
        else if (key == "minRPM") expectInt(v), req.mark(3);
        else if (key == "maxRPM") expectInt(v), req.mark(4);
        else return false;
        return true;
    });
    req.expect(5);
    return rpm;
}

double readSensorTemperature(od::value& value) {
    double temperature = 0;
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "temperature") temperature = readDouble(v), req.mark(0);
        else if (key == "key") expectString(v), req.mark(1);
        else if (key == "name") expectString(v), req.mark(2);
        else return false;
        return true;
    });
    req.expect(3);
    return temperature;
}

void readInterface(od::value& value) {
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "id") expectInt(v), req.mark(0);
        else if (key == "name") expectString(v), req.mark(1);
        else if (key == "bytesInPerSec") expectNumber(v), req.mark(2);
        else if (key == "bytesOutPerSec") expectNumber(v), req.mark(3);
        else if (key == "bytesIn" || key == "bytesOut") expectInt<std::uint64_t>(v);
        else return false;
        return true;
    });
    req.expect(4);
}

// The readers below fill what they are given in place: a decoder reads into
// the same values blob after blob, so its vectors and texts keep their
// storage and reading allocates nothing once they have grown.

// A string member emptied, every other member back to its default.
template <class T>
void resetKeepingText(T& value, std::string T::*text) {
    std::string kept = std::move(value.*text);
    kept.clear();
    value = T{};
    value.*text = std::move(kept);
}

// The elements of a JSON array read by `read(value, element)` into `rows`,
// reusing its elements; `read` returns whether to keep the element.
template <class Rows, class Read>
void readRows(od::array array, Rows& rows, Read&& read) {
    std::size_t count = 0;
    forEachElement(array, [&](od::value& element) {
        if (count == rows.size()) rows.emplace_back();
        if (read(element, rows[count])) ++count;
    });
    rows.resize(count);
}

void readNetworkProcess(od::value& value, NetworkProcessInfo& p) {
    resetKeepingText(p, &NetworkProcessInfo::name);
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "pid") p.id = readInt<std::int32_t>(v), req.mark(0);
        else if (key == "name") p.name.assign(readString(v)), req.mark(1);
        else if (key == "bytesIn") p.bytesIn = readInt<std::uint64_t>(v);
        else if (key == "bytesOut") p.bytesOut = readInt<std::uint64_t>(v);
        else if (key == "bytesInPerSec") p.bytesInPerSec = readDouble(v);
        else if (key == "bytesOutPerSec") p.bytesOutPerSec = readDouble(v);
        else if (key == "attributionSource")
            p.attributionSource =
                readString(v) == "nettop" ? NetworkAttributionSource::nettop : NetworkAttributionSource::none;
        else return false;
        return true;
    });
    req.expect(2);
}

void readNetwork(od::value& value, ObservedNetwork& n) {
    n.totalBytesInPerSec = n.totalBytesOutPerSec = 0;
    n.attributionSource.assign("none");
    bool hasProcesses = false;
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "interfaces") forEachElement(readArray(v), readInterface), req.mark(0);
        else if (key == "totalBytesInPerSec") n.totalBytesInPerSec = readDouble(v), req.mark(1);
        else if (key == "totalBytesOutPerSec") n.totalBytesOutPerSec = readDouble(v), req.mark(2);
        else if (key == "processes") {
            readRows(readArray(v), n.processes, [](od::value& row, NetworkProcessInfo& p) {
                readNetworkProcess(row, p);
                return true;
            });
            hasProcesses = true;
        } else if (key == "attributionSource") n.attributionSource.assign(readString(v));
        else if (key == "attributionUnavailableReason") expectString(v);
        else return false;
        return true;
    });
    req.expect(3);
    if (!hasProcesses) n.processes.clear();
}

void readSnapshot(od::object object, ObservedSnapshot& s) {
    // Every member back to absent; the network's storage is kept aside
    // until the blob shows whether it has a network.
    std::optional<ObservedNetwork> network = std::move(s.network);
    std::optional<std::string> kind = std::move(s.powerSourceKind), label = std::move(s.powerSourceLabel);
    resetKeepingText(s, &ObservedSnapshot::thermalState);
    bool hasNetwork = false, hasKind = false, hasLabel = false;
    Required req;
    auto optionalDouble = [](od::value& v) { return std::optional<double>(readDouble(v)); };
    forEachMember(object, [&](std::string_view key, od::value& v) {
        if (key == "thermal") readThermalState(v, s.thermalState), req.mark(0);
        else if (key == "fans") {
            s.maxFanRPM.reset();
            forEachElement(readArray(v), [&](od::value& fan) {
                const auto rpm = readFanRPM(fan);
                if (!s.maxFanRPM || rpm > *s.maxFanRPM) s.maxFanRPM = rpm;
            });
            req.mark(1);
        } else if (key == "sensors") {
            s.maxSensorTemperature.reset();
            forEachElement(readArray(v), [&](od::value& sensor) {
                const double t = readSensorTemperature(sensor);
                if (!s.maxSensorTemperature || t > *s.maxSensorTemperature) s.maxSensorTemperature = t;
            });
            req.mark(2);
        } else if (key == "timestamp") expectDate(v), req.mark(3);
        else if (key == "totalWattsConfidence") expectString(v), req.mark(4);
        else if (key == "battery") s.battery = readBattery(v);
        else if (key == "power") s.power = readPower(v);
        else if (key == "network") {
            if (!network) network.emplace();
            readNetwork(v, *network);
            hasNetwork = true;
        }
        else if (key == "unattributedPower") s.unattributedPower = optionalDouble(v);
        else if (key == "displayAndOtherPower") s.displayAndOtherPower = optionalDouble(v);
        else if (key == "batteryDischargeWatts") s.batteryDischargeWatts = optionalDouble(v);
        else if (key == "batteryChargeInputWatts") s.batteryChargeInputWatts = optionalDouble(v);
        else if (key == "siliconWatts") s.siliconWatts = optionalDouble(v);
        else if (key == "totalWatts") s.totalWatts = optionalDouble(v);
        else if (key == "batteryTerminalWatts" || key == "batterySupplementWatts") expectNumber(v);
        else if (key == "powerSourceKind") assignText(kind, readString(v)), hasKind = true;
        else if (key == "powerSourceLabel") assignText(label, readString(v)), hasLabel = true;
        else if (key == "powerSourceSummary") expectString(v);
        else return false;
        return true;
    });
    req.expect(5);
    if (hasNetwork) s.network = std::move(network);
    if (hasKind) s.powerSourceKind = std::move(kind);
    if (hasLabel) s.powerSourceLabel = std::move(label);
}

// A helper process row: its score is the first present of energy impact, CPU
// time and wake-ups; kept only when above 0.
bool readHelperRow(od::value& value, ObservedProcessRow& row) {
    resetKeepingText(row, &ObservedProcessRow::name);
    std::optional<double> energyImpact, cpuTime, wakeups;
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "pid") expectInt<std::int32_t>(v), req.mark(0);
        else if (key == "name") row.name.assign(readString(v)), req.mark(1);
        else if (key == "energyImpact") energyImpact = readDouble(v);
        else if (key == "cpuTimePercent") cpuTime = readDouble(v);
        else if (key == "wakeupsPerSecond") wakeups = readDouble(v);
        else if (key == "diskBytesPerSecond") expectNumber(v);
        else if (key == "isAggregate") row.isAggregate = readBool(v);
        else return false;
        return true;
    });
    req.expect(2);
    const auto score = energyImpact ? energyImpact : cpuTime ? cpuTime : wakeups;
    if (!score || !(*score > 0)) return false;
    row.score = *score;
    return true;
}

void readHelperSnapshot(od::object object, std::vector<ObservedProcessRow>& rows) {
    Required req;
    forEachMember(object, [&](std::string_view key, od::value& v) {
        if (key == "isAvailable") expectBool(v), req.mark(0);
        else if (key == "source") expectString(v), req.mark(1);
        else if (key == "sampledAt") expectDate(v), req.mark(2);
        else if (key == "sampleIntervalMilliseconds") expectInt(v), req.mark(3);
        else if (key == "processes") readRows(readArray(v), rows, readHelperRow), req.mark(4);
        else if (key == "cpuPowerWatts" || key == "gpuPowerWatts" || key == "anePowerWatts") expectNumber(v);
        else if (key == "rawSampleSummary" || key == "error") expectString(v);
        else return false;
        return true;
    });
    req.expect(5);  // "processes" is required: `rows` holds this blob's rows
}

bool readActivityRow(od::value& value, ObservedProcessRow& row) {
    resetKeepingText(row, &ObservedProcessRow::name);
    Required req;
    forEachMember(readObject(value), [&](std::string_view key, od::value& v) {
        if (key == "impactScore") row.score = readDouble(v), req.mark(0);
        else if (key == "name") row.name.assign(readString(v)), req.mark(1);
        else if (key == "pid") expectInt<std::int32_t>(v), req.mark(2);
        else if (key == "cpuPercent") expectNumber(v), req.mark(3);
        else if (key == "wakeupsPerSecond") expectNumber(v), req.mark(4);
        else if (key == "diskBytesPerSecond") expectNumber(v), req.mark(5);
        else if (key == "confidence") expectString(v), req.mark(6);
        else if (key == "energyWattsEstimate") expectNumber(v);
        else return false;
        return true;
    });
    req.expect(7);
    return row.score > 0;
}

}  // namespace

struct ObservationDecoder::Impl {
    od::parser parser;
    std::string buffer;
    // What the last blob read gave, kept with its storage for the next.
    ObservedSnapshot snapshot;
    std::vector<ObservedProcessRow> helperRows, activityRows;

    // Parses `json` as one document and hands its root to `read`; false on
    // any failure.
    template <class Read>
    bool decode(std::string_view json, Read&& read) {
        const std::size_t needed = json.size() + simdjson::SIMDJSON_PADDING;
        if (buffer.size() < needed) buffer.resize(std::max(needed, buffer.size() * 2));
        std::memcpy(buffer.data(), json.data(), json.size());
        try {
            od::document doc;
            check(parser.iterate(buffer.data(), json.size(), buffer.size()).get(doc));
            read(doc);
            // Nothing but white space after the root value: the parser stops where reading does.
            const char* rest = nullptr;
            return doc.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
        } catch (const BadBlob&) {
            return false;
        } catch (const simdjson::simdjson_error&) {
            return false;
        }
    }
};

ObservationDecoder::ObservationDecoder() : impl_(std::make_unique<Impl>()) {}
ObservationDecoder::~ObservationDecoder() = default;

bool ObservationDecoder::readsSnapshot(std::string_view json) {
    return impl_->decode(json, [&](od::document& doc) { readSnapshot(rootObject(doc), impl_->snapshot); });
}

bool ObservationDecoder::readsHelperRows(std::string_view json) {
    return impl_->decode(json, [&](od::document& doc) { readHelperSnapshot(rootObject(doc), impl_->helperRows); });
}

bool ObservationDecoder::readsActivityRows(std::string_view json) {
    return impl_->decode(json, [&](od::document& doc) {
        od::array array;
        check(doc.get_array().get(array));
        readRows(array, impl_->activityRows, readActivityRow);
    });
}

// The values handed out are copies of the decoder's own: each vector is
// allocated once at its size.
std::optional<ObservedSnapshot> ObservationDecoder::snapshot(std::string_view json) {
    if (!readsSnapshot(json)) return std::nullopt;
    return impl_->snapshot;
}

std::optional<std::vector<ObservedProcessRow>> ObservationDecoder::helperRows(std::string_view json) {
    if (!readsHelperRows(json)) return std::nullopt;
    return impl_->helperRows;
}

std::optional<std::vector<ObservedProcessRow>> ObservationDecoder::activityRows(std::string_view json) {
    if (!readsActivityRows(json)) return std::nullopt;
    return impl_->activityRows;
}

Observation ObservationDecoder::observe(const PowerSessionSample& sample) {
    const auto view = [](const std::optional<std::string>& blob) -> std::optional<std::string_view> {
        if (!blob) return std::nullopt;
        return std::string_view(*blob);
    };
    Observation o;
    observe(sample, sample.snapshotData, view(sample.processActivityData), view(sample.proTelemetryData), o);
    return o;
}

// Copied by assignment: an observation that held a blob's values before
// keeps its storage for these.
void ObservationDecoder::observe(const PowerSessionSample& sample, std::string_view snapshotData,
                                 std::optional<std::string_view> processActivityData,
                                 std::optional<std::string_view> proTelemetryData, Observation& into) {
    into.sample = &sample;
    if (readsSnapshot(snapshotData)) into.snapshot = impl_->snapshot;
    else into.snapshot.reset();
    into.hasProTelemetry = proTelemetryData && readsHelperRows(*proTelemetryData);
    if (into.hasProTelemetry) into.helperRows = impl_->helperRows;
    else into.helperRows.clear();
    if (processActivityData && readsActivityRows(*processActivityData)) into.activityRows = impl_->activityRows;
    else into.activityRows.clear();
}

bool saneSampleDate(Date date) {
    const auto micros = date.time_since_epoch().count();
    return micros >= 0 && micros < latestSampleMicros;
}

bool readableColumns(const PowerSessionSample& sample) {
    const auto finiteOrAbsent = [](const std::optional<double>& value) { return !value || std::isfinite(*value); };
    return saneSampleDate(sample.timestamp) && std::isfinite(sample.elapsedSeconds) &&
           finiteOrAbsent(sample.totalWatts) && finiteOrAbsent(sample.maxTemperature) &&
           (!sample.batteryPercent || (*sample.batteryPercent >= 0 && *sample.batteryPercent <= 100)) &&
           (!sample.maxFanRPM || *sample.maxFanRPM >= 0);
}

bool Observation::readable() const { return snapshot && readableColumns(*sample); }

bool readableSample(const PowerSessionSample& sample, std::string_view snapshotData, ObservationDecoder& decoder) {
    return readableColumns(sample) && decoder.readsSnapshot(snapshotData);
}

std::optional<std::int64_t> Observation::batteryPercent() const {
    if (snapshot && snapshot->battery) return snapshot->battery->chargePercent;
    return sample->batteryPercent;
}

std::string_view Observation::powerSourceKind() const {
    if (snapshot && snapshot->powerSourceKind) return *snapshot->powerSourceKind;
    if (sample->acConnected && !*sample->acConnected) return "batteryDischarge";
    return "unavailable";
}

Observations observeSession(std::span<const PowerSessionSample> samples, std::size_t* unreadable) {
    std::vector<const PowerSessionSample*> ordered;
    ordered.reserve(samples.size());
    for (const auto& sample : samples) ordered.push_back(&sample);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->timestamp < b->timestamp; });
    // Decoding is nearly all of a summary's cost, and each sample is read on
    // its own: a decoder per thread fills its share in place.
    Observations observations(ordered.size());
    parallelFor(ordered.size(), 512, [&] {
        return [&](std::size_t i) {
            thread_local ObservationDecoder decoder;  // its parser and buffer serve every call
            observations[i] = decoder.observe(*ordered[i]);
        };
    });
    const std::size_t before = observations.size();
    std::erase_if(observations, [](const Observation& o) { return !o.readable(); });
    if (unreadable) *unreadable = before - observations.size();
    return observations;
}

}  // namespace pylonix
