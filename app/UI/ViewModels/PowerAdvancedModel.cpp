/*
 * Builds the power section's advanced block from the same PowerInputs as the headline. It holds
 * source rows for the current reading, its sample age, how long it has held, and the raw battery
 * and RAPL figures. It also holds the process activity rows or a placeholder, plus an optional
 * helper telemetry block. valueUnchangedDescription walks the history with sameReading to find
 * when the headline last changed, and formatAge renders every age in the block.
 */
#include "UI/ViewModels/PowerAdvancedModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Utilities/Format.h"

namespace pylonix::dashboard {
namespace {

bool sameReading(const DisplayPowerReading& a, const DisplayPowerReading& b) {
    // The test is a negated comparison, so a NaN difference counts as the same reading. For
    // example, 10.00 W and 10.04 W match, but 10.00 W and 10.06 W do not.
    return a.kind == b.kind && !(std::fabs(a.watts - b.watts) > 0.05);
}

}  // namespace

std::string formatAge(double seconds) {
    // The negated test also sends NaN and negative ages to "<1s".
    if (!(seconds >= 1)) return "<1s";
    if (seconds < 60) return format("%llds", static_cast<long long>(std::round(seconds)));
    // A century is far beyond any sample age; keeps the conversion defined.
    const auto whole = static_cast<long long>(std::min(seconds, 3.2e9));
    // From a minute up, the seconds are truncated, not rounded: 62.9 gives "1m 2s".
    return format("%lldm %llds", whole / 60, whole % 60);
}

std::string valueUnchangedDescription(const PowerInputs& in) {
    const auto current = currentPowerReading(in);
    if (!current) return "N/A";
    std::optional<DisplayPowerReading> runStart;
    std::optional<Date> firstSeen;
    std::optional<Date> changedAt;
    // runStart holds the first reading of the latest run of matching readings, and changedAt holds
    // the timestamp of the sample that began that run. For example, readings 5.0, 5.02 and 6.0 at
    // t0, t1 and t2 leave runStart at 6.0 and changedAt at t2.
    for (const auto& sample : in.history) {
        const auto primary = sample.primaryPowerReading();
        if (!primary) continue;
        auto reading = displayReading(*primary);
        if (!runStart) {
            firstSeen = sample.timestamp;
            runStart = std::move(reading);
        } else if (!sameReading(*runStart, reading)) {
            changedAt = sample.timestamp;
            runStart = std::move(reading);
        }
    }
    // When the current reading no longer matches the last run in the history, the state's own
    // timestamp becomes the change time.
    if (runStart && !sameReading(*runStart, *current)) changedAt = in.state.timestamp;
    // With no change seen, the age counts from the first history reading; with no history reading
    // at all, it counts from the state's timestamp.
    const Date reference = changedAt ? *changedAt : firstSeen ? *firstSeen : in.state.timestamp;
    return formatAge(secondsBetween(reference, in.now));
}

ProcessActivityRow processActivityRow(const ProcessActivityInfo& p) {
    ProcessActivityRow row{p.pid, p.name, std::nullopt, format("%.0f%% CPU", p.cpuPercent), std::nullopt};
    if (p.energyWattsEstimate) row.energyText = format("%.2fW est", *p.energyWattsEstimate);
    if (p.wakeupsPerSecond >= 1.0) row.wakeText = format("%.0f wake/s", p.wakeupsPerSecond);
    return row;
}

namespace {

ProTelemetryBlock proTelemetryBlock(const ProTelemetrySnapshot& s, Date now) {
    ProTelemetryBlock block;
    block.rows.push_back({"Source", s.source});
    block.rows.push_back({"Sample age", formatAge(secondsBetween(s.sampledAt, now))});
    if (s.rawSampleSummary) block.rows.push_back({"Power keys", *s.rawSampleSummary});
    block.error = s.error;
    for (const auto& p : s.processes) {
        if (p.isAggregate) continue;
        // Aggregate rows are skipped before the cap is checked, so up to five non-aggregate
        // processes are kept, in snapshot order.
        if (block.processes.size() == 5) break;
        ProProcessRow row{p.pid, p.name, std::nullopt, std::nullopt, format("pid %d", p.pid)};
        if (p.energyImpact) row.energyText = format("EI %.1f", *p.energyImpact);
        if (p.cpuTimePercent) row.cpuText = format("%.0f%% CPU", *p.cpuTimePercent);
        block.processes.push_back(std::move(row));
    }
    if (block.processes.empty()) block.emptyText = "No privileged process energy rows returned";
    return block;
}

}  // namespace

AdvancedMetricsModel advancedMetricsModel(const PowerInputs& in,
                                          const std::vector<ProcessActivityInfo>& activities,
                                          const std::optional<std::string>& sampleStatus) {
    AdvancedMetricsModel m;
    const auto reading = currentPowerReading(in);
    m.sourceRows.push_back({"Source", reading ? reading->label : powerSourceText(in).title});
    m.sourceRows.push_back({"Sample age", formatAge(secondsBetween(in.state.timestamp, in.now))});
    m.sourceRows.push_back({"Value unchanged", valueUnchangedDescription(in)});
    if (const auto& b = in.state.battery)
        m.sourceRows.push_back(
            {"Raw battery", format("%.3fV x %.3fA = %.1fW", b->voltage, b->amperage, b->wattage)});
    if (const auto& p = in.state.power) {
        std::string channels;
        const auto add = [&](bool present, const char* name, double watts) {
            if (!present) return;
            if (!channels.empty()) channels += ", ";
            channels += format("%s %.1fW", name, watts);
        };
        add(p->channels.cpu, "CPU", p->cpuPower);
        add(p->channels.gpu, "GPU", p->gpuPower);
        add(p->channels.ane, "ANE", p->anePower);
        add(p->channels.dram, "DRAM", p->ramPower);
        // The RAPL row is added even when no channel flag is set; its value is then empty.
        m.sourceRows.push_back({"RAPL", std::move(channels)});
    } else {
        m.sourceRows.push_back({"RAPL", in.state.siliconPowerSkipped ? "Not read in low-impact mode"
                                                                     : "No CPU/GPU/DRAM energy channels returned"});
    }

    // A status line wins even when activities are present. Rows are built only when there is no
    // status and at least one activity.
    if (sampleStatus) {
        m.activityPlaceholder = sampleStatus;
    } else if (activities.empty()) {
        m.activityPlaceholder = "No process activity sample yet";
    } else {
        for (const auto& p : activities) m.activityRows.push_back(processActivityRow(p));
    }

    // The helper block is built from any snapshot present, with no freshness check like the
    // headline's; its Sample age row shows how old the snapshot is.
    if (in.proTelemetry) m.proTelemetry = proTelemetryBlock(*in.proTelemetry, in.now);
    return m;
}

}  // namespace pylonix::dashboard
