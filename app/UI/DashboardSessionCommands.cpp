// The dashboard's session commands: the list and its selection, start and
// stop, the History tab's reader, export and delete.
#include "UI/DashboardWindow.h"

#include <QPointer>

#include "Recording/PowerSessionRecorder.h"
#include "Recording/SessionRecordingCoordinator.h"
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

void DashboardWindow::deleteSession(const PowerSession& session, std::function<void(SessionDeleteOutcome)> done) {
    auto& recorder = context_.recorder;
    auto& store = recorder.store();
    if (!store.file()) {
        recorder.deleteSession(session);
        refreshSessions();
        const auto& error = recorder.lastError().get();
        if (done) done(error ? SessionDeleteOutcome{SessionDeleteOutcome::Kind::failed, *error} : SessionDeleteOutcome{});
        return;
    }
    // The recording this app makes may go (its recorder then lets go of
    // it); one another process makes is refused.
    const bool recordedHere = recorder.activeSession().get() && recorder.activeSession().get()->id == session.id;
    struct Outcome {
        std::optional<std::string> error;
        bool refused = false;  // another process records it
    };
    runInBackground<Outcome>(
        *services_.runner,
        [file = *store.file(), appVersion = store.appVersion(), session, recordedHere]() -> Outcome {
            try {
                PowerSessionStore own(appVersion, file, false);
                own.deleteSession(session, recordedHere);
                return {};
            } catch (const SessionRecordedElsewhere& refused) {
                return {std::string(refused.what()) + "\n" + howToStopRecording(refused.session), true};
            } catch (...) {
                return {exceptionText(std::current_exception())};
            }
        },
        [window = QPointer<DashboardWindow>(this), session, done = std::move(done)](Outcome outcome) {
            if (!window) return;
            window->context_.recorder.sessionDeleted(session, outcome.error, outcome.refused);
            window->refreshSessions();
            if (!done) return;
            // Told where Delete was clicked too, not only in the recorder's
            // error line on the Live tab and in the popup.
            using Kind = SessionDeleteOutcome::Kind;
            if (!outcome.error) return done({});
            done({outcome.refused ? Kind::refused : Kind::failed, std::move(*outcome.error)});
        });
}

}  // namespace pylonix
