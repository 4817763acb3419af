#include "UI/ViewModels/DiagnosticsCopy.h"

#include "Services/ProcessActivityService.h"

namespace pylonix::Dropdown {

DiagnosticsCopy::ProcessSampler DiagnosticsCopy::defaultSampler() {
    return [] { return ProcessActivityService().sampleTopProcesses(5, 0.35); };
}

DiagnosticsCopy::DiagnosticsCopy(Executor& owner, BackgroundRunner background, ProcessSampler sampler,
                                 ReportFormatter formatter, ClipboardWriter clipboard, std::function<Date()> now)
    : owner_(owner),
      background_(std::move(background)),
      sampler_(std::move(sampler)),
      formatter_(std::move(formatter)),
      clipboard_(std::move(clipboard)),
      now_(std::move(now)) {
    if (!background_) {
        worker_ = std::make_unique<SerialWorker>();
        background_ = [worker = worker_.get()](std::function<void()> work) { worker->post(std::move(work)); };
    }
}

DiagnosticsCopy::~DiagnosticsCopy() {
    alive_.reset();  // results still on their way are dropped
}

void DiagnosticsCopy::copy(ReportInputs inputs) {
    const std::uint64_t request = ++latest_;
    auto shared = std::make_shared<const ReportInputs>(std::move(inputs));
    std::weak_ptr<const bool> alive = alive_;
    background_([this, &owner = owner_, sampler = sampler_, shared, request, alive] {
        auto processes = sampler ? sampler() : std::vector<ProcessActivityInfo>{};
        owner.post([this, shared, request, alive, processes = std::move(processes)] {
            if (alive.expired()) return;
            finish(request, *shared, processes);
        });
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
