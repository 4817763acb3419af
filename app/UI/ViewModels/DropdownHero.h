#pragma once
// The dropdown's first row: one large live figure chosen by the graph mode,
// a short context block beside it, and the helpers the stats row shares.
#include <optional>
#include <string>
#include <vector>

#include "Models/SystemPowerState.h"
#include "UI/ViewModels/DropdownBasics.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::Dropdown {

// Wattage colour: on charge input more is better, on draw less is better.
Tone colorForWatts(double watts, bool charging);
// Shown where there is no power reading yet.
std::string emptyWattageStatus(const std::optional<BatteryInfo>& battery);
// For a polled state without a power reading that the battery does not explain (charging,
// on AC): that none will come on this machine, that its energy counters need read access,
// or that low-impact mode skips them.
std::optional<std::string> noPowerReadingNotice(const SystemPowerState& state);
// Shown where a state has no power reading: the notice, or else emptyWattageStatus.
std::string noPowerReadingStatus(const SystemPowerState& state);

struct ThermalStateInfo {
    std::string title;
    Tone tone = Tone::green;
    bool operator==(const ThermalStateInfo&) const = default;
};
ThermalStateInfo thermalStateInfo(ThermalState state);

struct RepresentativeThermalInfo {
    std::string stateText;
    std::string label;  // "Thermal" without a reading
    Tone stateTone = Tone::green;
    std::optional<double> temperature;  // degrees C
};
RepresentativeThermalInfo representativeThermalInfo(const SystemPowerState& state);

// Battery draw that the silicon channels do not explain, when above 0.05 W.
std::optional<double> currentUnattributedWatts(const SystemPowerState& state);
// Connected but not covering the load.
bool isWeakAdapter(const std::optional<BatteryInfo>& battery);
std::string adapterPillLabel(const std::optional<BatteryInfo>& battery, bool isWeak);

// The hero's temperature colour (Celsius, whatever the unit shown).
Tone heroTemperatureTone(double celsius);

struct TemperatureText {
    std::string value;
    std::string unit;
    bool operator==(const TemperatureText&) const = default;
};
TemperatureText temperatureHeroDisplay(double celsius, bool useFahrenheit);

// Icon, large figure and unit (power and temperature faces).
struct HeroFigure {
    std::string icon;
    Tone iconTone = Tone::yellow;
    std::string value;
    Tone valueTone = Tone::primary;
    std::string unit;
    Tone unitTone = Tone::secondary;
};

// One throughput row of the network face.
struct HeroRate {
    std::string icon;
    Tone iconTone = Tone::green;
    std::string text;
    Tone tone = Tone::secondary;
};

struct AdapterPill {
    std::string label;
    bool weak = false;  // shows the warning image
    Tone tone = Tone::green;
    std::string tooltip;
};

// One trailing line of the context block (caption-2).
struct ContextLine {
    std::string text;
    Tone tone = Tone::tertiary;
    std::optional<Tone> dot;  // breakdown rows lead with a coloured dot
    bool medium = false;      // medium weight
    bool operator==(const ContextLine&) const = default;
};

struct HeroModel {
    GraphMode mode = GraphMode::power;
    HeroFigure figure;        // power and temperature faces
    HeroRate download;        // network face
    HeroRate upload;          // network face
    std::optional<AdapterPill> pill;
    std::vector<ContextLine> context;
};

HeroModel heroModel(const SystemPowerState& state, const Settings& settings);

}  // namespace pylonix::Dropdown
