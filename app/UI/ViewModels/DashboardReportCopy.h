#pragma once
// "Copy as JSON": the diagnostics report of the state at the click, with a
// fresh process sample taken off the owner's thread, put on the clipboard.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "Models/ProTelemetrySnapshot.h"
#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"
#include "UI/ViewModels/DashboardTasks.h"

namespace pylonix::dashboard {

inline constexpr const char* copyReportFailedMessage =
    "Copy as JSON failed: the diagnostics report could not be written.";

// Taken at the click.
struct ReportInputs {
    SystemPowerState state;
    std::vector<SystemPowerState> history;
    double refreshInterval = 2.0;
};

class DashboardReportCopy final {
public:
    struct Dependencies {
        BackgroundRunner& runner;
        // Blocking: the top 5 processes over 0.35 s.
        std::function<std::vector<ProcessActivityInfo>()> sampleProcesses;
        // The helper snapshot to include: the coordinator's latest while the
        // `proTelemetryEnabled` setting is on, else none.
        std::function<std::optional<ProTelemetrySnapshot>()> proTelemetry;
        // The report text; "{}" when it cannot be written.
        std::function<std::string(const ReportInputs&, const std::vector<ProcessActivityInfo>&,
                                  const std::optional<ProTelemetrySnapshot>&, Date generatedAt)>
            buildReport;
        std::function<Date()> now;
        std::function<void(const std::string&)> setClipboard;
        // A copy that could not be made leaves the clipboard alone and says so.
        std::function<void(const std::string& message)> failed;
    };

    explicit DashboardReportCopy(Dependencies deps);
    ~DashboardReportCopy();
    DashboardReportCopy(const DashboardReportCopy&) = delete;
    DashboardReportCopy& operator=(const DashboardReportCopy&) = delete;

    // Returns at once. Of overlapping copies only the latest is applied.
    void copy(ReportInputs inputs);

private:
    struct Token {
        DashboardReportCopy* copier;  // cleared by the destructor
    };
    void finish(unsigned request, const ReportInputs& inputs, std::vector<ProcessActivityInfo> processes,
                const std::optional<ProTelemetrySnapshot>& proTelemetry);

    Dependencies deps_;
    std::shared_ptr<Token> token_;
    unsigned requests_ = 0;
};

}  // namespace pylonix::dashboard
