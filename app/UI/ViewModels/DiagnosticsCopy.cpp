#include "UI/ViewModels/DiagnosticsCopy.h"

#include "Services/ProcessActivityService.h"
#include "UI/ViewModels/JoinedRunner.h"

namespace pylonix::Dropdown {

DiagnosticsCopy::ProcessSampler DiagnosticsCopy::defaultSampler() {
    return [] { return ProcessActivityService().sampleTopProcesses(5, 0.35); };
}

DiagnosticsCopy::DiagnosticsCopy(Executor& owner, dashboard::BackgroundRunner* runner, ProcessSampler sampler,
                                 ReportFormatter formatter, ClipboardWriter clipboard, std::function<Date()> now)
    : ownRunner_(runner ? nullptr : std::make_unique<dashboard::JoinedRunner>(owner)),
      runner_(runner ? *runner : *ownRunner_),
      sampler_(std::move(sampler)),
      formatter_(std::move(formatter)),
      clipboard_(std::move(clipboard)),
      now_(std::move(now)) {}

DiagnosticsCopy::~DiagnosticsCopy() {
    alive_.reset();  // results still on their way are dropped
}

void DiagnosticsCopy::copy(ReportInputs inputs) {
    const std::uint64_t request = ++latest_;
    auto shared = std::make_shared<const ReportInputs>(std::move(inputs));
    auto sampler = sampler_;
    dashboard::runInBackground<std::vector<ProcessActivityInfo>>(
        runner_, [sampler] { return sampler ? sampler() : std::vector<ProcessActivityInfo>{}; },
        [this, shared, request, alive = std::weak_ptr<const bool>(alive_)](std::vector<ProcessActivityInfo> processes) {
            if (alive.expired()) return;
            finish(request, *shared, processes);
        });
}

void DiagnosticsCopy::finish(std::uint64_t request, const ReportInputs& inputs,
                             const std::vector<ProcessActivityInfo>& processes) {
    if (request != latest_) return;  // a newer click owns the clipboard
    std::optional<std::string> report;
    if (formatter_) report = formatter_(inputs, processes, now_());
    if (report) clipboard_(*report);
    if (outcome_) outcome_(!report);
}

}  // namespace pylonix::Dropdown
