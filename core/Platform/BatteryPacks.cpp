/*
 * Turns one battery's driver readings (µV, µAh, µWh, µA, µW) into a Pack in mAh and mA, merges
 * several Packs into one, and derives minutes, whole percentages and adapter watts. pack() prefers
 * charge over energy for each capacity and notes whether the present charge came from energy, so
 * its drain is in that same unit. times() then divides capacity by drain. checked() bounds every
 * conversion to the reader's integer fields.
 */
#include "Platform/BatteryPacks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pylonix::BatteryPacks {

namespace {

constexpr double kIntMax = std::numeric_limits<int>::max();

// The driver's sign for currents and powers varies, so the status decides it where it can.
double signedFlow(double raw, Status status) {
    // The status overrides the driver's sign: a raw 1500 while discharging becomes -1500. Other
    // statuses keep the raw sign.
    if (status == Status::discharging) return -std::abs(raw);
    if (status == Status::charging) return std::abs(raw);
    return raw;
}

// Absent or non-positive values read as 0, which callers treat as "no voltage".
double positiveOr0(std::optional<std::int64_t> value) { return value && *value > 0 ? static_cast<double>(*value) : 0; }

// The sum of the values the packs have; absent when none has one.
std::optional<double> sum(const std::vector<Pack>& packs, std::optional<double> Pack::*field) {
    std::optional<double> total;
    for (const auto& pack : packs) {
        // Packs lacking the field are skipped, not counted as 0, and the total stays absent until
        // one has it.
        if (pack.*field) total = total.value_or(0) + *(pack.*field);
    }
    return total;
}

std::optional<double> minutes(double capacity, double drain) {
    const double minutes = capacity / drain * 60.0;
    // For example, 3000 mAh at a 1500 drain gives 120 minutes. Infinite, NaN or negative results
    // become absent.
    return std::isfinite(minutes) && minutes >= 0 ? std::optional(minutes) : std::nullopt;
}

}  // namespace

std::optional<std::int64_t> checked(double value, double lowest) {
    if (!std::isfinite(value) || value < lowest || value > kIntMax) return std::nullopt;
    // NaN fails isfinite. llround rounds halves away from zero, so 2.5 becomes 3.
    return std::llround(value);
}

std::optional<std::int64_t> rounded(std::optional<double> value, double lowest) {
    if (!value) return std::nullopt;
    return checked(*value, lowest);
}

std::optional<std::int64_t> wholePercent(double part, double whole) {
    if (!(whole > 0)) return std::nullopt;
    // The 1e-9 nudge keeps a ratio that should be exactly 88 but computes as 87.999… from falling
    // to 87. The negated test also rejects a NaN whole.
    return checked(std::floor(part * 100.0 / whole + 1e-9));
}

Pack pack(const Reading& r) {
    Pack pack;
    pack.status = r.status;
    // µV to mV, truncated: 12345678 µV gives 12345 mV. Negative voltages stay absent.
    if (r.voltageNow && *r.voltageNow >= 0) pack.millivolts = std::trunc(*r.voltageNow / 1000.0);

    // Energy converts at the design voltage, else the present one; 0 when there is neither.
    double conversionMicrovolts = positiveOr0(r.voltageMinDesign);
    if (conversionMicrovolts <= 0) conversionMicrovolts = positiveOr0(r.voltageNow);
    bool nowFromEnergy = false;
    const auto capacity = [&](std::optional<std::int64_t> microampHours, std::optional<std::int64_t> microwattHours,
                              bool* fromEnergy) -> std::optional<double> {
        if (microampHours) return *microampHours / 1000.0;
        if (!microwattHours || conversionMicrovolts <= 0) return std::nullopt;
        if (fromEnergy != nullptr) *fromEnergy = true;
        // µWh over µV gives Ah, and ×1000 gives mAh. For example, 57000000 µWh at 11400000 µV
        // gives 5000 mAh.
        return static_cast<double>(*microwattHours) / conversionMicrovolts * 1000.0;
    };
    // Only the present capacity records its source, because the drain must match its unit.
    pack.nowMah = capacity(r.chargeNow, r.energyNow, &nowFromEnergy);
    pack.fullMah = capacity(r.chargeFull, r.energyFull, nullptr);
    pack.designMah = capacity(r.chargeFullDesign, r.energyFullDesign, nullptr);

    const auto& microamps = r.currentNow;
    const auto& microwatts = r.powerNow;
    const double volts = positiveOr0(r.voltageNow) / 1e6;
    if (microamps) {
        pack.milliamps = signedFlow(*microamps / 1000.0, pack.status);
    } else if (microwatts && volts > 0) {
        // µW/1000 gives mW, and dividing by volts gives mA.
        pack.milliamps = signedFlow(*microwatts / 1000.0 / volts, pack.status);
    }
    if (!nowFromEnergy) {
        pack.drain = pack.milliamps;
    } else if (conversionMicrovolts > 0) {
        std::optional<double> power;  // µW
        if (microwatts) {
            power = static_cast<double>(*microwatts);
        } else if (microamps && volts > 0) {
            // µA times volts gives µW.
            power = *microamps * volts;
        }
        // Power is converted at the same voltage as nowMah, so capacity over drain equals energy
        // over power. Without a power figure the drain stays absent.
        if (power) pack.drain = signedFlow(*power / conversionMicrovolts * 1000.0, pack.status);
    }
    return pack;
}

Pack combined(const std::vector<Pack>& packs) {
    Pack all;
    const auto any = [&](Status status) {
        return std::any_of(packs.begin(), packs.end(), [&](const Pack& p) { return p.status == status; });
    };
    const bool allFull = std::all_of(packs.begin(), packs.end(), [](const Pack& p) { return p.status == Status::full; });
    // Any charging pack wins over discharging ones. The result is full only when every pack is
    // full.
    all.status = any(Status::charging)      ? Status::charging
                 : any(Status::discharging) ? Status::discharging
                 : allFull                  ? Status::full
                                            : Status::other;
    all.nowMah = sum(packs, &Pack::nowMah);
    all.fullMah = sum(packs, &Pack::fullMah);
    all.designMah = sum(packs, &Pack::designMah);
    all.milliamps = sum(packs, &Pack::milliamps);
    all.drain = sum(packs, &Pack::drain);
    double weighted = 0, weights = 0, plain = 0;
    int voltages = 0;
    for (const auto& pack : packs) {
        if (!pack.millivolts) continue;
        // Each pack is weighted by its absolute current, so a pack without current weighs 0. For
        // example, 12000 mV at 1000 mA beside 11000 mV at 0 mA gives 12000.
        const double weight = std::abs(pack.milliamps.value_or(0));
        weighted += *pack.millivolts * weight;
        weights += weight;
        plain += *pack.millivolts;
        ++voltages;
    }
    if (weights > 0) {
        all.millivolts = weighted / weights;
    } else if (voltages > 0) {
        // With no current anywhere, this is the plain mean of the voltages present.
        all.millivolts = plain / voltages;
    }
    return all;
}

Times times(const Pack& pack) {
    Times times;
    if (!pack.drain || !pack.nowMah) return times;
    if (*pack.drain < 0) times.toEmpty = minutes(*pack.nowMah, -*pack.drain);
    // Time to full is computed only while charging and below full capacity.
    if (*pack.drain > 0 && pack.fullMah && *pack.fullMah > *pack.nowMah)
        times.toFull = minutes(*pack.fullMah - *pack.nowMah, *pack.drain);
    return times;
}

std::optional<std::int64_t> adapterWatts(std::optional<std::int64_t> microvolts, std::optional<std::int64_t> microamps) {
    if (!microvolts || !microamps || *microvolts <= 0 || *microamps <= 0) return std::nullopt;
    // 20000000 µV times 3000000 µA over 1e12 gives 60 W. The lowest bound of 1 rejects anything
    // under 1 W before rounding.
    return checked(static_cast<double>(*microvolts) * static_cast<double>(*microamps) / 1e12, 1);
}

}  // namespace pylonix::BatteryPacks
