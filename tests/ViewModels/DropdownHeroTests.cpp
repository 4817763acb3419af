/*
 * Tests the hero area: the large figure with its value, unit and tones, the context lines beneath
 * it, and the adapter pill. Each of the power, temperature and network faces is covered. The
 * helpers build a battery at 70 % with chosen wattage and AC, charging and full flags, plus
 * PowerMetrics with CPU, GPU and total silicon power. texts() flattens the context lines so whole
 * lists can be compared. In these cases negative battery wattage means power drawn from the
 * battery and positive means charge input.
 */
#include <gtest/gtest.h>

#include "UI/ViewModels/DropdownHero.h"
#include "support/DropdownFixtures.h"

namespace pylonix::Dropdown {
namespace {

using fixtures::face;

// Charge is fixed at 70 % so only the wattage and the flags differ between cases.
BatteryInfo battery(double watts, bool ac, bool charging = false, bool full = false) {
    BatteryInfo b;
    b.chargePercent = 70;
    b.wattage = watts;
    b.acConnected = ac;
    b.isCharging = charging;
    b.isFullyCharged = full;
    return b;
}

// complete fills siliconChannelsComplete; with false, the Other row in the power context gains
// "(incomplete)".
PowerMetrics silicon(double cpu, double gpu, double total, bool complete = true) {
    PowerMetrics p;
    p.cpuPower = cpu;
    p.gpuPower = gpu;
    p.systemPower = total;
    p.siliconChannelsComplete = complete;
    return p;
}

// RAPL without a GPU zone (a desktop's package alone): its GPU figure is 0 and no reading.
PowerMetrics cpuOnly(double cpu) {
    // Only the first of the four channel flags is set, and the total equals the CPU figure.
    PowerMetrics p = silicon(cpu, 0, cpu, false);
    p.channels = {true, false, false, false};
    return p;
}

// Keeps just the text of each context line, dropping tones and dots.
std::vector<std::string> texts(const HeroModel& hero) {
    std::vector<std::string> out;
    for (const auto& line : hero.context) out.push_back(line.text);
    return out;
}

TEST(DropdownHero, WattageColourBoundariesUseTheUnroundedValue) {
    const struct {
        double watts;
        bool charging;
        Tone tone;
    } cases[] = {{5.0, false, Tone::green},   {5.01, false, Tone::orange}, {15.0, false, Tone::orange},
                 {15.1, false, Tone::red},    {0, false, Tone::green},     {5.0, true, Tone::red},
                 {5.1, true, Tone::orange},   {15.0, true, Tone::orange},  {15.1, true, Tone::green}};
    for (const auto& c : cases) EXPECT_EQ(colorForWatts(c.watts, c.charging), c.tone) << c.watts << ' ' << c.charging;
}

// With no reading and no timestamp, the figure is an em dash in the secondary tone and the unit
// stays "W". The single context line comes from the battery: charging, on AC, or collecting when
// there is no battery or it is off AC. No pill is shown.
TEST(DropdownHero, WithoutAReadingShowsADashAndTheWaitingText) {
    const struct {
        std::optional<BatteryInfo> battery;
        const char* status;
    } cases[] = {{std::nullopt, "Collecting\u2026"},
                 {battery(0, true, true), "Charging\u2026"},
                 {battery(0, true), "On AC"},
                 {battery(0, false), "Collecting\u2026"}};
    for (const auto& c : cases) {
        SystemPowerState state;
        state.battery = c.battery;
        const HeroModel hero = heroModel(state, face("power"));
        EXPECT_EQ(hero.figure.value, "\u2014");
        EXPECT_EQ(hero.figure.valueTone, Tone::secondary);
        EXPECT_EQ(hero.figure.unit, "W");
        EXPECT_EQ(hero.figure.unitTone, Tone::tertiary);
        EXPECT_EQ(texts(hero), std::vector<std::string>{c.status});
        EXPECT_FALSE(hero.pill);
    }
}

// The timestamp marks the state as polled, so the hero gives a final reason. An on-AC battery
// explains the gap first: "Charging…" wins even when read access is missing. Next comes missing
// RAPL read access, which outranks the low-impact skip. Then the skip, then the plain "no
// reading". noPowerReadingStatus must give the same text as the hero's line.
TEST(DropdownHero, APolledStateWithoutAPowerReadingSaysNoneWillCome) {
    const struct {
        const char* name;
        std::optional<BatteryInfo> battery;
        bool needsAccess;
        bool skipped;  // low-impact mode skipped the read, with nothing to carry
        const char* status;
    } cases[] = {
        {"desktop", std::nullopt, false, false, "No power reading on this machine"},
        {"desktop, counters root-only", std::nullopt, true, false, "No power reading: RAPL needs read access"},
        {"battery reports no power", battery(0, false), false, false, "No power reading on this machine"},
        // The setting, not the machine, is why.
        {"desktop in low-impact mode", std::nullopt, false, true, "Not read in low-impact mode"},
        {"battery reports no power, low-impact mode", battery(0, false), false, true, "Not read in low-impact mode"},
        // Turning the mode off would not help.
        {"counters root-only, low-impact mode", std::nullopt, true, true, "No power reading: RAPL needs read access"},
        // The battery explains it.
        {"charging", battery(0, true, true), true, false, "Charging\u2026"},
        {"on AC", battery(0, true), false, false, "On AC"},
        {"on AC, low-impact mode", battery(0, true), false, true, "On AC"},
    };
    for (const auto& c : cases) {
        SystemPowerState state;
        state.timestamp = Date{std::chrono::seconds(1765731888)};
        state.battery = c.battery;
        state.siliconPowerNeedsReadAccess = c.needsAccess;
        state.siliconPowerSkipped = c.skipped;
        EXPECT_EQ(texts(heroModel(state, face("power"))), std::vector<std::string>{c.status}) << c.name;
        EXPECT_EQ(noPowerReadingStatus(state), c.status) << c.name;
    }
}

// CPU and GPU at exactly 0.5 W each show no breakdown, only the battery kind. Off AC, the Other
// row is the battery draw minus the silicon total, shown only when the gap exceeds 0.04 W: 6.1 − 6
// gives "Other 0.1W", while 6.04 − 6 shows none. Without a GPU counter only the CPU row appears.
// On the laptop, 12 − 8 leaves "Other 4.0W (incomplete)".
TEST(DropdownHero, PowerContextPicksBreakdownThenKindTexts) {
    const struct {
        const char* name;
        std::optional<BatteryInfo> battery;
        std::optional<PowerMetrics> power;
        std::vector<std::string> context;
    } cases[] = {
        {"no breakdown at exactly 0.5 W", battery(-8, false), silicon(0.5, 0.5, 1.0), {"Battery draw"}},
        {"breakdown, draw 0.04 W above silicon", battery(-6.04, false), silicon(4, 2, 6), {"CPU 4.0W", "GPU 2.0W"}},
        {"Other row 0.1 W above silicon", battery(-6.1, false), silicon(4, 2, 6), {"CPU 4.0W", "GPU 2.0W", "Other 0.1W"}},
        {"Other row, incomplete channels", battery(-6.1, false), silicon(4, 2, 6, false),
         {"CPU 4.0W", "GPU 2.0W", "Other 0.1W (incomplete)"}},
        {"no Other row on AC", battery(-6.1, true), silicon(4, 2, 6), {"CPU 4.0W", "GPU 2.0W"}},
        {"supplement", battery(-3, true), std::nullopt, {"Battery supplement"}},
        {"charging on AC", battery(20, true, true), std::nullopt, {"Charging"}},
        {"desktop silicon power", std::nullopt, silicon(0.2, 0.1, 0.4), {"RAPL silicon power"}},
        {"on AC with silicon power: the pill alone", battery(0, true), silicon(0.3, 0.1, 0.5), {}},
        {"desktop without a GPU counter", std::nullopt, cpuOnly(38.5), {"CPU 38.5W"}},
        {"laptop without a GPU counter", battery(-12, false), cpuOnly(8), {"CPU 8.0W", "Other 4.0W (incomplete)"}},
    };
    for (const auto& c : cases) {
        SystemPowerState state;
        state.battery = c.battery;
        state.power = c.power;
        EXPECT_EQ(texts(heroModel(state, face("power"))), c.context) << c.name;
    }
}

// CPU, GPU and Other rows carry blue, purple and gray dots. The figure is the 6.1 W draw, orange
// because it lies above 5 and at or below 15.
TEST(DropdownHero, BreakdownRowsHaveTheirDots) {
    SystemPowerState state;
    state.battery = battery(-6.1, false);
    state.power = silicon(4, 2, 6);
    const auto hero = heroModel(state, face("power"));
    ASSERT_EQ(hero.context.size(), 3u);
    EXPECT_EQ(hero.context[0].dot, Tone::blue);
    EXPECT_EQ(hero.context[1].dot, Tone::purple);
    EXPECT_EQ(hero.context[2].dot, Tone::gray);
    EXPECT_EQ(hero.figure.value, "6.1");
    EXPECT_EQ(hero.figure.valueTone, Tone::orange);
}

// The pill is weak when the battery is on AC, drains more than 1 W and is not full. At -2 W it is
// weak, at exactly -1 W it is not, and a full battery never is. A known adapter wattage goes into
// the label; without one the label is "On AC" or "Weak Charger".
TEST(DropdownHero, AdapterPill) {
    const struct {
        const char* name;
        BatteryInfo battery;
        std::optional<int> adapter;
        std::string label;
        bool weak;
    } cases[] = {
        {"draining 2 W, not full", battery(-2, true), 96, "96W Weak", true},
        {"draining 2 W, full", battery(-2, true, false, true), 96, "96W Adapter", false},
        {"exactly -1 W", battery(-1.0, true), 96, "96W Adapter", false},
        {"no adapter wattage", battery(-0.5, true), std::nullopt, "On AC", false},
        {"weak without wattage", battery(-2, true), std::nullopt, "Weak Charger", true},
    };
    // Cases are taken by value so adapterWatts can be set on each copy.
    for (auto c : cases) {
        c.battery.adapterWatts = c.adapter;
        SystemPowerState state;
        state.battery = c.battery;
        state.power = silicon(0.2, 0.1, 3);
        const auto hero = heroModel(state, face("power"));
        ASSERT_TRUE(hero.pill) << c.name;
        EXPECT_EQ(hero.pill->label, c.label) << c.name;
        EXPECT_EQ(hero.pill->weak, c.weak) << c.name;
        EXPECT_EQ(hero.pill->tone, c.weak ? Tone::orange : Tone::green) << c.name;
        EXPECT_EQ(hero.pill->tooltip, c.weak ? "Plugged in and draining: charger is not overcoming current load"
                                             : "Connected adapter")
            << c.name;
    }
}

// Tones follow Celsius even on the Fahrenheit face. 85.0 is primary, anything above 85 is orange
// through 100.0, and above 100 is red. 86 °C prints as 187 °F (186.8 rounded) and is orange. The
// icon takes the same tone as the value. The context shows the sensor label, the default thermal
// state and the 5 W battery draw.
TEST(DropdownHero, TemperatureFaceColoursByCelsius) {
    const struct {
        double celsius;
        bool fahrenheit;
        const char* value;
        const char* unit;
        Tone tone;
    } cases[] = {{85.0, false, "85", "\u00B0C", Tone::primary}, {85.1, false, "85", "\u00B0C", Tone::orange},
                 {100.0, false, "100", "\u00B0C", Tone::orange}, {100.1, false, "100", "\u00B0C", Tone::red},
                 {86, true, "187", "\u00B0F", Tone::orange}};
    for (const auto& c : cases) {
        SystemPowerState state;
        state.sensors = {fixtures::sensor("TC1C", "CPU Core 1", c.celsius)};
        state.battery = battery(-5, false);
        const auto hero = heroModel(state, face("temperature", c.fahrenheit));
        EXPECT_EQ(hero.figure.value, c.value) << c.celsius;
        EXPECT_EQ(hero.figure.unit, c.unit);
        EXPECT_EQ(hero.figure.valueTone, c.tone) << c.celsius;
        EXPECT_EQ(hero.figure.iconTone, c.tone);
        EXPECT_EQ(texts(hero), (std::vector<std::string>{"CPU Avg", "Nominal", "5.0W power"}));
    }
}

// With no sensor, the figure is a dash in the chosen unit. The context holds a "Thermal" line and
// the state in its colour, here Serious in orange.
TEST(DropdownHero, TemperatureFaceWithoutAReading) {
    SystemPowerState state;
    state.thermal.state = ThermalState::serious;
    for (bool fahrenheit : {false, true}) {
        const auto hero = heroModel(state, face("temperature", fahrenheit));
        EXPECT_EQ(hero.figure.value, "\u2014");
        EXPECT_EQ(hero.figure.unit, fahrenheit ? "\u00B0F" : "\u00B0C");
        EXPECT_EQ(hero.figure.unitTone, Tone::tertiary);
        ASSERT_EQ(hero.context.size(), 2u);  // no power line without a reading
        EXPECT_EQ(hero.context[0], (ContextLine{"Thermal", Tone::secondary, std::nullopt, true}));
        EXPECT_EQ(hero.context[1].text, "Serious");
        EXPECT_EQ(hero.context[1].tone, Tone::orange);
    }
}

// With no snapshot, both rates read "0 B/s" in muted tones and the context says "Interfaces". With
// traffic, 1536 B/s prints as "1.5 KB/s" (1024 per KB), and the tones brighten.
TEST(DropdownHero, NetworkFace) {
    SystemPowerState state;
    auto hero = heroModel(state, face("network"));
    EXPECT_EQ(hero.download.text, "0 B/s");
    EXPECT_EQ(hero.download.tone, Tone::secondary);
    EXPECT_EQ(hero.upload.text, "0 B/s");
    EXPECT_EQ(hero.upload.tone, Tone::tertiary);
    EXPECT_EQ(texts(hero), std::vector<std::string>{"Interfaces"});

    state.network = fixtures::network(1536, 2048);
    // A loopback row busier than the interface (a stored snapshot may hold one).
    state.network->interfaces.insert(state.network->interfaces.begin(), {1, "lo", 4096, 4096, 9000, 9000});
    hero = heroModel(state, face("network"));
    EXPECT_EQ(hero.download.text, "1.5 KB/s");
    EXPECT_EQ(hero.download.tone, Tone::primary);
    EXPECT_EQ(hero.upload.text, "2.0 KB/s");
    EXPECT_EQ(hero.upload.tone, Tone::secondary);
    EXPECT_EQ(texts(hero), std::vector<std::string>{"wlan0"});  // the loopback is never the active interface
}

// A capitalised "Network" matches no raw value, so the power face is built.
TEST(DropdownHero, UnknownModeIsThePowerFace) {
    const auto state = fixtures::dischargingLaptop();
    const auto hero = heroModel(state, face("Network"));
    EXPECT_EQ(hero.mode, GraphMode::power);
    EXPECT_EQ(hero.figure.icon, "bolt.fill");
    EXPECT_EQ(hero.figure.unit, "W");
}

// Each thermal state maps to its own title and colour.
TEST(DropdownHero, ThermalStates) {
    EXPECT_EQ(thermalStateInfo(ThermalState::nominal), (ThermalStateInfo{"Nominal", Tone::green}));
    EXPECT_EQ(thermalStateInfo(ThermalState::fair), (ThermalStateInfo{"Fair", Tone::yellow}));
    EXPECT_EQ(thermalStateInfo(ThermalState::serious), (ThermalStateInfo{"Serious", Tone::orange}));
    EXPECT_EQ(thermalStateInfo(ThermalState::critical), (ThermalStateInfo{"Critical", Tone::red}));
}

}  // namespace
}  // namespace pylonix::Dropdown
