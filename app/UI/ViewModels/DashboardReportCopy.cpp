/*
 * Copies the report without blocking. copy numbers the request, reads the helper snapshot at the
 * click, and runs the process sample through the runner. finish then builds the report and sets
 * the clipboard on the owner's thread. A shared Token, cleared by the destructor, lets callbacks
 * that outlive this object skip it.
 */
#include "UI/ViewModels/DashboardReportCopy.h"

namespace pylonix::dashboard {

DashboardReportCopy::DashboardReportCopy(Dependencies deps)
    : deps_(std::move(deps)), token_(std::make_shared<Token>(Token{this})) {}

DashboardReportCopy::~DashboardReportCopy() {
    token_->copier = nullptr;
}

void DashboardReportCopy::copy(ReportInputs inputs) {
    // Each click gets a new number, and finish drops any result whose number is no longer the
    // latest.
    const unsigned request = ++requests_;
    auto proTelemetry = deps_.proTelemetry();
    auto shared = std::make_shared<const ReportInputs>(std::move(inputs));
    runInBackground<std::vector<ProcessActivityInfo>>(
        deps_.runner, deps_.sampleProcesses,
        [token = token_, request, shared, proTelemetry = std::move(proTelemetry)](
            std::vector<ProcessActivityInfo> processes) {
            if (token->copier) token->copier->finish(request, *shared, std::move(processes), proTelemetry);
        });
}

void DashboardReportCopy::finish(unsigned request, const ReportInputs& inputs,
                                 std::vector<ProcessActivityInfo> processes,
                                 const std::optional<ProTelemetrySnapshot>& proTelemetry) {
    if (request != requests_) return;  // a later copy owns the clipboard
    const auto report = deps_.buildReport(inputs, processes, proTelemetry, deps_.now());
    // An empty or "{}" report only sends the failure message and leaves the clipboard alone.
    if (report.empty() || report == "{}") {
        deps_.failed(copyReportFailedMessage);
        return;
    }
    deps_.setClipboard(report);
}

}  // namespace pylonix::dashboard
