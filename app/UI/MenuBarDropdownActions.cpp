/*
 * Wires the dropdown's buttons and shortcuts to app actions. contextActions builds the action set
 * from the shared context, with start and stop going through the recording coordinator and stamped
 * with the context clock. The member methods call an action only when it is set.
 */
#include "UI/MenuBarDropdown.h"

#include <QKeySequence>
#include <QShortcut>

#include "Recording/SessionRecordingCoordinator.h"
#include "UI/AppContext.h"
#include "Utilities/Clock.h"

namespace pylonix {

// The lambdas capture references to the context's coordinator and clock, so the context must
// outlive the returned actions.
MenuBarDropdown::Actions MenuBarDropdown::contextActions(AppContext& context) {
    // The session start() returns is not kept: the session block shows what
    // the recorder reports (RecordingSignals).
    auto& coordinator = context.coordinator;
    const Clock& clock = context.clock;
    return {context.openDashboard, context.quit,
            [&coordinator, &clock](double sampleInterval) {
                coordinator.start(std::nullopt, PowerSessionSource::app, sampleInterval, clock.wallNow());
            },
            [&coordinator, &clock] { coordinator.stop(clock.wallNow()); }};
}

MenuBarDropdown::ReportCopy MenuBarDropdown::contextReportCopy(dashboard::BackgroundRunner* runner) {
    return {&DiagnosticsCopy::report, {}, {}, runner};
}

void MenuBarDropdown::installShortcuts() {
    auto* dashboardShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    connect(dashboardShortcut, &QShortcut::activated, this, [this] { openDashboard(); });
    auto* quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quitShortcut, &QShortcut::activated, this, [this] { quit(); });
}

void MenuBarDropdown::openDashboard() {
    if (actions_.openDashboard) actions_.openDashboard();
}

void MenuBarDropdown::quit() {
    if (actions_.quit) actions_.quit();
}

void MenuBarDropdown::sessionButtonClicked() {
    // When the active session is recorded elsewhere, it cannot be stopped from here, and the click
    // falls through to starting one.
    if (session_.activeTitle && !session_.recordedElsewhereBy) {
        if (actions_.stopSession) actions_.stopSession();
    } else if (actions_.startSession) {
        // The stored value as it is: the setting, not the engine's interval.
        actions_.startSession(settings_.read ? settings_.read().refreshInterval : Dropdown::defaultRefreshInterval);
    }
}

void MenuBarDropdown::copyReport() {
    // The report uses the same interval fallback as the session button.
    copy_->copy({source_->currentState(), source_->history(),
                 settings_.read ? settings_.read().refreshInterval : Dropdown::defaultRefreshInterval});
}

}  // namespace pylonix
