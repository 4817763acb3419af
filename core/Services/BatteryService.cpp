/*
 * Reads the battery and turns the raw values into one BatteryInfo. read holds a mutex while the
 * registry fills the reused BatteryValues in place, and while infoFrom writes them over the
 * caller's optional. For most fields the registry's values win over the power source's. The time
 * left comes, in order, from the power source's minutes, the registry's estimate, then capacity
 * over current. Because the buffer is shared between calls, reads on different threads take turns.
 */
#include "Services/BatteryService.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "Utilities/SameText.h"

namespace pylonix {
namespace {

// A value the record's integers cannot hold counts as missing.
std::optional<int> inIntRange(const std::optional<std::int64_t>& value) {
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

// Caps only from above: 130 gives 100, and a negative value passes through unchanged.
int capped(std::int64_t percent) { return static_cast<int>(std::min<std::int64_t>(percent, 100)); }

// The power source's whole minutes, within a week.
std::optional<int> wholeMinutes(const std::optional<std::int64_t>& value) {
    if (!value || *value < 0 || *value > 10080) return std::nullopt;
    return static_cast<int>(*value);
}

// The registry's own estimate, fractional minutes.
std::optional<int> fractionalMinutes(const std::optional<double>& value) {
    return value ? BatteryService::validMinutes(*value) : std::nullopt;
}

std::optional<int> estimatedMinutesToFull(int currentCapacity, int maxCapacity, double amperage) {
    const double missing = static_cast<double>(maxCapacity) - currentCapacity;
    // No estimate for a gap under 1, or for a current of 0.05 or less; NaN also fails the negated
    // test. For example, 1000 missing at 2.0 gives 1000 / 2000 * 60 = 30 minutes.
    if (missing < 1 || !(amperage > 0.05)) return std::nullopt;
    return BatteryService::validMinutes(missing / (amperage * 1000) * 60);
}

struct TimeEstimate {
    int minutes = 0;
    BatteryTimeRemainingKind kind = BatteryTimeRemainingKind::untilEmpty;
};

// The power source's estimate first, then the registry's, then one from capacity and current.
// `r` and `p` are null where absent.
std::optional<TimeEstimate> timeEstimate(const BatteryRegistryValues* r, const BatteryPowerSourceValues* p,
                                         const BatteryInfo& info) {
    const auto discharge = [&]() -> std::optional<TimeEstimate> {
        std::optional<int> found = p ? wholeMinutes(p->timeToEmpty) : std::nullopt;
        if (!found && r) found = fractionalMinutes(r->instantTimeToEmpty);
        // For example, a capacity of 3000 at -1.5 gives 3000 / 1500 * 60 = 120 minutes.
        if (!found && info.currentCapacity >= 1 && info.amperage < -0.05)
            found = BatteryService::validMinutes(info.currentCapacity / (std::abs(info.amperage) * 1000) * 60);
        if (!found) return std::nullopt;
        return TimeEstimate{*found, BatteryTimeRemainingKind::untilEmpty};
    };
    // The order of the cases matters. A full battery has no estimate. A draw beyond 1 W counts as
    // discharging even while the charging flag is set. Power connected without charging has none.
    if (info.isFullyCharged) return std::nullopt;
    if (info.wattage < -1.0) return discharge();
    if (info.isCharging) {
        std::optional<int> found = p ? wholeMinutes(p->timeToFullCharge) : std::nullopt;
        if (!found && r) found = fractionalMinutes(r->instantTimeToFull);
        if (!found) found = estimatedMinutesToFull(info.currentCapacity, info.maxCapacity, info.amperage);
        if (!found) return std::nullopt;
        return TimeEstimate{*found, BatteryTimeRemainingKind::untilFull};
    }
    if (info.acConnected) return std::nullopt;
    return discharge();
}

// One BatteryInfo from a reading, written over `out` (the last reading's, whose texts keep
// their storage). `r` and `p` are null where absent.
void infoFrom(const BatteryRegistryValues* r, const BatteryPowerSourceValues* p,
              std::optional<std::int64_t> healthPercent, std::optional<BatteryInfo>& out) {
    // Neither source gives no info at all, not one filled with zeros.
    if (!r && !p) return out.reset();

    // Reuses the last reading's BatteryInfo, so each field must be written below on every call, or
    // it keeps the previous value.
    BatteryInfo& info = out ? *out : out.emplace();
    const auto registry = [&](std::optional<std::int64_t> BatteryRegistryValues::*member) {
        return r ? inIntRange(r->*member) : std::nullopt;
    };
    info.chargePercent = 0;
    info.currentCapacity = registry(&BatteryRegistryValues::rawCurrentCapacity).value_or(0);
    info.maxCapacity = registry(&BatteryRegistryValues::rawMaxCapacity).value_or(0);
    auto reportedPercent = registry(&BatteryRegistryValues::currentCapacity);
    if (!reportedPercent && p) reportedPercent = inIntRange(p->currentCapacity);
    // The reported percent wins. Otherwise it is worked out from the raw capacities: 4500 of 5000
    // gives 90.
    if (reportedPercent) {
        info.chargePercent = capped(*reportedPercent);
    } else if (info.maxCapacity >= 1) {
        info.chargePercent = capped(std::int64_t{info.currentCapacity} * 100 / info.maxCapacity);
    }
    const auto design = registry(&BatteryRegistryValues::designCapacity);
    // Without a design capacity, the maximum (or 1) stands in, so the division below never divides
    // by zero and gives 100 when the maximum is used.
    info.designCapacity = design.value_or(info.maxCapacity >= 1 ? info.maxCapacity : 1);
    // A reported health percent is used only alongside a registry design capacity; otherwise
    // maximum over design: 4500 * 100 / 5000 = 90.
    if (design && *design < 1) {
        info.healthPercent = 100;
    } else if (design && healthPercent) {
        info.healthPercent = capped(*healthPercent);
    } else {
        info.healthPercent = capped(std::int64_t{info.maxCapacity} * 100 / info.designCapacity);
    }
    info.cycleCount = registry(&BatteryRegistryValues::cycleCount).value_or(0);
    // The registry's values are in thousandths, and temperature is in hundredths.
    info.voltage = registry(&BatteryRegistryValues::voltage).value_or(0) / 1000.0;
    info.amperage = registry(&BatteryRegistryValues::amperage).value_or(0) / 1000.0;
    info.wattage = info.voltage * info.amperage;
    info.temperature = registry(&BatteryRegistryValues::temperature).value_or(0) / 100.0;
    // At least one source is present here, because both absent returned above.
    info.isCharging = r ? r->isCharging : p->isCharging;
    info.isFullyCharged = r ? r->fullyCharged : p->isCharged;
    info.acConnected = r && r->externalConnected;
    info.adapterWatts = registry(&BatteryRegistryValues::adapterWatts);
    // Cleared first, so a reading with no estimate does not keep the last one.
    info.timeRemaining.reset();
    info.timeRemainingKind.reset();
    if (const auto estimate = timeEstimate(r, p, info)) {
        info.timeRemaining = estimate->minutes;
        info.timeRemainingKind = estimate->kind;
    }
    info.health.assign(p && p->batteryHealth ? std::string_view(*p->batteryHealth) : std::string_view("Unknown"));
    const std::optional<std::string>* serial = nullptr;
    if (r && r->serialNumber) serial = &r->serialNumber;
    else if (p && p->serialNumber) serial = &p->serialNumber;
    if (serial)
        assignText(info.serialNumber, **serial);
    else
        info.serialNumber.reset();
}

}  // namespace

struct BatteryService::LastReading {
    std::mutex mutex;
    BatteryValues values;
};

BatteryService::BatteryService(const std::filesystem::path& root, const Clock& clock)
    : BatteryService(std::make_shared<SysfsBatteryRegistry>(root, clock)) {}

BatteryService::BatteryService(std::shared_ptr<const BatteryRegistry> registry)
    : registry_(std::move(registry)), last_(std::make_unique<LastReading>()) {}

BatteryService::~BatteryService() = default;

// Truncates toward zero, so -0.5 becomes 0 and passes, while -1.2 becomes -1 and is refused.
std::optional<int> BatteryService::validMinutes(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double minutes = std::trunc(value);
    if (minutes < 0 || minutes > 10080) return std::nullopt;
    return static_cast<int>(minutes);
}

// A fresh optional each time, so nothing from an earlier result is reused.
std::optional<BatteryInfo> BatteryService::read() const {
    std::optional<BatteryInfo> info;
    read(info);
    return info;
}

void BatteryService::read(std::optional<BatteryInfo>& info) const {
    std::lock_guard lock(last_->mutex);
    BatteryValues& values = last_->values;
    registry_->read(values);
    infoFrom(values.registry ? &*values.registry : nullptr, values.powerSource ? &*values.powerSource : nullptr,
             values.healthPercent, info);
}

}  // namespace pylonix
