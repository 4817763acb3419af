#pragma once
// The arithmetic of system batteries, apart from reading their files: a battery's readings in
// the driver's units turned into capacities, currents and times in the reader's, several
// batteries read as one, and the percentages and minutes worked out from them. Pure functions.
#include <cstdint>
#include <optional>
#include <vector>

namespace pylonix::BatteryPacks {

// The statuses the readings tell apart; any other text the driver reports is `other`.
enum class Status { other, charging, discharging, full };

// One battery's readings as its driver gives them (µV, µAh, µWh, µA, µW); absent where it has none.
struct Reading {
    Status status = Status::other;
    std::optional<std::int64_t> voltageNow, voltageMinDesign;
    std::optional<std::int64_t> chargeNow, chargeFull, chargeFullDesign;
    std::optional<std::int64_t> energyNow, energyFull, energyFullDesign;
    std::optional<std::int64_t> currentNow, powerNow;
};

// One battery, or several as one. Capacities are in mAh without rounding: charge as it is,
// energy converted at the design voltage (else the present one). The drain is the battery's flow
// in the same unit system (mA, or for energy the power over the conversion voltage), so
// capacity over drain is energy over power.
struct Pack {
    Status status = Status::other;
    std::optional<double> millivolts;
    std::optional<double> nowMah, fullMah, designMah;
    std::optional<double> milliamps;  // signed by the status: negative while discharging
    std::optional<double> drain;      // signed like milliamps
};

Pack pack(const Reading& reading);

// Several system batteries read as one, as the desktop's own indicators show them: capacities
// and currents summed, the voltage weighted by each battery's share of the current (so power
// stays voltage x current when one battery does the work). `packs` is not empty.
Pack combined(const std::vector<Pack>& packs);

// A converted value, kept only when it is finite, not below `lowest` and fits the reader's
// integer fields.
std::optional<std::int64_t> checked(double value, double lowest = 0);
std::optional<std::int64_t> rounded(std::optional<double> value, double lowest = 0);

// Whole percent of part in whole. Capacities converted from energy carry rounding noise, which
// must not take a whole percentage (50.16 Wh of 57 Wh is 88 %) down to the one below.
std::optional<std::int64_t> wholePercent(double part, double whole);

// The battery's own estimates from its capacity and drain, in minutes: to empty while it
// drains, to full while it charges and is not full.
struct Times {
    std::optional<double> toEmpty, toFull;
};
Times times(const Pack& pack);

// An adapter's rating in whole watts from its negotiated maximum voltage (µV) and current (µA),
// when it has both.
std::optional<std::int64_t> adapterWatts(std::optional<std::int64_t> microvolts, std::optional<std::int64_t> microamps);

}  // namespace pylonix::BatteryPacks
