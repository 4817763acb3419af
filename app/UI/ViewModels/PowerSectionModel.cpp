/*
 * Turns a power state, its history and an optional helper snapshot into the Power section's model.
 * currentPowerReading picks the headline: the state's primary reading first, a fresh helper total
 * second. powerSourceText supplies the title when neither exists. maxComponentWatts sets one scale
 * shared by the headline and component bars, powerBar turns watts into a clamped fraction, and
 * powerSectionModel chooses which breakdown to draw.
 */
#include "UI/ViewModels/PowerSectionModel.h"

#include <algorithm>
#include <cmath>

#include "Utilities/Format.h"
#include "Utilities/RawEnum.h"

namespace pylonix::dashboard {
namespace {

std::optional<double> freshHelperTotal(const PowerInputs& in) {
    if (!in.proTelemetry) return std::nullopt;
    // Returns nothing without a snapshot; otherwise it returns what the snapshot yields for the 15
    // s headline age limit, measured at in.now.
    return in.proTelemetry->freshPowerTotal(in.now, proTelemetryHeadlineMaxAge);
}

// The helper bars replace the silicon ones only without power metrics.
bool drawsHelperBars(const PowerInputs& in) {
    return !in.state.power && freshHelperTotal(in).has_value();
}

std::string wattsText(double watts) {
    return format("%.1fW", watts);
}

}  // namespace

DisplayPowerReading displayReading(const PowerReading& r) {
    // Only the silicon kind gets the "Silicon" bar label; every other kind, charge input included,
    // gets "Battery".
    const bool silicon = r.kind == PowerReadingKind::ioReportSiliconPower;
    return {r.watts,
            std::string(rawValue(r.kind)),
            r.label,
            r.summary,
            silicon ? "Silicon" : "Battery",
            r.kind == PowerReadingKind::batteryChargeInput};
}

std::optional<DisplayPowerReading> currentPowerReading(const PowerInputs& in) {
    if (auto primary = in.state.primaryPowerReading()) return displayReading(*primary);
    // Reached only when the state has no primary reading, so a helper total never overrides one.
    if (auto total = freshHelperTotal(in))
        return DisplayPowerReading{*total,
                                   "proTelemetrySiliconPower",
                                   "Pro Telemetry silicon power",
                                   "Privileged helper CPU/GPU sample",
                                   "Silicon",
                                   false};
    return std::nullopt;
}

PowerSourceText powerSourceText(const PowerInputs& in) {
    const auto primary = in.state.primaryPowerReading();
    // Precedence runs as follows: a primary reading, then a fresh helper total, then a battery on
    // AC, then the low-impact skip, and finally "Unavailable".
    if (!primary && freshHelperTotal(in))
        return {"Pro Telemetry silicon power", "Privileged helper CPU/GPU sample"};
    if (primary) return {primary->label, primary->summary};
    if (in.state.battery && in.state.battery->acConnected)
        return {"On AC, battery idle", "Battery is full on AC; controller reports 0W"};
    if (in.state.siliconPowerSkipped)
        return {"Not read in low-impact mode", "The RAPL counters are skipped to lower Pylonix's own energy cost"};
    return {"Unavailable", "No usable power source"};
}

std::vector<double> totalPowerHistory(const std::vector<SystemPowerState>& history) {
    std::vector<double> values;
    values.reserve(history.size());
    for (const auto& sample : history)
        if (auto reading = sample.primaryPowerReading()) values.push_back(reading->watts);
    return values;
}

double maxComponentWatts(const PowerInputs& in) {
    double scale = 1.0;
    auto consider = [&](double watts) {
        // Non-finite watts are ignored and 1.0 is the floor, so all-zero readings still give a
        // nonzero divisor. For example, CPU 3.2, GPU 0.4 and a 6.0 W headline give a scale of 6.0.
        if (std::isfinite(watts)) scale = std::max(scale, watts);
    };
    if (const auto& p = in.state.power) {
        for (double w : {p->cpuPower, p->gpuPower, p->anePower, p->ramPower}) consider(w);
    }
    if (drawsHelperBars(in)) {
        for (const auto& w : {in.proTelemetry->cpuPowerWatts, in.proTelemetry->gpuPowerWatts,
                              in.proTelemetry->anePowerWatts})
            if (w) consider(*w);
    }
    if (auto other = in.state.unattributedPower()) consider(*other);
    if (auto reading = currentPowerReading(in)) consider(reading->watts);
    return scale;
}

Tone colorForWatts(double watts, bool charging) {
    // Both tests are strict. Exactly 15 W is orange; exactly 5 W is red while charging and green
    // while drawing.
    if (charging) return watts > 15 ? Tone::green : watts > 5 ? Tone::orange : Tone::red;
    return watts > 15 ? Tone::red : watts > 5 ? Tone::orange : Tone::green;
}

Tone componentTone(double watts) {
    return colorForWatts(watts, false);
}

PowerBar powerBar(std::string label, double watts, double maxWatts, Tone tone) {
    // A zero, negative or NaN maximum gives 0, a NaN ratio becomes 0, and the rest is clamped. So
    // 3 W on a 6 W scale gives 0.5, and 9 W gives 1.0.
    double fraction = maxWatts > 0 ? watts / maxWatts : 0;
    fraction = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    return {std::move(label), fraction, tone, wattsText(watts)};
}

PowerSectionModel powerSectionModel(const PowerInputs& in) {
    PowerSectionModel m;
    const double scale = maxComponentWatts(in);
    if (auto reading = currentPowerReading(in)) {
        m.title = reading->label;
        m.summary = reading->summary;
        m.valueText = wattsText(reading->watts);
        m.valueTone = colorForWatts(reading->watts, reading->isChargeInput);
        // The headline bar is scaled against the larger of its own watts and the shared scale, and
        // it is always green whatever valueTone is.
        m.headlineBar = powerBar(reading->barLabel, reading->watts, std::max(reading->watts, scale), Tone::green);
    } else {
        auto source = powerSourceText(in);
        m.title = std::move(source.title);
        m.summary = std::move(source.summary);
    }

    auto addBar = [&](const char* label, double watts) {
        m.bars.push_back(powerBar(label, watts, scale, componentTone(watts)));
    };
    // Silicon power metrics win over helper bars, which win over the battery-only note. With none
    // of the three, breakdown stays none and no bars are drawn.
    if (const auto& p = in.state.power) {
        m.breakdown = PowerBreakdown::components;
        // Only the channels this machine has a counter for.
        if (p->channels.cpu) addBar("CPU", p->cpuPower);
        if (p->channels.gpu) addBar("GPU", p->gpuPower);
        if (p->channels.ane) addBar("ANE", p->anePower);
        if (p->channels.dram) addBar("DRAM", p->ramPower);
        if (auto other = in.state.unattributedPower())
            addBar(p->siliconChannelsComplete ? "Other" : "Other (incomplete)", *other);
    } else if (drawsHelperBars(in)) {
        m.breakdown = PowerBreakdown::proTelemetry;
        const auto& snapshot = *in.proTelemetry;
        if (snapshot.cpuPowerWatts) addBar("CPU", *snapshot.cpuPowerWatts);
        if (snapshot.gpuPowerWatts) addBar("GPU", *snapshot.gpuPowerWatts);
        if (snapshot.anePowerWatts) addBar("ANE", *snapshot.anePowerWatts);
    } else if (in.state.battery) {
        m.breakdown = PowerBreakdown::attributionUnavailable;
        m.attributionNote = in.state.siliconPowerSkipped ? "CPU/GPU/DRAM power is not read in low-impact mode"
                                                         : "Component attribution unavailable for this source";
    }

    // The history takes primary readings only, so helper totals never appear in the sparkline.
    m.history = totalPowerHistory(in.history);
    return m;
}

}  // namespace pylonix::dashboard
