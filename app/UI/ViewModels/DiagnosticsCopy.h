#pragma once
// The diagnostics report copied to the clipboard, by the dropdown's "Copy
// JSON Report" and the dashboard's "Copy as JSON": the inputs are taken at the
// click, the process sample (which blocks for a fraction of a second) runs off
// the owner's thread, and the finished report is put on the clipboard back on
// the owner's thread, only for the latest click and only while this object
// lives. A report that cannot be produced leaves the clipboard untouched.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Models/ProTelemetrySnapshot.h"
#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"
#include "Utilities/Date.h"
#include "UI/ViewModels/DashboardTasks.h"
#include "Utilities/Executor.h"

namespace pylonix {

// Taken at the click.
struct ReportInputs {
    SystemPowerState state;
    std::vector<SystemPowerState> history;
    double refreshInterval = 2.0;
    // The dashboard's: the coordinator's latest while the `proTelemetryEnabled`
    // setting is on. The dropdown never gives one.
    std::optional<ProTelemetrySnapshot> proTelemetry;
};

class DiagnosticsCopy final {
public:
    // Blocking; runs on a background thread.
    using ProcessSampler = std::function<std::vector<ProcessActivityInfo>()>;
    // The report text, or none when it cannot be produced.
    using ReportFormatter = std::function<std::optional<std::string>(
        const ReportInputs&, const std::vector<ProcessActivityInfo>&, Date generatedAt)>;
    using ClipboardWriter = std::function<void(const std::string&)>;
    // Told on the owner's thread after each applied copy: true when it failed.
    using OutcomeHandler = std::function<void(bool failed)>;

    // The process sample of both windows: 5 processes over 0.35 s.
    static ProcessSampler defaultSampler();
    // The diagnostics report of `inputs`; none when it cannot be written.
    static std::optional<std::string> report(const ReportInputs& inputs,
                                             const std::vector<ProcessActivityInfo>& processes, Date generatedAt);

    // The sample runs on `runner` (the app's); none: on a runner of this
    // object's own that reports through `owner` and is joined when it goes.
    DiagnosticsCopy(Executor& owner, dashboard::BackgroundRunner* runner, ProcessSampler sampler,
                    ReportFormatter formatter, ClipboardWriter clipboard, std::function<Date()> now = &currentDate);
    ~DiagnosticsCopy();
    DiagnosticsCopy(const DiagnosticsCopy&) = delete;
    DiagnosticsCopy& operator=(const DiagnosticsCopy&) = delete;

    void setOutcomeHandler(OutcomeHandler handler) { outcome_ = std::move(handler); }
    // Returns at once.
    void copy(ReportInputs inputs);

private:
    void finish(std::uint64_t request, const ReportInputs& inputs, const std::vector<ProcessActivityInfo>& processes);

    std::unique_ptr<dashboard::BackgroundRunner> ownRunner_;  // joined last, after the rest has gone
    dashboard::BackgroundRunner& runner_;
    ProcessSampler sampler_;
    ReportFormatter formatter_;
    ClipboardWriter clipboard_;
    std::function<Date()> now_;
    OutcomeHandler outcome_;
    std::uint64_t latest_ = 0;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

namespace dashboard {

// The dashboard says so in its panel; the dropdown, on its button.
inline constexpr const char* copyReportFailedMessage =
    "Copy as JSON failed: the diagnostics report could not be written.";

}  // namespace dashboard
}  // namespace pylonix
