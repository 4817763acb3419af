/*
 * Runs the Pro Telemetry panel: helper status reads and installs go through the background runner,
 * and sampling goes through sampleNow with a timer between passes. Every callback holds the shared
 * Token rather than the panel, so a callback that returns after destruction finds a null pointer
 * and does nothing. statusRequests_ numbers each status read or install so only the newest result
 * is shown, and loopGeneration_ marks which loop pass is current.
 */
#include "UI/ViewModels/ProTelemetryPanelModel.h"

namespace pylonix::dashboard {

bool helperIsReady(const std::optional<HelperStatus>& status) {
    return status && status->isUsable();
}

std::string helperStatusTitle(const std::optional<HelperStatus>& status) {
    if (!status) return "Checking helper...";
    if (!status->isInstalled) return "Helper not installed";
    return status->isUsable() ? "Helper installed" : "Helper needs reinstall";
}

std::string helperStatusDetail(const std::optional<HelperStatus>& status) {
    if (!status) return "Pro Telemetry uses a root-owned helper for privileged power samples.";
    // A usable helper with no reported version shows as "vunknown at <path>".
    if (status->isUsable()) return "v" + status->installedVersion.value_or("unknown") + " at " + status->path;
    if (status->error) return *status->error;
    return "Expected root-owned setuid helper at " + status->path;
}

Tone messageTone(MessageSeverity severity) {
    return severity == MessageSeverity::error ? Tone::orange : Tone::secondary;
}

ProTelemetryPanel::ProTelemetryPanel(Dependencies deps)
    : deps_(std::move(deps)), token_(std::make_shared<Token>(Token{this})) {}

ProTelemetryPanel::~ProTelemetryPanel() {
    // Clearing the token makes any background or sample callback still in flight return without
    // touching the panel. Cancelling the timer stops the loop callback, which holds a raw panel
    // pointer.
    token_->panel = nullptr;
    deps_.loopTimer->cancel();
}

template <class Result, class Job, class Then>
void ProTelemetryPanel::inBackground(Job job, Then then) {
    runInBackground<Result>(deps_.runner, std::move(job),
                            [token = token_, then = std::move(then)](Result result) mutable {
                                if (token->panel) then(*token->panel, std::move(result));
                            });
}

void ProTelemetryPanel::notify() {
    if (deps_.changed) deps_.changed();
}

void ProTelemetryPanel::refreshHelperStatus() {
    // Numbers grow with each read. So if read 2 returns before read 1, read 1 is dropped when it
    // arrives, because appliedStatus_ is already 2.
    const auto request = ++statusRequests_;
    inBackground<HelperStatus>(deps_.readHelperStatus, [request](ProTelemetryPanel& panel, HelperStatus status) {
        if (request <= panel.appliedStatus_) return;  // a later read is already shown
        const bool ready = status.isUsable();
        panel.applyStatus(request, std::move(status));
        // A helper that is not usable turns the setting off, but a usable one never turns it on
        // here.
        if (!ready) panel.deps_.setEnabled(false);
        panel.notify();
    });
}

void ProTelemetryPanel::applyStatus(unsigned long request, HelperStatus status) {
    appliedStatus_ = request;
    helperStatus_ = std::move(status);
}

void ProTelemetryPanel::refresh() {
    if (installing_) return;
    refreshHelperStatus();
    if (!deps_.isEnabled()) return;
    // The sample itself is not kept here; only its error reaches the message line.
    deps_.sampleNow([token = token_](std::optional<ProTelemetrySnapshot> snapshot) {
        if (token->panel && snapshot && snapshot->error)
            token->panel->showMessage({*snapshot->error, MessageSeverity::error});
    });
}

void ProTelemetryPanel::installHelper() {
    if (installing_) return;
    const auto source = deps_.bundledHelperPath();
    if (!source) {
        // No build of this program ships the helper beside it, so there is
        // nothing a rebuild would bring.
        showMessage({"This build of Pylonix has no privileged helper to install.", MessageSeverity::error});
        return;
    }
    installing_ = true;
    message_ = PanelMessage{"The system will ask for an administrator password.", MessageSeverity::information};
    notify();
    struct Outcome {
        HelperInstallResult result;
        HelperStatus status;
    };
    // The install also takes a status number, so its status outranks any read begun earlier. It is
    // dropped only if a later read has already been applied.
    const auto request = ++statusRequests_;
    inBackground<Outcome>(
        [install = deps_.installHelper, read = deps_.readHelperStatus, path = *source] {
            auto result = install(path);
            // The status is read in the same job, after the install returns, so it describes the
            // helper as the install left it.
            return Outcome{std::move(result), read()};
        },
        [request](ProTelemetryPanel& panel, Outcome outcome) {
            panel.installing_ = false;
            panel.message_ = PanelMessage{outcome.result.message, outcome.result.succeeded
                                                                      ? MessageSeverity::information
                                                                      : MessageSeverity::error};
            if (request > panel.appliedStatus_) panel.applyStatus(request, std::move(outcome.status));
            // The setting follows the outcome: on after a successful install, off after a failed
            // one.
            panel.deps_.setEnabled(outcome.result.succeeded);
            panel.notify();
        });
}

void ProTelemetryPanel::restartLoop() {
    stopLoop();
    if (!deps_.isEnabled()) return;
    loopRunning_ = true;
    // Called with the generation that stopLoop just bumped, so passes from the previous loop no
    // longer match.
    loopPass(loopGeneration_);
}

void ProTelemetryPanel::stopLoop() {
    ++loopGeneration_;
    loopRunning_ = false;
    deps_.loopTimer->cancel();
}

void ProTelemetryPanel::loopPass(unsigned generation) {
    deps_.sampleNow([token = token_, generation](std::optional<ProTelemetrySnapshot> snapshot) {
        auto* panel = token->panel;
        if (!panel || generation != panel->loopGeneration_) return;  // cancelled meanwhile
        if (snapshot && snapshot->error) panel->showMessage({*snapshot->error, MessageSeverity::error});
        // The next pass is scheduled 10 s after this sample returns, even when there was no
        // snapshot, and the timer callback checks the generation again.
        panel->deps_.loopTimer->start(proTelemetryLoopPeriod, [panel, generation] {
            if (generation == panel->loopGeneration_) panel->loopPass(generation);
        });
    });
}

void ProTelemetryPanel::showMessage(PanelMessage message) {
    message_ = std::move(message);
    notify();
}

ProTelemetryPanelView ProTelemetryPanel::view(const std::optional<ProTelemetrySnapshot>& latest) const {
    ProTelemetryPanelView v;
    v.title = helperStatusTitle(helperStatus_);
    v.detail = helperStatusDetail(helperStatus_);
    v.toggleEnabled = helperIsReady(helperStatus_);
    v.installTitle = installing_ ? "Installing..." : "Install Helper";
    v.installEnabled = !installing_;
    v.refreshEnabled = !installing_;
    if (deps_.isEnabled() && latest) v.lastSampleAt = latest->sampledAt;
    v.message = message_;
    return v;
}

}  // namespace pylonix::dashboard
