/*
 * Builds the dropdown's compact row models from one snapshot at a time. It covers the network
 * rates and busiest process, data totals, the battery, thermal and power stat cells, the fan cell
 * and up to three temperature highlights. Each function maps model values to text and tones
 * through the shared byte, duration and temperature formatters, and keeps nothing between calls.
 * The battery cell picks its icon, label and tone through separate ordered cascades, where the
 * first matching case wins.
 */
#include "UI/ViewModels/DropdownStats.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "UI/ViewModels/DropdownGraph.h"
#include "UI/ViewModels/DropdownHero.h"
#include "UI/ViewModels/DurationText.h"
#include "Utilities/ByteFormatting.h"

namespace pylonix::Dropdown {

// A rate of zero or less keeps both the arrow and the text secondary; only a positive rate lights
// the arrow (green in, blue out) and makes the text primary.
NetworkRowModel networkRow(const NetworkSnapshot& network) {
    const double in = network.totalBytesInPerSec();
    const double out = network.totalBytesOutPerSec();
    NetworkRowModel row;
    row.inArrowTone = in > 0 ? Tone::green : Tone::secondary;
    row.inText = byteRateText(in);
    row.inTone = in > 0 ? Tone::primary : Tone::secondary;
    row.outArrowTone = out > 0 ? Tone::blue : Tone::secondary;
    row.outText = byteRateText(out);
    row.outTone = out > 0 ? Tone::primary : Tone::secondary;
    const auto top = network.topProcesses();
    // Only the first entry of topProcesses() is checked: if it moves no bytes (0 in, 0 out),
    // topProcess stays empty even when later entries do.
    if (!top.empty() && top.front().bytesInPerSec + top.front().bytesOutPerSec > 0) row.topProcess = top.front().name;
    return row;
}

DataUsedModel dataUsedRow(std::uint64_t totalBytesIn, std::uint64_t totalBytesOut) {
    return {formatBytes(totalBytesIn, ByteFormatStyle::binary), formatBytes(totalBytesOut, ByteFormatStyle::binary)};
}

// With no estimate the text is just "Battery"; otherwise 65 minutes until full gives "1h 5m to
// full", and any other kind reads "left".
std::string timeRemaining(const BatteryInfo& battery) {
    if (!battery.timeRemaining) return "Battery";
    const bool untilFull = battery.timeRemainingKind == BatteryTimeRemainingKind::untilFull;
    return formatTimeLeftMinutes(*battery.timeRemaining) + (untilFull ? " to full" : " left");
}

StatCellModel batteryCell(const BatteryInfo& battery) {
    const int percent = battery.chargePercent;
    // The wattage must be below -1 W, so a reading of -0.5 W on AC does not count as draining
    // while -3 W does.
    const bool drainingOnAC = battery.acConnected && battery.wattage < -1.0;
    StatCellModel cell;
    cell.value = std::to_string(percent) + "%";

    // Draining on AC before full shows the low icon even at a high charge; otherwise 80% on
    // battery gives "battery.75", 40% "battery.50", and exactly 25% "battery.25" because each test
    // is strictly above.
    if (drainingOnAC && !battery.isFullyCharged) cell.icon = "battery.25";
    else if (battery.isCharging) cell.icon = "battery.100.bolt";
    else if (battery.isFullyCharged) cell.icon = "battery.100";
    else if (percent > 50) cell.icon = "battery.75";
    else if (percent > 25) cell.icon = "battery.50";
    else cell.icon = "battery.25";

    // "Full" wins even when a time estimate exists, and an estimate wins over the AC and charging
    // words.
    if (battery.isFullyCharged) cell.label = "Full";
    else if (battery.timeRemaining) cell.label = timeRemaining(battery);
    else if (drainingOnAC) cell.label = "Plugged in, draining";
    else if (battery.isCharging) cell.label = "Charging";
    else if (battery.acConnected) cell.label = "On AC";
    else cell.label = "Battery";

    // A full battery is not tested here: at 100% and not charging it falls through to primary; 20%
    // or less is red, 21 to 50 yellow.
    if (drainingOnAC && !battery.isFullyCharged) cell.valueTone = Tone::orange;
    else if (battery.isCharging) cell.valueTone = Tone::green;
    else if (percent <= 20) cell.valueTone = Tone::red;
    else if (percent <= 50) cell.valueTone = Tone::yellow;
    else cell.valueTone = Tone::primary;
    return cell;
}

// The value is the representative temperature when one exists, else the state text itself; the
// tooltip always carries the state text.
StatCellModel thermalCell(const SystemPowerState& state, bool useFahrenheit) {
    const RepresentativeThermalInfo info = representativeThermalInfo(state);
    return {"thermometer.medium", info.temperature ? formatTemp(*info.temperature, useFahrenheit) : info.stateText,
            info.label, info.stateTone, "Thermal state: " + info.stateText};
}

// With a reading, the value is the watts to one decimal plus "W" under the reading's own label;
// labelIsNotice is true only when a no-reading notice was found.
StatCellModel powerCell(const SystemPowerState& state) {
    const auto reading = state.primaryPowerReading();
    if (!reading) {
        // Why there is none is said in the cell, in the Energy tab's words; a reading still to
        // come (or one the adapter explains) keeps the plain label.
        const auto notice = noPowerReadingNotice(state);
        return {"bolt.slash", "No Data", notice.value_or("Power"), Tone::secondary, noPowerReadingStatus(state),
                notice.has_value()};
    }
    // Charging colours only for charge input, as the hero: "on AC" alone would
    // paint a small supplement draw red and a large one green.
    return {"bolt.fill", finiteFigure("%.1f", reading->watts) + "W", reading->label,
            colorForWatts(reading->watts, reading->kind == PowerReadingKind::batteryChargeInput),
            "Current total power"};
}

// The range is taken in double, so max minus min cannot overflow the integer fields. NaN or zero
// range fails the test and gives secondary. For example, min 1000, max 5000 and current 4400 gives
// 0.85 (red), while 3000 gives exactly 0.5 (green, since yellow needs strictly above 0.5).
Tone fanTone(const FanInfo& fan) {
    const double range = static_cast<double>(fan.maxRPM) - fan.minRPM;
    if (!(range > 0)) return Tone::secondary;
    const double fraction = (static_cast<double>(fan.currentRPM) - fan.minRPM) / std::max(range, 1.0);
    return fraction > 0.8 ? Tone::red : fraction > 0.5 ? Tone::yellow : Tone::green;
}

namespace {

// Whether `name` has `word` (lower case) as a word of its own, in any case.
bool hasWord(std::string_view name, std::string_view word) {
    // The cast to unsigned char keeps isalpha defined for bytes above 127.
    const auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    // Letter runs are the words, so digits and punctuation split them: "fan_left" and "Fan2Left"
    // match "left", but "leftover" does not.
    for (std::size_t start = 0; start < name.size();) {
        while (start < name.size() && !isLetter(name[start])) ++start;
        std::size_t end = start;
        while (end < name.size() && isLetter(name[end])) ++end;
        // Lengths are compared first; only the name's characters are lower-cased, so `word` must
        // already be lower case.
        if (end - start == word.size() &&
            std::equal(word.begin(), word.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                       [](char w, char c) { return w == std::tolower(static_cast<unsigned char>(c)); }))
            return true;
        // When no letter remains, end equals the size and the loop ends.
        start = end;
    }
    return false;
}

// A laptop's two fans may be its left and right one, but only the machine's own names say so
// (a desktop board's fans are not): else the fan's own name.
std::string fanPrefix(const FanInfo& fan) {
    // "left" is checked first, so a name holding both words gets "L".
    if (hasWord(fan.name, "left")) return "L";
    if (hasWord(fan.name, "right")) return "R";
    return fan.name;
}

}  // namespace

// No fans gives one secondary "No Data" line labelled "Fan Telemetry".
FanCellModel fanCell(const std::vector<FanInfo>& fans) {
    if (fans.empty()) return {{{"No Data", Tone::secondary}}, "Fan Telemetry"};
    std::vector<FanInfo> sorted = fans;
    // The stable sort keeps fans with equal ids in their input order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const FanInfo& a, const FanInfo& b) { return a.id < b.id; });
    FanCellModel cell;
    cell.label = "Fan RPM";
    for (const auto& fan : sorted) {
        std::string text = std::to_string(fan.currentRPM);
        // A prefix is added only with two or more fans: a lone fan shows "2317", while fans "Left
        // Fan" and "Right Fan" show "L: 2317" and "R: 2400".
        if (sorted.size() >= 2) text = fanPrefix(fan) + ": " + text;
        cell.lines.push_back({std::move(text), fanTone(fan)});
    }
    return cell;
}

std::vector<SensorItem> sensorStrip(const std::vector<TemperatureDisplayReading>& highlights, bool useFahrenheit) {
    std::vector<SensorItem> items;
    // Only the first three highlights are used, in the order given, each toned by
    // heroTemperatureTone.
    for (std::size_t i = 0; i < highlights.size() && i < 3; ++i) {
        const auto& reading = highlights[i];
        items.push_back({reading.id, formatTemp(reading.temperature, useFahrenheit),
                         heroTemperatureTone(reading.temperature), reading.label});
    }
    return items;
}

}  // namespace pylonix::Dropdown
