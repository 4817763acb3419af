/*
 * Draws the Battery box for the status and monitor output and the Battery Detail box, and formats
 * the time-remaining text both use. drawBattery writes rows on a Canvas, colours only the charge
 * percentage, fills a 12-cell bar and closes the rows into a box. formatBatteryDetail builds plain
 * strings and hands them to box, so it is never coloured. appendBatteryTime and appendBatteryPower
 * pick their wording by testing the battery's flags in a fixed order.
 */
#include "CLI/Formatters/TableFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "CLI/Formatters/TableSections.h"

namespace pylonix {

namespace TableDrawing {

namespace {

// A known time, in minutes, prints as hours:minutes, so 135 gives "2:15" and 65 gives "1:05"; a
// suffix is added only for the two kinds named. With no time, the first matching flag wins: full,
// then draining, then charging, then on AC.
void appendBatteryTime(std::string& out, const BatteryInfo& b) {
    if (b.timeRemaining) {
        const int minutes = *b.timeRemaining;
        appendInteger(out, minutes / 60);
        out.push_back(':');
        if (minutes % 60 >= 0 && minutes % 60 < 10) out.push_back('0');  // as "%02d"
        appendInteger(out, minutes % 60);
        if (b.timeRemainingKind == BatteryTimeRemainingKind::untilEmpty) out.append(" left");
        if (b.timeRemainingKind == BatteryTimeRemainingKind::untilFull) out.append(" to full");
        return;
    }
    if (b.isFullyCharged) out.append("Full");
    else if (b.isPluggedInAndDraining()) out.append("Plugged in, draining");
    else if (b.isCharging) out.append("Calculating to full...");
    else if (b.acConnected) out.append("On AC");
    else out.append("Calculating...");
}

// The order of tests decides the text. Full on AC shows 0.0W whatever the wattage reads. Charging
// prints the absolute value after '+', so -12.34 while charging shows "+12.3W (charging)".
void appendBatteryPower(std::string& out, const BatteryInfo& b) {
    if (b.acConnected && b.isFullyCharged) {
        out.append("0.0W (full, on AC)");
    } else if (b.isPluggedInAndDraining()) {
        appendFixed(out, b.wattage, 1);
        out.append("W (PLUGGED IN, DRAINING)");
    } else if (b.isCharging) {
        out.push_back('+');
        appendFixed(out, std::fabs(b.wattage), 1);
        out.append("W (charging)");
    } else {
        appendFixed(out, b.wattage, 1);
        out.append("W (discharging)");
    }
}

std::string yesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

void drawBattery(Canvas& canvas, const BatteryInfo& b) {
    // Thresholds are inclusive: 20% is red and 50% is yellow.
    const ANSIColor chargeColor = b.chargePercent <= 20   ? ANSIColor::red
                                  : b.chargePercent <= 50 ? ANSIColor::yellow
                                                          : ANSIColor::green;
    // Whole cells of 12, rounded down, so 50% fills 6 and 99% fills 11. The clamp keeps a percent
    // below 0 or above 100 from asking for more than 12 cells or a negative count, which keeps the
    // empty part (12 - filled) valid.
    const auto filled = static_cast<std::size_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(b.chargePercent) * 12 / 100, 0, 12));
    auto& charge = canvas.row().append(" Charge:     ");
    canvas.beginColor(chargeColor);
    appendInteger(charge, b.chargePercent);
    charge.push_back('%');
    canvas.endColor();
    charge.append("  ");
    TerminalText::appendRepeated(charge, kFilled, filled);
    TerminalText::appendRepeated(charge, kEmpty, 12 - filled);
    charge.append("  ");
    appendBatteryTime(charge, b);

    auto& health = canvas.row().append(" Health:     ");
    appendInteger(health, b.healthPercent);
    health.append("%  ");
    // "Unknown" stands for a condition the kernel does not report; an empty text keeps its gap.
    if (b.knownHealth() || b.health.empty()) {
        canvas.appendName(b.health);
        health.append("  ");
    }
    health.push_back('(');
    appendInteger(health, b.cycleCount);
    health.append(" cycles)");

    appendBatteryPower(canvas.row().append(" Power:      "), b);
    // The Temp row is left out when no temperature is known; the detail box shows N/A instead.
    if (const auto celsius = b.knownTemperature()) {
        auto& temperature = canvas.row().append(" Temp:       ");
        appendFixed(temperature, *celsius, 1);
        temperature.append("°C");
    }
    canvas.box("Battery");
}

}  // namespace TableDrawing

using namespace TableDrawing;

std::string TableFormatter::formatBatteryTime(const BatteryInfo& b) {
    std::string text;
    appendBatteryTime(text, b);
    return text;
}

std::string TableFormatter::formatBatterySectionForTesting(const BatteryInfo& b) const {
    return drawn(useColor_, [&](Canvas& canvas) { drawBattery(canvas, b); });
}

// Health text and serial go through TerminalText::sanitized before they are shown; the numbers use
// printf-style formats with fixed places.
std::string TableFormatter::formatBatteryDetail(const BatteryInfo& b) const {
    return box("Battery Detail",
               {
                   format(" Charge:           %d%%", b.chargePercent),
                   format(" Current Capacity: %d mAh", b.currentCapacity),
                   format(" Max Capacity:     %d mAh", b.maxCapacity),
                   format(" Design Capacity:  %d mAh", b.designCapacity),
                   format(" Health:           %d%%", b.healthPercent) +
                       (b.knownHealth() ? " (" + TerminalText::sanitized(*b.knownHealth()) + ")" : std::string()),
                   format(" Cycle Count:      %d", b.cycleCount),
                   format(" Voltage:          %.3f V", b.voltage),
                   format(" Amperage:         %.3f A", b.amperage),
                   format(" Wattage:          %.2f W", b.wattage),
                   " Temperature:      " +
                       (b.knownTemperature() ? format("%.1f°C", *b.knownTemperature()) : std::string("N/A")),
                   " Charging:         " + yesNo(b.isCharging),
                   " Fully Charged:    " + yesNo(b.isFullyCharged),
                   " AC Connected:     " + yesNo(b.acConnected),
                   " Adapter Watts:    " + (b.adapterWatts ? format("%d W", *b.adapterWatts) : std::string("N/A")),
                   " Time Remaining:   " + formatBatteryTime(b),
                   " Serial:           " + (b.serialNumber ? TerminalText::sanitized(*b.serialNumber) : "Unknown"),
               });
}

}  // namespace pylonix
