#pragma once
// The power section's advanced block: how far to trust the headline figure,
// the most active processes and the helper's per-process rows.
#include <optional>
#include <string>
#include <vector>
#include "Models/ProcessActivityInfo.h"
#include "UI/ViewModels/PowerSectionModel.h"

namespace pylonix::dashboard {

// Seconds as "<1s", "59s" or "62m 5s" (no hour unit); this block's own
// formatter.
std::string formatAge(double seconds);

// How long the headline figure has stayed the same: "N/A" without a
// reading. A reading counts as changed when its kind differs from, or its
// watts are more than 0.05 W away from, the first reading of the current
// run, so a slow drift is still seen as a change.
std::string valueUnchangedDescription(const PowerInputs& in);

struct MetricRow {
    std::string label;
    std::string value;
    bool operator==(const MetricRow&) const = default;
};

struct ProcessActivityRow {
    std::int32_t pid = 0;
    std::string name;
    std::optional<std::string> energyText;  // "0.25W est"
    std::string cpuText;                    // "12% CPU"
    std::optional<std::string> wakeText;    // "3 wake/s", from 1.0 up
    bool operator==(const ProcessActivityRow&) const = default;
};
ProcessActivityRow processActivityRow(const ProcessActivityInfo& info);

struct ProProcessRow {
    std::int32_t pid = 0;
    std::string name;
    std::optional<std::string> energyText;  // "EI 12.3"
    std::optional<std::string> cpuText;     // "5% CPU"
    std::string pidText;                    // "pid 42"
    bool operator==(const ProProcessRow&) const = default;
};

struct ProTelemetryBlock {
    std::vector<MetricRow> rows;  // Source, Sample age, Power keys (when known)
    std::optional<std::string> error;
    std::vector<ProProcessRow> processes;  // non-aggregate, at most 5
    std::optional<std::string> emptyText;  // when no row is left
};

struct AdvancedMetricsModel {
    std::vector<MetricRow> sourceRows;
    // "Top Activity Estimate": a status line or placeholder instead of rows.
    std::optional<std::string> activityPlaceholder;
    std::vector<ProcessActivityRow> activityRows;
    std::optional<ProTelemetryBlock> proTelemetry;
};

AdvancedMetricsModel advancedMetricsModel(const PowerInputs& in,
                                          const std::vector<ProcessActivityInfo>& activities,
                                          const std::optional<std::string>& sampleStatus);

}  // namespace pylonix::dashboard
