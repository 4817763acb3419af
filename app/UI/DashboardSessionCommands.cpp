// The dashboard's session commands: the list and its selection, start and
// stop, the History tab's reader, export and delete.
#include "UI/DashboardWindow.h"

#include <QPointer>

#include "Recording/PowerSessionRecorder.h"
#include "Recording/SessionRecordingCoordinator.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "UI/AppContext.h"
#include "UI/Services/AppSettings.h"
#include "UI/Components/SessionPanelWidget.h"
#include "UI/Sessions/SessionHistoryView.h"
#include "UI/ViewModels/SessionReader.h"
#include "Utilities/ExceptionText.h"

namespace pylonix {

using namespace dashboard;

void DashboardWindow::noticeStoreChanges() {
    std::optional<long long> count;
    try {
        count = context_.recorder.store().othersChangeCount();
    } catch (const std::exception&) {
        return;  // the next poll looks again
    }
    if (count == storeChangeCount_) return;
    storeChangeCount_ = count;
    refreshSessions();
}

void DashboardWindow::refreshSessions() {
    sessions_ = context_.recorder.sessions();
    selectedSessionID_ = repairedSelection(sessions_, selectedSessionID_);
    historyView_->setSessions(sessions_, selectedSessionID_);
    const auto& elsewhere = context_.recorder.recordedElsewhere().get();
    historyView_->recordingElsewhere(elsewhere ? std::optional(elsewhere->session.id) : std::nullopt);
    scheduleRefresh();
}

std::unique_ptr<history::SessionReader> DashboardWindow::makeSessionReader() {
    auto& recorder = context_.recorder;
    // A second connection to the file reads off the GUI thread; a store in
    // memory has no file to share, so its (small) sessions are read here.
    if (const auto& file = recorder.store().file())
        return std::make_unique<history::BackgroundSessionReader>(*file, recorder.store().appVersion(), executor_);
    return std::make_unique<history::InlineSessionReader>(
        [&recorder](const PowerSession& s) { return recorder.summary(s); },
        [&recorder](const PowerSession& s) { return recorder.report(s); });
}

// The typed name is cleared only when the start succeeds: a failed start
// keeps it for the next try.
void DashboardWindow::startOrStopSession() {
    if (context_.recorder.activeSession().get()) {
        context_.coordinator.stop(services_.now());
    } else if (context_.coordinator.start(sessionPanel_->name(), PowerSessionSource::app,
                                          context_.settings.refreshInterval(), services_.now())) {
        sessionPanel_->setName("");
    }
    refreshSessions();
}

void DashboardWindow::viewHistory() {
    refreshSessions();
    setTab(DashboardTab::history);
}

// The long store work (an export of a long session takes seconds, a
// delete tens of seconds) runs on the runner through a connection of its
// own to the store's file; a store in memory has no file to share, so its
// (small) sessions are handled here.
void DashboardWindow::exportSession(const PowerSession& session, std::function<void(SessionExportOutcome)> done) {
    // The outcome goes back to where the export was asked for (the History
    // tab's report), and nowhere else.
    auto finish = [window = QPointer<DashboardWindow>(this), done = std::move(done)](SessionExportOutcome outcome) {
        if (window && done) done(std::move(outcome));
    };
    const auto path = chooseExportFile(session, services_.chooseExportFile);
    if (!path) return finish({});
    auto& store = context_.recorder.store();
    const Date exportedAt = services_.now();
    if (!store.file()) {
        finish(writeExport(session, *path, [&store, exportedAt](const PowerSession& s, const std::filesystem::path& p) {
            return store.exportJSONL(s, exportedAt, p);
        }));
        return;
    }
    runInBackground<SessionExportOutcome>(
        *services_.runner,
        [file = *store.file(), appVersion = store.appVersion(), session, path = *path, exportedAt] {
            return writeExport(session, path, [&](const PowerSession& s, const std::filesystem::path& p) {
                PowerSessionStore own(appVersion, file, false);
                return own.exportJSONL(s, exportedAt, p);
            });
        },
        std::move(finish));
}

namespace {

// What came of `remove` (a delete on a store, opening it included).
template <class Remove>
SessionDeleteOutcome deleteOutcome(Remove&& remove) {
    using Kind = SessionDeleteOutcome::Kind;
    try {
        remove();
        return {};
    } catch (const SessionRecordedElsewhere& refused) {
        return {Kind::refused, std::string(refused.what()) + "\n" + howToStopRecording(refused.session)};
    } catch (...) {
        return {Kind::failed, exceptionText(std::current_exception())};
    }
}

}  // namespace

void DashboardWindow::deleteSession(const PowerSession& session, std::function<void(SessionDeleteOutcome)> done) {
    auto& recorder = context_.recorder;
    auto& store = recorder.store();
    // The recording this app makes may go (its recorder then lets go of
    // it); one another process makes is refused.
    const bool recordedHere = recorder.activeSession().get() && recorder.activeSession().get()->id == session.id;
    // A refusal or failure goes back to where Delete was clicked (the History
    // tab's report), as an export's outcome does, and nowhere else: the
    // recorder's error (the Live tab's and the popup's line) is for what the
    // recorder does, and would outlive the user's dismissing it there.
    auto finish = [window = QPointer<DashboardWindow>(this), session, done = std::move(done)](
                      SessionDeleteOutcome outcome) {
        if (!window) return;
        auto& recorder = window->context_.recorder;
        if (outcome.kind == SessionDeleteOutcome::Kind::deleted) recorder.sessionDeleted(session);
        // History keeps a refusal while the recording it names goes on: the
        // recorder learns of that recording now, not at its next look.
        if (outcome.kind == SessionDeleteOutcome::Kind::refused) recorder.followStore();
        window->refreshSessions();
        if (done) done(std::move(outcome));
    };
    if (!store.file()) {
        finish(deleteOutcome([&] { store.deleteSession(session, recordedHere); }));
        return;
    }
    runInBackground<SessionDeleteOutcome>(
        *services_.runner,
        [file = *store.file(), appVersion = store.appVersion(), session, recordedHere] {
            return deleteOutcome([&] {
                PowerSessionStore own(appVersion, file, false);
                own.deleteSession(session, recordedHere);
            });
        },
        std::move(finish));
}

}  // namespace pylonix
