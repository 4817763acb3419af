#pragma once
// The tray app: its long-lived objects, built once in order at start, and
// its windows (tray popup, dashboard, settings, or the window that stands in
// for a missing tray).
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>

#include "Engine/MetricsEngine.h"
#include "Recording/PowerSessionRecorder.h"
#include "Recording/SessionRecordingCoordinator.h"
#include "UI/AppContext.h"
#include "UI/Services/EngineSignals.h"
#include "UI/Services/QtExecutor.h"
#include "UI/Services/RecordingSignals.h"
#include "UI/ViewModels/JoinedRunner.h"

class QMenu;
class QSystemTrayIcon;

namespace pylonix {

class AppSettings;
class DashboardWindow;
class SettingsView;
class TrayPopup;

// The session store at `file` (default: the user's store file), or, when
// that cannot be opened, a store in memory for this run: recording still
// works, it is just not kept. Throws only when the memory store fails too.
std::unique_ptr<PowerSessionStore> openSessionStore(const std::optional<std::filesystem::path>& file = std::nullopt);

class PylonixApp final : public QObject {
    Q_OBJECT

public:
    static constexpr int historyLimit = 60;

    // Reads the stored interval (normalised to the 0.5 s grid within
    // 0.5...60 s) and low-impact mode into a new engine; the engine does not
    // poll until a window starts it, unless the store holds an active
    // session: that recording resumes at once. `settings`, `loginItems` and
    // `clock` must outlive the app.
    // `proTelemetryProvider`, when given, stands in for this machine's helper
    // (tests); it answers on the GUI thread.
    PylonixApp(AppSettings& settings, LoginItemService& loginItems, std::unique_ptr<TelemetrySources> sources,
               const Clock& clock = systemClock(), RecorderReads recorderReads = RecorderReads::live(),
               ProTelemetryProvider proTelemetryProvider = {});
    ~PylonixApp() override;

    // Puts the icon in the tray, or, without a tray, opens the window that
    // stands in for it; and follows the tray as it goes and comes back.
    void start();
    // The tray went (the window stands in for it) or came back (the window
    // goes, the icon is back).
    void setTrayAvailable(bool available);

    void openDashboard();
    void openSettings();
    // Leaves the event loop. A recording stays active in the store (every
    // sample appended so far is on disk) and resumes at the next start.
    void quit();

    AppContext& context() { return context_; }
    DashboardWindow* dashboardForTesting() const;
    SettingsView* settingsWindowForTesting() const;
    TrayPopup* popupForTesting() const { return popup_.get(); }
    QWidget* noTrayWindowForTesting() const { return noTrayWindow_.get(); }

private slots:
    void trayHostChanged();

private:
    void startTray();
    void startWithoutTray();
    QMenu* buildMenu(QWidget* parent);
    void addSettingsShortcut(QWidget* window);
    // Over the engine (constructed before the coordinator that takes them).
    RecordingHooks recordingHooks(AppSettings& settings, const Clock& clock, ProTelemetryProvider proTelemetryProvider);

    QtExecutor executor_{this};
    // Its jobs use none of the members below; it is joined after them all,
    // the windows included.
    dashboard::JoinedRunner runner_{executor_};
    MetricsEngine engine_;
    EngineSignals engineSignals_;
    // After the engine: the coordinator samples through it. The recorder
    // holds the store.
    PowerSessionRecorder recorder_;
    SessionRecordingCoordinator coordinator_;
    RecordingSignals recordingSignals_;
    AppContext context_;

    QPointer<DashboardWindow> dashboard_;
    QPointer<SettingsView> settingsWindow_;
    std::unique_ptr<TrayPopup> popup_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QWidget> noTrayWindow_;
};

}  // namespace pylonix
