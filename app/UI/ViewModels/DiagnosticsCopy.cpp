/*
 * Runs the clipboard copy: the inputs are shared immutably, the sampler runs on the runner, and
 * finish applies only the latest request. A weak pointer to alive_ lets results that arrive after
 * destruction be dropped. Without a given runner, the object builds a JoinedRunner of its own on
 * the owner executor.
 */
#include "UI/ViewModels/DiagnosticsCopy.h"

#include "Services/ProcessActivityService.h"
#include "Shared/JSONFormatter.h"
#include "UI/ViewModels/JoinedRunner.h"

namespace pylonix {

DiagnosticsCopy::ProcessSampler DiagnosticsCopy::defaultSampler() {
    return [] { return ProcessActivityService().sampleTopProcesses(5, 0.35); };
}

std::optional<std::string> DiagnosticsCopy::report(const ReportInputs& inputs,
                                                   const std::vector<ProcessActivityInfo>& processes,
                                                   Date generatedAt) {
    auto text = JSONFormatter::formatSystemReport(inputs.state, inputs.history, inputs.refreshInterval, processes,
                                                  inputs.proTelemetry, generatedAt);
    // "{}" is a report that could not be written: it must not replace what
    // the user has on the clipboard.
    if (text == "{}") return std::nullopt;
    return text;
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
            // The destructor resets alive_, which expires this weak pointer, so `this` is not used
            // after destruction.
            if (alive.expired()) return;
            finish(request, *shared, processes);
        });
}

void DiagnosticsCopy::finish(std::uint64_t request, const ReportInputs& inputs,
                             const std::vector<ProcessActivityInfo>& processes) {
    if (request != latest_) return;  // a newer click owns the clipboard
    std::optional<std::string> text;
    if (formatter_) text = formatter_(inputs, processes, now_());
    if (text) clipboard_(*text);
    // The handler reports a failure whenever no text was produced, including when no formatter is
    // set.
    if (outcome_) outcome_(!text);
}

}  // namespace pylonix
