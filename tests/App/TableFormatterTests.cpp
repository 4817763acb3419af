/*
 * Checks how readings are drawn as text: rounded boxes sized to their widest row, fixed-width
 * bars, the battery, power, thermal, fan, sensor and network sections, the status view, the
 * thirty-line monitor frame, and the cleaning of names from outside. Widths are measured in
 * visible cells, with local helpers that split lines and count cells so a misplaced border shows
 * up. Whole frames are compared byte for byte with pinned files, including frames drawn into the
 * previous frame's text, which must equal a frame drawn afresh.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/PylonixProcess.h"
#include "CLI/Formatters/TableFormatter.h"
#include "CLI/Formatters/TerminalText.h"

namespace pylonix {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::countOf;

// Splits on line feeds and keeps the text after the last one, so text ending in a line feed yields
// a final empty line and text without one yields a single line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Visible length as TerminalText measures it, so colour escapes add nothing.
std::size_t characters(const std::string& text) { return TerminalText::visibleLength(text); }

// A battery with fixed health percent, cycle count and condition; only the charge varies between
// callers.
BatteryInfo battery(int percent) {
    BatteryInfo b;
    b.chargePercent = percent;
    b.healthPercent = 96;
    b.cycleCount = 120;
    b.health = "Good";
    return b;
}

// Every line of a box has one visible width: the inside is one cell wider than the widest row,
// with a floor of 39 cells, so two short rows give 41 with the borders, shown by the top line's
// "╭─ Power " plus 31 dashes plus the corner, and a 50-character row gives 53.
TEST(TableFormatter, BoxWidthFollowsTheWidestVisibleRow) {
    const auto small = linesOf(TableFormatter::box("Power", {" a", " b"}));
    ASSERT_EQ(small.size(), 4u);
    for (const auto& line : small) EXPECT_EQ(characters(line), 41u) << line;
    EXPECT_EQ(small.front(), "╭─ Power " + TerminalText::repeatedForTesting("─", 31) + "╮");
    EXPECT_EQ(small.back(), "╰" + TerminalText::repeatedForTesting("─", 39) + "╯");

    const auto wide = linesOf(TableFormatter::box("T", {std::string(50, 'x'), "\x1b[31mred\x1b[0m"}));
    for (const auto& line : wide) EXPECT_EQ(characters(line), 53u) << line;
    // The colour escapes take no cells, so the three visible letters get 48 spaces of padding to
    // reach the 51-cell inside.
    EXPECT_EQ(wide[2], "│\x1b[31mred\x1b[0m" + std::string(48, ' ') + "│");

    // Multi-byte characters count once.
    const auto accented = linesOf(TableFormatter::box("T", {std::string(45, 'x'), "ééé"}));
    EXPECT_EQ(characters(accented[1]), characters(accented[2]));
    EXPECT_EQ(accented[2], "│ééé" + std::string(43, ' ') + "│");
}

// A bar fills value / max of its width, held between empty and full: 5 of 10 fills 10 of 20 cells
// and 30 of 10 fills all 20. A negative or NaN value, or a max that is zero, negative, infinite or
// NaN, fills none, while an infinite value fills all; the bar is 20 cells in every case.
TEST(TableFormatter, BarsNeverLeaveTheirCells) {
    struct Case {
        double value, max;
        std::size_t filled;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& c : std::vector<Case>{{5, 10, 10}, {0, 0, 0}, {3, -1, 0}, {30, 10, 20}, {-5, 10, 0},
                                           {nan, 10, 0}, {inf, 10, 20}, {5, inf, 0}, {5, nan, 0}}) {
        const auto bar = TableFormatter::horizontalBarForTesting(c.value, c.max, 20);
        EXPECT_EQ(countOf(bar, "█"), c.filled) << c.value << "/" << c.max;
        EXPECT_EQ(characters(bar), 20u);
    }
}

// The 12-cell charge bar fills percent × 12 / 100 cells rounded down: 8% gives 0, 21% gives 2
// (2.52) and 51% gives 6 (6.12). The percent is red up to 20, yellow from 21 to 50 and green
// above. Without colour no escape byte appears, and a battery with no time estimate shows
// "Calculating...".
TEST(TableFormatter, BatteryChargeBarAndColour) {
    struct Case {
        int percent;
        std::size_t filled;
        std::string colour;
    };
    const TableFormatter coloured(true);
    for (const auto& c : std::vector<Case>{{100, 12, "\x1b[32m"}, {8, 0, "\x1b[31m"}, {20, 2, "\x1b[31m"},
                                           {21, 2, "\x1b[33m"}, {50, 6, "\x1b[33m"}, {51, 6, "\x1b[32m"}}) {
        const auto text = coloured.formatBatterySectionForTesting(battery(c.percent));
        EXPECT_EQ(countOf(text, "█"), c.filled) << c.percent;
        EXPECT_THAT(text, HasSubstr(" Charge:     " + c.colour + std::to_string(c.percent) + "%\x1b[0m  "));
    }
    const auto plain = TableFormatter(false).formatBatterySectionForTesting(battery(51));
    EXPECT_THAT(plain, HasSubstr(" Charge:     51%  ██████░░░░░░  Calculating..."));
    EXPECT_THAT(plain, HasSubstr(" Health:     96%  Good  (120 cycles)"));
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
}

// Each case sets the AC, full and charging flags with the wattage and time fields, then checks the
// time text and the power text. On AC a 3.4 W draw reads as plugged in but draining while 0.5 W
// reads as discharging and "On AC"; a full battery shows 0.2 W as 0.0W; charging adds a plus sign
// and 25.25 prints as 25.2. Minutes show as hours:minutes, 125 giving 2:05, with "left" or "to
// full" by kind and nothing added when the kind is unset.
TEST(TableFormatter, BatteryPowerAndTimeTexts) {
    struct Case {
        bool ac, full, charging;
        double watts;
        std::optional<int> minutes;
        std::optional<BatteryTimeRemainingKind> kind;
        std::string power, time;
    };
    using K = BatteryTimeRemainingKind;
    const std::vector<Case> cases{
        {true, false, false, -3.4, {}, {}, "-3.4W (PLUGGED IN, DRAINING)", "Plugged in, draining"},
        {true, false, false, -0.5, {}, {}, "-0.5W (discharging)", "On AC"},
        {true, true, false, 0.2, {}, {}, "0.0W (full, on AC)", "Full"},
        {true, false, true, 25.25, {}, {}, "+25.2W (charging)", "Calculating to full..."},
        {false, false, false, -12, 125, K::untilEmpty, "-12.0W (discharging)", "2:05 left"},
        {true, false, true, 30, 0, K::untilFull, "+30.0W (charging)", "0:00 to full"},
        {false, false, false, -8, 59, {}, "-8.0W (discharging)", "0:59"},
    };
    for (const auto& c : cases) {
        BatteryInfo b = battery(60);
        b.acConnected = c.ac;
        b.isFullyCharged = c.full;
        b.isCharging = c.charging;
        b.wattage = c.watts;
        b.timeRemaining = c.minutes;
        b.timeRemainingKind = c.kind;
        EXPECT_EQ(TableFormatter::formatBatteryTime(b), c.time);
        EXPECT_THAT(TableFormatter(false).formatBatterySectionForTesting(b), HasSubstr(" Power:      " + c.power + " "));
    }
}

// With no readings all four bars are empty, 4 × 20 light cells, and there is no Other row. With
// readings, the largest component fills its whole bar and the others scale to it (GPU 1.5 of 5
// gives 6 cells); Other is the battery draw less the measured system power, 12 − 7.5 = 4.5 W, and
// the total is the 12 W draw.
TEST(TableFormatter, PowerSectionScalesBarsAndAddsUnexplainedDraw) {
    const TableFormatter f(false);
    const auto idle = f.formatPowerSectionForTesting(PowerMetrics{}, std::nullopt);
    EXPECT_EQ(countOf(idle, "█"), 0u);
    EXPECT_EQ(countOf(idle, "░"), 80u);
    EXPECT_THAT(idle, HasSubstr(" Total:  " + std::string(32, ' ') + "0.0W"));
    EXPECT_THAT(idle, Not(HasSubstr("Other")));

    SystemPowerState state;
    state.battery = battery(70);
    state.battery->wattage = -12;
    state.power = PowerMetrics{};
    state.power->cpuPower = 5;
    state.power->gpuPower = 1.5;
    state.power->ramPower = 1;
    state.power->systemPower = 7.5;
    auto text = f.formatStatus(state);
    EXPECT_THAT(text, HasSubstr(" CPU:    ████████████████████    5.0W"));  // the largest sets the scale
    EXPECT_THAT(text, HasSubstr(" GPU:    ██████░░░░░░░░░░░░░░    1.5W"));
    EXPECT_THAT(text, HasSubstr(" Other:  "));
    EXPECT_THAT(text, HasSubstr("    4.5W"));
    EXPECT_THAT(text, HasSubstr(std::string(31, ' ') + "12.0W"));

    // When system power, 15 W, exceeds the 12 W battery draw, Other shows 0.0W rather than a
    // negative figure, and the total becomes 15.0W.
    state.power->systemPower = 15;
    text = f.formatStatus(state);
    EXPECT_THAT(text, HasSubstr("    0.0W"));
    EXPECT_THAT(text, HasSubstr(std::string(31, ' ') + "15.0W"));

    state.battery->acConnected = true;  // on AC the rest is not attributable
    EXPECT_THAT(f.formatStatus(state), Not(HasSubstr("Other")));

    state.battery->acConnected = false;
    // A NaN system power gives no unexplained draw: phantomPower returns 0.
    state.power->systemPower = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(TableFormatter::phantomPower(state), 0.0);
}

// Pressure 2 reads "Heavy (2/4)", a level past the scale reads "Unknown" with its raw number kept,
// serious state is red, and low power mode shows as a yellow "On" or an uncoloured "Off".
TEST(TableFormatter, ThermalNames) {
    const TableFormatter f(true);
    ThermalInfo t{ThermalState::serious, 2, true};
    const auto text = f.formatThermalSectionForTesting(t);
    EXPECT_THAT(text, HasSubstr(" State:      \x1b[31mSerious\x1b[0m"));
    EXPECT_THAT(text, HasSubstr(" Pressure:   Heavy (2/4)"));
    EXPECT_THAT(text, HasSubstr(" Low Power:  \x1b[33mOn\x1b[0m"));
    t.pressure = 9;
    t.isLowPowerMode = false;
    EXPECT_THAT(f.formatThermalSectionForTesting(t), HasSubstr(" Pressure:   Unknown (9/4)"));
    EXPECT_THAT(f.formatThermalSectionForTesting(t), HasSubstr(" Low Power:  Off "));
}

// The 10-cell fan bar fills (current − min) / (max − min) of its cells, rounded down and held at
// full: in 1000–5000, 1200 gives 0, 3500 gives 6 (6.25), 4600 gives 9 and 9000 gives 10. Here the
// speed is green at 0 cells, yellow at 6 and red at 9 and 10.
TEST(TableFormatter, FanRows) {
    struct Case {
        int current, min, max;
        std::size_t cells;
        std::string colour;
    };
    const TableFormatter f(true);
    for (const auto& c : std::vector<Case>{{1200, 1000, 5000, 0, "\x1b[32m"},
                                           {4600, 1000, 5000, 9, "\x1b[31m"},
                                           {3500, 1000, 5000, 6, "\x1b[33m"},
                                           {9000, 1000, 5000, 10, "\x1b[31m"}}) {
        const auto text = f.formatFanSectionForTesting({FanInfo{0, "Left", c.current, c.min, c.max}});
        EXPECT_THAT(text, HasSubstr(" Left:  " + c.colour + std::to_string(c.current) + "\x1b[0m RPM  " +
                                        TerminalText::repeatedForTesting("█", c.cells) +
                                        TerminalText::repeatedForTesting("░", 10 - c.cells) + "  [" + std::to_string(c.min) +
                                        "–" + std::to_string(c.max) + "]"));
    }
}

// Fans named apart ("Fan", "Fan#2") or in a wide script show their speeds in one column, with a
// range or without.
TEST(TableFormatter, FanSpeedsStartInOneColumnWhateverTheNames) {
    // The name column is as wide as the longest name with its colon, counted in cells, so "Fan:"
    // is padded to the 6 cells of "Fan#2:" before a two-space gap, and "风扇:" counts as 5 cells.
    // Left side at 2100 in 1200–6000 fills one cell (1.875).
    struct Case {
        const char* what;
        std::vector<FanInfo> fans;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"a repeated label numbered",
         {{0, "Fan", 950, 0, 0}, {1, "Fan#2", 0, 0, 0}},
         {" Fan:    950 RPM", " Fan#2:  0 RPM"}},
        {"the longer name first, with ranges",
         {{0, "Left side", 2100, 1200, 6000}, {1, "Right", 1200, 1200, 6000}},
         {" Left side:  2100 RPM  " + TerminalText::repeatedForTesting("█", 1) + TerminalText::repeatedForTesting("░", 9) + "  [1200–6000]",
          " Right:      1200 RPM  " + TerminalText::repeatedForTesting("░", 10) + "  [1200–6000]"}},
        {"a name in a wide script counted by its cells",
         {{0, "风扇", 1000, 0, 0}, {1, "Fan", 900, 0, 0}},
         {" 风扇:  1000 RPM", " Fan:   900 RPM"}},
        {"names of one length, as before", {{0, "Left", 900, 0, 0}, {1, "Rear", 800, 0, 0}}, {" Left:  900 RPM", " Rear:  800 RPM"}},
    };
    for (const auto& c : cases) {
        const auto lines = linesOf(TableFormatter(false).formatFanSectionForTesting(c.fans));
        // The section has a top and a bottom border around the fan rows; each row is checked up to
        // the space that follows it.
        ASSERT_EQ(lines.size(), c.rows.size() + 2) << c.what;
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_THAT(lines[i + 1], ::testing::StartsWith("│" + c.rows[i] + " ")) << c.what;
    }
}

TEST(TableFormatter, ReadingsTheMachineLacksAreLeftOut) {
    const TableFormatter f(false);
    // Fans without a known range: the speed alone, no bar and no "[0–0]".
    for (const auto& [min, max] : std::vector<std::pair<int, int>>{{0, 0}, {2000, 2000}}) {
        // A range whose two ends are equal, zero or not, is treated as unknown.
        const auto text = f.formatFanSectionForTesting({FanInfo{0, "Left", 900, min, max}});
        EXPECT_THAT(text, HasSubstr(" Left:  900 RPM "));
        EXPECT_THAT(text, Not(HasSubstr("[")));
        EXPECT_THAT(text, Not(HasSubstr("░")));
    }

    // A battery without a temperature sensor or a reported condition; RAPL without ANE or DRAM counters.
    SystemPowerState state;
    // A condition of "Unknown" is dropped from the health row, leaving "84%  (120 cycles)".
    state.battery = battery(62);
    state.battery->health = "Unknown";
    state.battery->healthPercent = 84;
    state.power = PowerMetrics{4.25, 1.15, 0, 0, 5.4, 0, std::nullopt, false, {true, true, false, false}};
    // With those two counters missing, only the CPU and GPU rows are drawn.
    const auto status = f.formatStatus(state);
    EXPECT_THAT(status, Not(HasSubstr("Temp:")));
    EXPECT_THAT(status, Not(HasSubstr("Unknown")));
    EXPECT_THAT(status, HasSubstr(" Health:     84%  (120 cycles)"));
    EXPECT_THAT(status, HasSubstr(" CPU:    "));
    EXPECT_THAT(status, HasSubstr(" GPU:    "));
    EXPECT_THAT(status, Not(HasSubstr("ANE")));
    EXPECT_THAT(status, Not(HasSubstr("DRAM")));

    // The detail view shows the missing temperature as N/A and drops "(Unknown)" after the health
    // percent.
    const auto detail = f.formatBatteryDetail(*state.battery);
    EXPECT_THAT(detail, HasSubstr(" Temperature:      N/A"));
    EXPECT_THAT(detail, HasSubstr(" Health:           84% "));
    EXPECT_THAT(detail, Not(HasSubstr("(Unknown)")));
}

// Only 12 sensors are listed and the remaining 3 are counted in a final line, making 15 lines with
// the borders. Names are cut or padded to a 22-cell column, and temperatures print right-aligned
// to one decimal (95.04 gives 95.0) in red or yellow by value.
TEST(TableFormatter, SensorRowsAreCappedAndAligned) {
    std::vector<TemperatureSensor> sensors;
    for (int i = 0; i < 15; ++i) sensors.push_back({"k", "Sensor " + std::to_string(i), 40.0 + i});
    sensors[0] = {"k", "A very long sensor name that goes on", 95.04};
    sensors[1] = {"k", "Température boîtier", 75};
    const auto text = TableFormatter(true).formatSensorSectionForTesting(sensors);
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 2u + 13u);
    // "A very long sensor nam" is the 22-cell cut of the long name.
    EXPECT_EQ(lines[1], "│ A very long sensor nam \x1b[31m 95.0\x1b[0m°C" + std::string(8, ' ') + "│");
    EXPECT_EQ(lines[2], "│ Température boîtier    \x1b[33m 75.0\x1b[0m°C" + std::string(8, ' ') + "│");
    EXPECT_EQ(lines[13], "│ ... and 3 more sensors" + std::string(16, ' ') + "│");
}

// Cells on a terminal of the texts these tests draw: colour escapes take none, CJK ideographs
// (U+4E00...U+9FFF) two, the combining acute accent none, every other character one.
std::size_t cells(std::string_view text) {
    // Counts cells as the tests expect a terminal to: an escape is skipped through its closing
    // 'm', and each character's byte length is read from its UTF-8 lead byte. Three-byte UTF-8
    // sequences compare in code point order, so a byte comparison against the range ends finds the
    // ideographs.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b') {
            i = text.find('m', i) + 1;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view c = text.substr(i, length);
        count += c == "\u0301" ? 0 : (c >= "\u4E00" && c <= "\u9FFF" && length == 3) ? 2 : 1;
        i += length;
    }
    return count;
}

// A sensor or fan named in a wide script, or with a combining accent, keeps the box's right
// border in line: rows are measured, and names cut, by the cells they take.
TEST(TableFormatter, WideAndCombiningCharactersKeepTheBoxAligned) {
    // A name mixing Latin and ideographs, one of 14 ideographs too wide for its column, one with a
    // combining accent and a plain one; every line of each drawing must take as many cells as its
    // first.
    const std::vector<TemperatureSensor> sensors{
        {"k", "CPU 温度", 40}, {"k", "显卡温度传感器显卡温度传感器", 41}, {"k", "Cafe\u0301", 42}, {"k", "ok", 43}};
    const std::vector<FanInfo> fans{{0, "风扇", 1000, 0, 2000}, {1, "Fan", 1000, 0, 2000}};
    const auto sensorText = TableFormatter(true).formatSensorSectionForTesting(sensors);
    for (const auto& text : {sensorText, TableFormatter(true).formatFanSectionForTesting(fans),
                             TableFormatter::box("T", {" 温度", " Cafe\u0301", std::string(45, 'x')})}) {
        const auto lines = linesOf(text);
        for (const auto& line : lines) EXPECT_EQ(cells(line), cells(lines.front())) << line;
    }
    // 14 ideographs take 28 cells: cut to the 22 of the name column.
    EXPECT_THAT(sensorText, HasSubstr("│ 显卡温度传感器显卡温度 \x1b[32m 41.0"));
    // The mixed name is padded to the 22-cell column by its cells, not its bytes.
    EXPECT_THAT(sensorText, HasSubstr("│ CPU 温度               \x1b[32m 40.0"));
}

TEST(TableFormatter, OutsideNamesCannotInjectTerminalSequences) {
    // The interface and process names carry escape bytes, a two-byte C1 control and a carriage
    // return; none of them reaches the section, each showing as a space so the rest of the name
    // stays readable.
    NetworkSnapshot n;
    n.interfaces = {{2, "eth\x1b]0;x\x07", 5000, 7000, 10, 20}};
    n.processes = {{42, "evil\x1b[2J\xc2\x9b" "31m\r", 1, 1, 500, 0, NetworkAttributionSource::nettop}};
    const auto text = TableFormatter(false).formatNetworkSectionForTesting(n);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
    EXPECT_THAT(text, HasSubstr(" evil [2J 31m     ↓500 B/s"));
    // A cut never splits a character, and invalid bytes are replaced.
    EXPECT_EQ(TerminalText::padded("ééééé", 3), "ééé");
    EXPECT_EQ(TerminalText::sanitized("a\xff" "b"), "a\xEF\xBF\xBD" "b");
}

// A line break or tab in a title or name would move the cursor; dropped, it would run the words
// together: every control character (C0, DEL, C1) shows as a space.
TEST(TableFormatter, ControlCharactersInOutsideTextBecomeSpaces) {
    // "\r\n" becomes two spaces, one per control character, and an escape byte alone becomes a
    // space, leaving its visible tail.
    const struct {
        std::string_view text, shown;
    } cases[] = {
        {"line1\nline2", "line1 line2"}, {"a\tb", "a b"},      {"a\r\nb", "a  b"},
        {"a\x7f" "b", "a b"},            {"a\u0085b", "a b"},   {"\x1b[31mred", " [31mred"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalText::sanitized(c.text), c.shown) << c.text;
}

TEST(TableFormatter, DirectionControlsAreRemovedFromOutsideNames) {
    // Each embedding, override and isolate goes, and so do the invisible marks (left-to-right,
    // right-to-left, Arabic letter); the neighbours of the ranges and other characters of the
    // same lengths stay.
    for (const char* control : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069",
                                "\u200E", "\u200F", "\u061C"}) {
        EXPECT_EQ(TerminalText::sanitized(std::string("gpu") + control + "exe.txt"), "gpuexe.txt") << control;
    }
    EXPECT_EQ(TerminalText::sanitized("a\u2029b\u202Fc\u2065d\u206Ae\u2026"), "a\u2029b\u202Fc\u2065d\u206Ae\u2026");
    EXPECT_EQ(TerminalText::sanitized("a\u200Db\u2010c\u061Bd\u061De\u0627"), "a\u200Db\u2010c\u061Bd\u061De\u0627");
    const std::vector<TemperatureSensor> sensors{{"k", "CPU\u202E54\u202C", 40}};
    // With the override and its closing pop removed, the sensor name reads "CPU54".
    EXPECT_THAT(TableFormatter(false).formatSensorSectionForTesting(sensors), HasSubstr("│ CPU54   "));
}

// Loopback counts in neither the totals nor the list, and an idle interface is left out, so the
// box holds the rate and total lines, the eth0 row, a divider and the five busiest processes.
// Units are 1000-based: 2,500,000 B/s gives 2.5 MB/s and 2000 bytes 2.0 KB, while 999.6 B/s rounds
// to 1000 B/s without moving up a unit. Processes run from the fastest, proc6 at 7.0 KB/s, down to
// proc2.
TEST(TableFormatter, NetworkSection) {
    NetworkSnapshot n;
    n.interfaces = {{1, "lo", 9000, 9000, 100, 100}, {2, "eth0", 1500000, 2000, 2500000, 999.6}, {3, "wlan0", 0, 0, 0, 0}};
    for (int i = 0; i < 7; ++i)
        n.processes.push_back({i + 1, "proc" + std::to_string(i), 0, 0, 1000.0 * (i + 1), 0,
                               NetworkAttributionSource::nettop});
    const auto lines = linesOf(TableFormatter(false).formatNetworkSectionForTesting(n));
    ASSERT_EQ(lines.size(), 2u + 3u + 1u + 5u);
    EXPECT_THAT(lines[1], HasSubstr(" Rate:   ↓2.5 MB/s  ↑1000 B/s"));
    EXPECT_THAT(lines[2], HasSubstr(" Total:  ↓1.5 MB  ↑2.0 KB"));
    EXPECT_THAT(lines[3], HasSubstr(" eth0     ↓2.5 MB/s   ↑1000 B/s  total ↓1.5 MB ↑2.0 KB"));
    EXPECT_THAT(lines[4], HasSubstr(" " + TerminalText::repeatedForTesting("─", 30)));
    EXPECT_THAT(lines[5], HasSubstr(" proc6            ↓7.0 KB/s   ↑0 B/s"));
    EXPECT_THAT(lines[9], HasSubstr(" proc2 "));
}

TEST(TableFormatter, MonitorFrameIsThirtyLines) {
    SystemPowerState state;
    state.timestamp = Date{std::chrono::seconds(1765731888)};
    const TableFormatter f(true);
    const auto frame = f.formatMonitor(state);  // header, blank, 5-line thermal box: 7 lines
    EXPECT_TRUE(frame.starts_with(
        "\x1b[32m  Pylonix Monitor  2025-12-14T17:04:48Z  (Ctrl+C to stop)\x1b[0m\x1b[K\n\x1b[K\n╭─ Thermal"));
    // After the seven content lines, 23 padding lines, each opening with a whole-line clear, bring
    // the frame to 30 lines.
    EXPECT_EQ(countOf(frame, "\n\x1b[2K"), 23u);
    EXPECT_EQ(linesOf(frame).size(), 30u);

    // Forty fans make the content taller than 30 lines, so no padding line is added.
    for (int i = 0; i < 40; ++i) state.fans.push_back({i, "Fan", 1000, 0, 2000});
    const auto tall = f.formatMonitor(state);
    EXPECT_EQ(countOf(tall, "\x1b[2K"), 0u);
    // Without colour the only sequences left are the clearing ones.
    const auto plain = TableFormatter(false).formatMonitor(state);
    EXPECT_EQ(countOf(plain, "\x1b["), countOf(plain, "\x1b[K") + countOf(plain, "\x1b[J"));
}

// A frame is drawn over the previous one: a line that got shorter (a narrower box) must not
// leave the old line's end on screen, nor a shorter frame the old frame's last lines.
TEST(TableFormatter, MonitorFrameClearsWhatThePreviousFrameLeft) {
    SystemPowerState shortState;
    SystemPowerState tallState;
    for (int i = 0; i < 40; ++i) tallState.fans.push_back({i, "Fan", 1000, 0, 2000});
    for (const auto* state : {&shortState, &tallState}) {
        for (const bool colour : {true, false}) {
            const auto frame = TableFormatter(colour).formatMonitor(*state);
            ASSERT_GE(linesOf(frame).size(), 30u);
            // Walks every line feed and checks the text just before it.
            for (std::size_t at = frame.find('\n'); at != std::string::npos; at = frame.find('\n', at + 1)) {
                const std::string_view before = std::string_view(frame).substr(0, at);
                // A padding line is cleared whole.
                EXPECT_TRUE(before.ends_with("\x1b[K") || before.ends_with("\x1b[2K")) << "line ending at " << at;
            }
            EXPECT_TRUE(frame.ends_with("\x1b[K\x1b[J") || frame.ends_with("\x1b[2K\x1b[J"));
        }
    }
}

TEST(TableFormatter, BatteryDetailIsNeverColoured) {
    BatteryInfo b = battery(5);
    b.voltage = 12.3456;
    b.amperage = -1.25;
    b.wattage = -15.432;
    b.temperature = 31.25;
    b.adapterWatts = 96;
    b.serialNumber = "SN\x1b[31m1";
    const auto lines = linesOf(TableFormatter(true).formatBatteryDetail(b));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_THAT(lines[0], HasSubstr("Battery Detail"));
    EXPECT_THAT(lines[5], HasSubstr(" Health:           96% (Good)"));
    EXPECT_THAT(lines[7], HasSubstr(" Voltage:          12.346 V"));
    EXPECT_THAT(lines[8], HasSubstr(" Amperage:         -1.250 A"));
    EXPECT_THAT(lines[9], HasSubstr(" Wattage:          -15.43 W"));
    EXPECT_THAT(lines[10], HasSubstr(" Temperature:      31.2°C"));
    EXPECT_THAT(lines[14], HasSubstr(" Adapter Watts:    96 W"));
    EXPECT_THAT(lines[16], HasSubstr(" Serial:           SN [31m1"));
    for (const auto& line : lines) EXPECT_EQ(line.find('\x1b'), std::string::npos);
    // Once cleared, adapter watts read N/A and the serial reads Unknown.
    b.adapterWatts.reset();
    b.serialNumber.reset();
    const auto text = TableFormatter(true).formatBatteryDetail(b);
    EXPECT_THAT(text, HasSubstr(" Adapter Watts:    N/A"));
    EXPECT_THAT(text, HasSubstr(" Serial:           Unknown"));
}

// With only defaults the 5-line thermal box is all that is drawn. The network box appears once a
// non-loopback interface has counted a byte; loopback traffic alone does not bring it.
TEST(TableFormatter, StatusSectionsAppearOnlyWithData) {
    SystemPowerState state;
    const TableFormatter f(false);
    EXPECT_EQ(linesOf(f.formatStatus(state)).size(), 5u);  // thermal only
    state.network = NetworkSnapshot{};
    state.network->interfaces = {{1, "lo", 10, 10, 0, 0}, {2, "eth0", 0, 0, 0, 0}};
    EXPECT_THAT(f.formatStatus(state), Not(HasSubstr("Network")));
    state.network->interfaces[1].bytesIn = 1;
    EXPECT_THAT(f.formatStatus(state), HasSubstr("╭─ Network"));
}

// Whole frames and boxes pinned byte for byte: the drawing is tuned for speed, and every number,
// width, colour and escape must match the pinned text. The states carry awkward figures:
// rounding boundaries, negative zero, NaN, infinities, huge and tiny values, odd names.
std::string pinnedText(const std::string& name) {
    // Binary mode keeps the pinned bytes as stored, with no line-ending translation.
    std::ifstream file(std::string(PYLONIX_FIXTURES_DIR) + "/frames/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A laptop reading at a fixed time: a battery draw with a time estimate, two fans, one with an
// escape in its name, 14 sensors so the cap of 12 applies, names with an accent, a direction
// override and a length past the column, and interfaces and processes whose figures sit on
// rounding edges.
SystemPowerState laptopFrameState() {
    SystemPowerState state;
    state.timestamp = Date{std::chrono::seconds(1765731888)};
    BatteryInfo b = battery(71);
    b.wattage = -13.64;
    b.temperature = 31.55;
    b.timeRemaining = 241;
    b.timeRemainingKind = BatteryTimeRemainingKind::untilEmpty;
    state.battery = b;
    state.power = PowerMetrics{4.25, 1.15, 0.0, 0.65, 6.05, 23.5, 12.0, true};
    state.thermal = {ThermalState::fair, 1, false};
    state.fans = {{0, "Left", 2100, 1200, 6000}, {1, "Right\x1b[2J", 5900, 1200, 6000}};
    const char* names[] = {"CPU Performance Core 1", "Température boîtier", "GPU\u202Eevil", "A sensor name far too long to fit"};
    for (int i = 0; i < 14; ++i)
        state.sensors.push_back({"k", i < 4 ? names[i] : "Core " + std::to_string(i), 40.05 + 3.5 * i});
    NetworkSnapshot n;
    n.interfaces = {{1, "lo", 9000, 9000, 100, 100},
                    {2, "eth0", 1'500'000, 2000, 2'500'000, 999.6},
                    {3, "wlp0s20f3-long", 7'000'000'000, 12'345, 0.5, 1e10}};
    for (int i = 0; i < 7; ++i)
        n.processes.push_back({i + 1, i == 3 ? "naïve-äpp-with-a-long-name" : "proc" + std::to_string(i), 0, 0,
                               999.5 * (i + 1), 10.0 * i, NetworkAttributionSource::nettop});
    state.network = n;
    return state;
}

// Values outside their usual ranges: 150% charge, negative health, the largest int as cycles,
// negative zero watts, a NaN temperature, a negative time, an empty condition, a negative
// pressure, a fan at the smallest int, a fan whose range runs backwards, and sensor temperatures
// at one-decimal ties.
SystemPowerState awkwardFrameState() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SystemPowerState state;
    state.timestamp = Date{std::chrono::seconds(0)};
    BatteryInfo b = battery(150);
    b.healthPercent = -3;
    b.cycleCount = std::numeric_limits<int>::max();
    b.wattage = -0.0;
    b.temperature = nan;
    b.timeRemaining = -75;
    b.timeRemainingKind = BatteryTimeRemainingKind::untilFull;
    b.health = "";
    state.battery = b;
    state.power = PowerMetrics{0.05, 0.95, 9.95, 99.95, 1e300, 0, std::nullopt, false};
    state.thermal = {ThermalState::critical, -1, true};
    state.fans = {{0, "", std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max()},
                  {1, "Reversed", 3000, 5000, 1000}};
    for (const double t : {-0.0, nan, -nan, inf, -inf, 0.05, 0.15, 0.25, 0.35, 0.45, 9.95, 99.95, 1.0, 2.0})
        state.sensors.push_back({"k", "T", t});
    return state;
}

// Extremes of double: the largest finite value, the smallest subnormal, a tiny negative draw,
// negative zero, values just off exact halves, and integers too large for a double to keep every
// digit.
SystemPowerState hugeFrameState() {
    SystemPowerState state;
    BatteryInfo b = battery(-5);
    b.acConnected = true;
    b.isCharging = true;
    b.wattage = -1e-300;
    b.temperature = 999.95;
    b.timeRemaining = std::numeric_limits<int>::min();
    state.battery = b;
    state.power = PowerMetrics{-0.04, std::numeric_limits<double>::max(), 5e-324, 0.04999999999999999, -0.0, 0,
                               std::nullopt, false};
    for (const double t : {999.95, 1e20, -1e-300, 123456.75, -99.95, 2.5, 0.25000000000000006, 1e15 + 0.5, 4503599627370495.5,
                           9007199254740993.0, -9.95})
        state.sensors.push_back({"k", "Huge", t});
    return state;
}

TEST(TableFormatter, FramesAndBoxesAreByteForByteAsPinned) {
    struct Case {
        const char* file;
        std::string text;
    };
    // Detail readings that round to zero, some from below, and a serial holding an invalid byte
    // and an escape.
    BatteryInfo detail = battery(5);
    detail.voltage = 0.0005;
    detail.amperage = -0.0005;
    detail.wattage = 0.005;
    detail.temperature = -0.05;
    detail.serialNumber = "SN\xff\x1b[31m";
    const Case cases[] = {
        {"laptop-monitor.txt", TableFormatter(true).formatMonitor(laptopFrameState())},
        {"laptop-status.txt", TableFormatter(false).formatStatus(laptopFrameState())},
        {"awkward-monitor.txt", TableFormatter(true).formatMonitor(awkwardFrameState())},
        {"awkward-status.txt", TableFormatter(false).formatStatus(awkwardFrameState())},
        {"huge-monitor.txt", TableFormatter(true).formatMonitor(hugeFrameState())},
        {"battery-detail.txt", TableFormatter(true).formatBatteryDetail(detail)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, pinnedText(c.file)) << c.file;
    }
}

// The monitor draws every frame into the text of the one before: a shorter frame after a longer
// one, or one without colour after one with it, keeps nothing of what was there.
TEST(TableFormatter, AFrameDrawnIntoTheLastOnesTextIsAsPinned) {
    // One string is reused for every frame: a plain frame drawn into it must equal a plain frame
    // drawn alone, and a coloured frame then drawn over it must match its pinned file. The order
    // huge, laptop, awkward, huge puts shorter frames after taller ones and back again.
    std::string text;
    for (const auto& [state, file] : {std::pair{hugeFrameState(), "huge-monitor.txt"},
                                      std::pair{laptopFrameState(), "laptop-monitor.txt"},
                                      std::pair{awkwardFrameState(), "awkward-monitor.txt"},
                                      std::pair{hugeFrameState(), "huge-monitor.txt"}}) {
        TableFormatter(false).formatMonitor(state, text);
        EXPECT_EQ(text, TableFormatter(false).formatMonitor(state)) << file;
        TableFormatter(true).formatMonitor(state, text);
        EXPECT_EQ(text, pinnedText(file)) << file;
    }
}

// The monitor copies a box from the last frame when it is drawn from the same readings: a frame
// after any other must still be the frame drawn afresh (on a thread that has drawn nothing). Each
// step changes one reading, among them changes that compare equal but print differently (-0.0
// after 0.0) and the same NaN again.
TEST(TableFormatter, AMonitorFrameAfterAnotherIsTheFrameDrawnAfresh) {
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The steps change the same state in turn; each frame is drawn into the last one's text and
    // compared with a frame drawn on a new thread, and the state is rebuilt for each colour mode.
    // Changing only a sensor key, which the frame does not show, must still give the fresh frame.
    std::vector<std::pair<const char*, std::function<void(SystemPowerState&)>>> steps = {
        {"nothing", [](SystemPowerState&) {}},
        {"time", [](SystemPowerState& s) { s.timestamp = Date{std::chrono::seconds(1765731889)}; }},
        {"battery percent", [](SystemPowerState& s) { s.battery->chargePercent = 70; }},
        {"battery power 0", [](SystemPowerState& s) { s.battery->wattage = 0.0; }},
        {"battery power -0", [](SystemPowerState& s) { s.battery->wattage = -0.0; }},
        {"battery temperature NaN", [](SystemPowerState& s) { s.battery->temperature = nan; }},
        {"battery temperature NaN again", [](SystemPowerState& s) { s.battery->temperature = nan; }},
        {"battery health text", [](SystemPowerState& s) { s.battery->health = "Fair"; }},
        {"battery time", [](SystemPowerState& s) { s.battery->timeRemaining = 5; }},
        {"no battery", [](SystemPowerState& s) { s.battery.reset(); }},
        {"power", [](SystemPowerState& s) { s.power->gpuPower = 2.25; }},
        {"power gone", [](SystemPowerState& s) { s.power.reset(); }},
        {"thermal", [](SystemPowerState& s) { s.thermal.isLowPowerMode = true; }},
        {"fan speed", [](SystemPowerState& s) { s.fans[1].currentRPM = 3000; }},
        {"fan gone", [](SystemPowerState& s) { s.fans.pop_back(); }},
        {"sensor", [](SystemPowerState& s) { s.sensors[13].temperature = 0.0; }},
        {"sensor -0", [](SystemPowerState& s) { s.sensors[13].temperature = -0.0; }},
        {"sensor name", [](SystemPowerState& s) { s.sensors[0].name = "CPU"; }},
        {"sensor key, not shown", [](SystemPowerState& s) { s.sensors[0].key = "TC9P"; }},
        {"network rate", [](SystemPowerState& s) { s.network->interfaces[1].bytesInPerSec = 3e6; }},
        {"network process", [](SystemPowerState& s) { s.network->processes[0].name = "other"; }},
        {"network quiet", [](SystemPowerState& s) {
             // Sets every interface's in and out rates to zero together.
             for (auto& i : s.network->interfaces) i.bytesInPerSec = i.bytesOutPerSec = 0;
         }},
    };
    for (const bool color : {true, false}) {
        SystemPowerState state = laptopFrameState();
        std::string frame;
        for (const auto& [name, change] : steps) {
            change(state);
            TableFormatter(color).formatMonitor(state, frame);
            std::string fresh;
            std::thread([&] { fresh = TableFormatter(color).formatMonitor(state); }).join();
            EXPECT_EQ(frame, fresh) << name << (color ? " in colour" : "");
        }
    }
}

}  // namespace
}  // namespace pylonix
