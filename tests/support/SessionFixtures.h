/*
 * Builds whole test values by value, so each call returns a fresh copy a test may change freely.
 * Dates come through at(), and the summary's dates are offset by exact binary fractions so that
 * its encoders' byte form can be pinned.
 */
#pragma once
// A realistic live state, shared by the session tests and the coder
// benchmark: a laptop on battery with silicon channels, 12 sensors, 2 fans,
// 3 interfaces and per-process network rows. And a summary with every
// member and row present, for pinning the byte form of its encoders, and
// the live summary's share of a stored one.
#include <string>

#include "Models/SystemPowerState.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "support/DateArithmetic.h"

namespace pylonix::fixtures {

// Unwraps the parse result with *, so every text passed must be a valid ISO 8601 date; each
// literal in this header is one.
inline Date at(const char* iso) { return *parseIso8601(iso); }

inline SystemPowerState realisticState() {
    SystemPowerState state;
    BatteryInfo battery;
    // 4821 / 6603 is about 0.730, which matches the 73 % given here.
    battery.chargePercent = 73;
    battery.currentCapacity = 4821;
    battery.maxCapacity = 6603;
    battery.designCapacity = 6959;
    battery.healthPercent = 94;
    battery.cycleCount = 212;
    battery.voltage = 12.417;
    battery.amperage = -1.283;
    // Equals voltage times amperage: 12.417 × -1.283 = -15.931011, negative as on a battery that
    // is running down toward empty.
    battery.wattage = -15.931011;
    battery.temperature = 31.4;
    battery.timeRemaining = 214;
    battery.timeRemainingKind = BatteryTimeRemainingKind::untilEmpty;
    battery.health = "Good";
    battery.serialNumber = "F5D1234XYZ";
    state.battery = battery;
    PowerMetrics power;
    power.cpuPower = 4.372;
    power.gpuPower = 1.218;
    power.ramPower = 0.613;
    // The sum of the three channels: 4.372 + 1.218 + 0.613 = 6.203.
    power.systemPower = 6.203;
    power.siliconChannelsComplete = true;
    state.power = power;
    state.thermal = ThermalInfo{ThermalState::fair, 1, false};
    state.fans = {{0, "Left Fan", 2317, 1200, 5779}, {1, "Right Fan", 2498, 1200, 6241}};
    const char* names[] = {"CPU Performance Core 1", "CPU Performance Core 2", "CPU Performance Core 3",
                           "CPU Performance Core 4", "CPU Efficiency Core 1", "CPU Efficiency Core 2",
                           "GPU Die",                "Memory Proximity",      "SSD A",
                           "Battery 1",              "Palm Rest 1",           "Wireless Module"};
    // Every key shares one prefix and differs only by index, while the readable names differ.
    // Readings rise from 41.25 by 2.375 per sensor, so the twelfth reads 67.375.
    for (int i = 0; i < 12; ++i)
        state.sensors.push_back({"coretemp-isa-0000/Core " + std::to_string(i), names[i], 41.25 + i * 2.375});
    NetworkSnapshot network;
    // The third interface has zero counters and rates, so readers of these rows also meet an idle
    // link.
    network.interfaces = {{1, "lo", 88123456, 88123456, 1024.0, 1024.0},
                          {2, "wlp2s0", 9876543210, 1234567890, 183452.5, 20417.25},
                          {3, "enp0s31f6", 0, 0, 0.0, 0.0}};
    const char* processes[] = {"firefox-esr", "Socket Process", "thunderbird", "syncthing", "apt-get",
                               "ssh",         "signal-desktop", "pipewire-pulse"};
    // Row i has pid 1200 + 37i, so the last is 1459. Its bytes in are (i + 1) million and its
    // bytes out 250000 × (i + 2). Its inbound rate falls by 1500.5 per row and its outbound rate
    // rises by 320.75.
    for (int i = 0; i < 8; ++i)
        network.processes.push_back({1200 + i * 37, processes[i], 1000000ull * (i + 1), 250000ull * (i + 2),
                                     1500.5 * (8 - i), 320.75 * (i + 1), NetworkAttributionSource::nettop});
    network.attributionSource = NetworkAttributionSource::nettop;
    // One second before the state's own timestamp.
    network.timestamp = at("2026-12-14T18:20:30Z");
    state.network = network;
    state.timestamp = at("2026-12-14T18:20:31Z");
    return state;
}

// Every optional present, one row in every list with its optionals present,
// dates with fractions of a second, texts needing escapes and repair.
inline PowerSessionSummary everyMemberSummary() {
    // The offsets 0.375 and 0.625 are exact in binary, 3/8 and 5/8. End minus start is 1800.25 s,
    // which matches durationSeconds.
    const Date start = addSeconds(at("2026-12-14T18:00:00Z"), 0.375);
    const Date end = addSeconds(at("2026-12-14T18:30:00Z"), 0.625);
    PowerSessionSummary s = PowerSessionSummary::empty();
    s.durationSeconds = 1800.25;
    s.sampleCount = 901;
    s.wattSampleCount = 899;
    s.averageWatts = 14.3125;
    s.averageWattsNote = "Mixed \"sources\"\n";
    // Sums to 0.30000000000000004, not 0.3, so an encoder needs a round-trip form; the segment row
    // below holds a plain 0.3.
    s.minWatts = 0.1 + 0.2;
    s.maxWatts = 41.0;
    s.totalWattHours = 7.15625;
    // \xC3 begins a two-byte UTF-8 sequence but is followed by a space, so this text is not valid
    // UTF-8.
    s.totalWattHoursNote = "gap \xC3 repaired";
    s.batteryPercentStart = 88;
    s.batteryPercentEnd = 61;
    // End minus start: 61 - 88 = -27.
    s.batteryPercentDelta = -27;
    s.maxThermalPressure = 2;
    s.maxTemperature = 91.5;
    s.maxFanRPM = 5779;
    s.powerSegments = {{0, "batteryDischarge", "Battery", false, start, end, 1800.25, 901, 899, 14.3125, 0.3, 41.0,
                        7.15625, 88, 61, -27}};
    s.topContributors = {{"firefox-esr", "/proc", 1234.5, "estimated", true}};
    // The byte count is the largest std::uint64_t, 2^64 - 1. The name ends with the first two
    // bytes of a three-byte sequence.
    s.topNetworkApps = {{"Café \xE2\x82", "nettop", 18'446'744'073'709'551'615u, 7, 1e-7, 2.5e21, 900}};
    // Above the largest signed 64-bit value, so it fits only as unsigned.
    s.totalBytesIn = 9'300'000'000'000'000'000u;
    s.totalBytesOut = 1;
    s.peakBytesInPerSec = 183452.5;
    s.peakBytesOutPerSec = 0.0;
    s.samplingConfidence = {1800.625, 1790.5, 901, 2.0, 1, 61.5, 1, {"long-gaps"},
                            {{0, start, end, 1200.5, 600, 2.0, 88, 70, -18, 13.25, 4.5, "dense"}}};
    s.batteryInsights = PowerSessionBatteryCycleInsights{
        3, 30, -27, 58, 91, {{0, start, end, 1800.25, 901, 88, 61, -27, 14.3125, 7.15625, 48.5, "strong"}},
        48.5, 52.25, 57.0, 92, "low", "Note \t tab"};
    s.chargeBehavior.chargeRuns = {{0, start, end, 60.5, 31, 58, 61, 45.75, "observed"}};
    s.chargeBehavior.taperMilestones = {{80, end, 30.25}};
    s.processFamilies = {{"browser", 812.25, 450, "estimated", "Browsers"}};
    s.measurementOverhead = {true, 3.5, 1200.75, 3.5 / 1200.75, {"pylonix", "pylonix-helper"}, "Own cost"};
    // Reuses the totals and app rows set above, so both places agree.
    s.networkSummary = {s.totalBytesIn, s.totalBytesOut, s.topNetworkApps, "Observed"};
    s.thermalSummary = {91.5, 70.25, 88.0, 5779, 2, {{"fair", 400}, {"serious", 12}}, true, "thermally-constrained",
                        "Hot"};
    s.telemetryConsistencyChecks = {{"battery-flat", "warning", "Flat \u00e9", 12}};
    s.unreadableSampleCount = 2;
    return s;
}

// `summary` with the members the analysis fills taken from `from`: the live
// summary runs no analysis and shares the rest with the stored one.
inline PowerSessionSummary withAnalysisOf(PowerSessionSummary summary, const PowerSessionSummary& from) {
    // Copies these seven members only. networkSummary and every count, total and list keep
    // summary's own values, and the caller's object is untouched because summary is taken by
    // value.
    summary.samplingConfidence = from.samplingConfidence;
    summary.batteryInsights = from.batteryInsights;
    summary.chargeBehavior = from.chargeBehavior;
    summary.processFamilies = from.processFamilies;
    summary.measurementOverhead = from.measurementOverhead;
    summary.thermalSummary = from.thermalSummary;
    summary.telemetryConsistencyChecks = from.telemetryConsistencyChecks;
    return summary;
}

}  // namespace pylonix::fixtures
