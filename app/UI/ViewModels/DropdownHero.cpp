/*
 * Builds the dropdown's hero row: one large figure and a short context block whose contents depend
 * on the graph mode. heroModel reads the state's primary power reading once and hands it to one of
 * three face builders, which fill a shared HeroModel. The power face may also add an adapter pill
 * and a CPU, GPU and other-power breakdown. The public helpers for wattage tone, no-reading text,
 * thermal state and temperature display are called from other dropdown sections as well; the
 * graph's power mode uses the no-reading notice.
 */
#include "UI/ViewModels/DropdownHero.h"

#include <algorithm>
#include <cmath>

#include "Models/TemperatureInsights.h"
#include "Utilities/Format.h"

namespace pylonix::Dropdown {

Tone colorForWatts(double watts, bool charging) {
    // While charging, more input is better: 20 W is green, 10 W orange and 3 W red. On draw the
    // order flips: 3 W is green, 10 W orange and 20 W red.
    if (charging) return watts > 15 ? Tone::green : watts > 5 ? Tone::orange : Tone::red;
    return watts <= 5 ? Tone::green : watts <= 15 ? Tone::orange : Tone::red;
}

std::string emptyWattageStatus(const std::optional<BatteryInfo>& battery) {
    if (!battery) return "Collecting\u2026";
    if (battery->isCharging) return "Charging\u2026";
    if (battery->acConnected) return "On AC";
    return "Collecting\u2026";
}

std::optional<std::string> noPowerReadingNotice(const SystemPowerState& state) {
    const auto& battery = state.battery;
    // No notice is given for a state never polled (default timestamp), for one that has a reading,
    // or where a charging or AC-connected battery accounts for the absence.
    if (state.timestamp == Date{} || state.primaryPowerReading() ||
        (battery && (battery->isCharging || battery->acConnected)))
        return std::nullopt;
    // A missing read permission is reported ahead of the low-impact skip.
    if (state.siliconPowerNeedsReadAccess) return "No power reading: RAPL needs read access";
    if (state.siliconPowerSkipped) return "Not read in low-impact mode";
    return "No power reading on this machine";
}

std::string noPowerReadingStatus(const SystemPowerState& state) {
    return noPowerReadingNotice(state).value_or(emptyWattageStatus(state.battery));
}

ThermalStateInfo thermalStateInfo(ThermalState state) {
    switch (state) {
        case ThermalState::fair: return {"Fair", Tone::yellow};
        case ThermalState::serious: return {"Serious", Tone::orange};
        case ThermalState::critical: return {"Critical", Tone::red};
        // Nominal, and any value not listed above, reaches the closing return.
        case ThermalState::nominal: break;
    }
    return {"Nominal", Tone::green};
}

RepresentativeThermalInfo representativeThermalInfo(const SystemPowerState& state) {
    const ThermalStateInfo info = thermalStateInfo(state.thermal.state);
    // Starts with the label "Thermal" and no temperature; a representative sensor reading replaces
    // both.
    RepresentativeThermalInfo result{info.title, "Thermal", info.tone, std::nullopt};
    if (auto reading = TemperatureInsights::representativeReading(state.sensors, state.battery)) {
        result.label = reading->label;
        result.temperature = reading->temperature;
    }
    return result;
}

std::optional<double> currentUnattributedWatts(const SystemPowerState& state) {
    // Applies only on battery draw: it needs both battery and power data, no AC, and a negative
    // battery wattage. A NaN wattage fails the < test.
    if (!state.battery || !state.power || state.battery->acConnected || !(state.battery->wattage < 0)) {
        return std::nullopt;
    }
    // Example: a battery at -12 W with 9.5 W of silicon power leaves 2.5 W. If silicon exceeds the
    // battery draw, the result clamps to 0 and the 0.05 W threshold drops it.
    const double unattributed = std::max(std::abs(state.battery->wattage) - state.power->systemPower, 0.0);
    if (unattributed > 0.05) return unattributed;
    return std::nullopt;
}

bool isWeakAdapter(const std::optional<BatteryInfo>& battery) {
    return battery && battery->isPluggedInAndDraining();
}

std::string adapterPillLabel(const std::optional<BatteryInfo>& battery, bool isWeak) {
    if (battery && battery->adapterWatts) {
        return std::to_string(*battery->adapterWatts) + (isWeak ? "W Weak" : "W Adapter");
    }
    return isWeak ? "Weak Charger" : "On AC";
}

Tone heroTemperatureTone(double celsius) {
    // Uses the same Celsius thresholds as the temperature graph, but below 85 °C the figure keeps
    // the primary tone rather than a colour.
    return celsius > 100 ? Tone::red : celsius > 85 ? Tone::orange : Tone::primary;
}

TemperatureText temperatureHeroDisplay(double celsius, bool useFahrenheit) {
    // A non-finite temperature gives "--" with the unit still set.
    if (useFahrenheit) return {finiteFigure("%.0f", celsius * 9 / 5 + 32), "\u00B0F"};
    return {finiteFigure("%.0f", celsius), "\u00B0C"};
}

namespace {

const char* const emDash = "\u2014";

ContextLine line(std::string text, Tone tone, bool medium = false) {
    return {std::move(text), tone, std::nullopt, medium};
}

// Sets the figure from the reading, then adds context lines chosen by which battery and power data
// the state carries.
void powerFace(HeroModel& hero, const SystemPowerState& state, const std::optional<PowerReading>& reading) {
    hero.figure.icon = "bolt.fill";
    hero.figure.iconTone = Tone::yellow;
    hero.figure.unit = "W";
    if (reading) {
        hero.figure.value = finiteFigure("%.1f", reading->watts);
        // Battery charge input counts as charging, so a large input reads green rather than red.
        hero.figure.valueTone = colorForWatts(reading->watts, reading->kind == PowerReadingKind::batteryChargeInput);
        hero.figure.unitTone = Tone::secondary;
    } else {
        hero.figure.value = emDash;
        hero.figure.valueTone = Tone::secondary;
        hero.figure.unitTone = Tone::tertiary;
    }

    // Without a reading, the only context line is the no-reading text, and no pill is set.
    if (!reading) {
        hero.context.push_back(line(noPowerReadingStatus(state), Tone::tertiary));
        return;
    }
    const auto& battery = state.battery;
    // The pill turns orange with a warning tooltip when the adapter is connected but the battery
    // is still draining.
    if (battery && battery->acConnected) {
        const bool weak = isWeakAdapter(battery);
        hero.pill = AdapterPill{adapterPillLabel(battery, weak), weak, weak ? Tone::orange : Tone::green,
                                weak ? "Plugged in and draining: charger is not overcoming current load"
                                     : "Connected adapter"};
    }
    // The breakdown appears only when CPU or GPU power exceeds 0.5 W; otherwise at most one line
    // describes the reading's kind.
    if (state.power && (state.power->cpuPower > 0.5 || state.power->gpuPower > 0.5)) {
        // A channel the machine has no counter for (RAPL without a GPU zone) reads 0: no row.
        if (state.power->channels.cpu)
            hero.context.push_back(
                {"CPU " + finiteFigure("%.1f", state.power->cpuPower) + "W", Tone::secondary, Tone::blue});
        if (state.power->channels.gpu)
            hero.context.push_back(
                {"GPU " + finiteFigure("%.1f", state.power->gpuPower) + "W", Tone::secondary, Tone::purple});
        // Adds an "Other" line for battery draw that the silicon channels leave unexplained,
        // marked incomplete when not every silicon channel was read.
        if (auto other = currentUnattributedWatts(state)) {
            std::string text = "Other " + finiteFigure("%.1f", *other) + "W";
            if (!state.power->siliconChannelsComplete) text += " (incomplete)";
            hero.context.push_back({std::move(text), Tone::secondary, Tone::gray});
        }
    } else if (reading->kind == PowerReadingKind::batterySupplement) {
        hero.context.push_back(line("Battery supplement", Tone::orange));
    } else if (battery && battery->acConnected && reading->kind == PowerReadingKind::batteryChargeInput) {
        hero.context.push_back(line("Charging", Tone::tertiary));
    } else if (!battery || !battery->acConnected) {
        // A discharge reading shows "Battery draw"; any other kind shows its own label.
        hero.context.push_back(line(
            reading->kind == PowerReadingKind::batteryDischarge ? std::string("Battery draw") : reading->label,
            Tone::tertiary));
    }
}

void temperatureFace(HeroModel& hero, const SystemPowerState& state, const std::optional<PowerReading>& reading,
                     bool useFahrenheit) {
    // The label, thermal state text and tone come from one call, so the figure and context lines
    // agree on the sensor.
    const RepresentativeThermalInfo info = representativeThermalInfo(state);
    hero.figure.icon = "thermometer.medium";
    if (info.temperature) {
        const Tone tone = heroTemperatureTone(*info.temperature);
        const TemperatureText text = temperatureHeroDisplay(*info.temperature, useFahrenheit);
        hero.figure.iconTone = tone;
        hero.figure.value = text.value;
        hero.figure.valueTone = tone;
        hero.figure.unit = text.unit;
        hero.figure.unitTone = Tone::secondary;
    } else {
        hero.figure.iconTone = Tone::secondary;
        hero.figure.value = emDash;
        hero.figure.valueTone = Tone::secondary;
        // The unit follows the user's scale even when no temperature is available.
        hero.figure.unit = useFahrenheit ? "\u00B0F" : "\u00B0C";
        hero.figure.unitTone = Tone::tertiary;
    }
    hero.context.push_back(line(info.label, Tone::secondary, true));
    hero.context.push_back(line(info.stateText, info.stateTone));
    // The power figure is added as a third line only when a reading exists.
    if (reading) hero.context.push_back(line(finiteFigure("%.1f", reading->watts) + "W power", Tone::tertiary));
}

void networkFace(HeroModel& hero, const SystemPowerState& state) {
    // A missing network snapshot counts as zero in both directions, which also selects the dimmer
    // tones below.
    const double in = state.network ? state.network->totalBytesInPerSec() : 0;
    const double out = state.network ? state.network->totalBytesOutPerSec() : 0;
    hero.download = {"arrow.down", Tone::green, byteRateText(in),
                     in > 0 ? Tone::primary : Tone::secondary};
    hero.upload = {"arrow.up", Tone::blue, byteRateText(out),
                   out > 0 ? Tone::secondary : Tone::tertiary};
    std::string name = "Interfaces";
    if (state.network) {
        auto active = state.network->activeInterfaces();
        // The first active interface names the line; without one, it stays "Interfaces".
        if (!active.empty()) name = std::move(active.front().name);
    }
    hero.context.push_back(line(std::move(name), Tone::tertiary));
}

}  // namespace

HeroModel heroModel(const SystemPowerState& state, const Settings& settings) {
    HeroModel hero;
    hero.mode = settings.mode();
    // Read once here and passed to the power and temperature faces; the network face does not use
    // it.
    const std::optional<PowerReading> reading = state.primaryPowerReading();
    switch (hero.mode) {
        case GraphMode::temperature: temperatureFace(hero, state, reading, settings.useFahrenheit); break;
        case GraphMode::network: networkFace(hero, state); break;
        case GraphMode::power: powerFace(hero, state, reading); break;
    }
    return hero;
}

}  // namespace pylonix::Dropdown
