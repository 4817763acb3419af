#pragma once
// The dashboard: one window, "Pylonix Dashboard", 480 x 700 by default. A
// scrolling column of the header, the controls and the Live tab (Pro
// Telemetry panel, sessions panel, battery, power, thermal, fan and network
// sections) or the History tab. Sections are updated in place from their
// view models once per burst of changes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <QMainWindow>

#include "Models/HelperStatus.h"
#include "Models/ProTelemetrySnapshot.h"
#include "Models/ProcessActivityInfo.h"
#include "Services/ProTelemetryService.h"
#include "Sessions/Records/PowerSession.h"
#include "UI/DashboardServices.h"
#include "UI/Services/QtExecutor.h"
#include "UI/ViewModels/DashboardFrameModel.h"
#include "UI/ViewModels/DashboardTasks.h"
#include "UI/ViewModels/SessionDeleteOutcome.h"
#include "UI/ViewModels/SessionPanelModel.h"

class QBoxLayout;
class QLabel;
class QScrollArea;

namespace pylonix {

struct AppContext;
class DiagnosticsCopy;
class SwitchToggle;

namespace history {
class SessionHistoryView;
class SessionReader;
}  // namespace history

namespace dashboard {
class BatteryGaugeView;
class CapsuleLabel;
class FanSectionView;
class NetworkSectionView;
class PowerBreakdownView;
class ProTelemetryPanel;
class ProTelemetryPanelWidget;
class ProcessSamplerLoop;
class SegmentedPicker;
class SessionPanelWidget;
class ThermalSectionView;
}  // namespace dashboard

class DashboardWindow final : public QMainWindow {
    Q_OBJECT

public:
    // The widest the content gets; a wider window centres it.
    static constexpr int maximumContentWidth = 820;

    explicit DashboardWindow(AppContext& context, QWidget* parent = nullptr);
    DashboardWindow(AppContext& context, DashboardServices services, QWidget* parent = nullptr);
    ~DashboardWindow() override;

    // Applies every pending change now (tests, screenshots, benchmarks).
    void refreshNow();
    void copyJSONReport();
    dashboard::DashboardTab tab() const { return tab_; }
    void setTab(dashboard::DashboardTab tab);
    // The recording coordinator's latest helper snapshot, which the window's
    // Pro Telemetry loop refreshes.
    const std::optional<ProTelemetrySnapshot>& latestProTelemetry() const;

    // The stored sessions as of the last reload, newest first, and the one
    // selected in the History tab; the history view gets them and the three
    // operations below.
    const std::vector<PowerSession>& sessions() const { return sessions_; }
    const std::optional<Uuid>& selectedSessionIDForTesting() const { return selectedSessionID_; }
    void setSelectedSessionIDForTesting(std::optional<Uuid> id) { selectedSessionID_ = std::move(id); }
    // Reloads the list and keeps the selection while its session is listed
    // (else the newest).
    void refreshSessions();
    // Reloads the list when another connection changed the store since the
    // last look.
    void noticeStoreChanges();
    // Asks for a file here, then writes the session's JSON-lines export on
    // the runner; `done` gets the outcome back on the GUI thread, unless the
    // window has gone. Only `done` tells of it.
    void exportSession(const PowerSession& session, std::function<void(SessionExportOutcome)> done = {});
    // One click, no confirmation; the active session too (its recording
    // ends and is released). Runs on the runner, then reloads the list and
    // calls `done` on the GUI thread with what came of it: one another
    // process records is refused. Only `done` tells of a refusal or failure.
    void deleteSession(const PowerSession& session, std::function<void(SessionDeleteOutcome)> done = {});

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitMinimumWidth();
    std::unique_ptr<DiagnosticsCopy> makeReportCopy();
    void buildHeader(QWidget* column);
    void buildControls(QWidget* column);
    void arrangeControls();
    void scheduleRefresh();
    void settingChanged(int key);
    void updatePowerSampler();
    void sampleProTelemetryNow(std::function<void(std::optional<ProTelemetrySnapshot>)> done);
    std::unique_ptr<history::SessionReader> makeSessionReader();
    void startOrStopSession();
    void viewHistory();
    std::optional<ProTelemetrySnapshot> proTelemetryForViews() const;

    AppContext& context_;
    DashboardServices services_;
    QScrollArea* scroll_ = nullptr;
    QtExecutor executor_{this};  // brings background results back to this window
    dashboard::DashboardTab tab_ = dashboard::DashboardTab::live;
    bool appeared_ = false;
    bool refreshPending_ = false;
    bool powerSectionShown_ = false;  // on screen: the window shown, not minimised, the Live tab
    std::vector<PowerSession> sessions_;
    std::optional<Uuid> selectedSessionID_;
    std::optional<long long> storeChangeCount_;

    QLabel* time_ = nullptr;
    dashboard::CapsuleLabel* version_ = nullptr;
    QWidget* controls_ = nullptr;
    QWidget* switches_ = nullptr;
    QBoxLayout* wideRow_ = nullptr;     // the tab picker and the unit, and the switches when wide
    QBoxLayout* stackedRow_ = nullptr;  // the switches when narrow
    dashboard::SegmentedPicker* tabPicker_ = nullptr;
    dashboard::SegmentedPicker* unitPicker_ = nullptr;
    SwitchToggle* highlightsSwitch_ = nullptr;
    SwitchToggle* advancedSwitch_ = nullptr;
    QWidget* live_ = nullptr;
    QWidget* history_ = nullptr;
    dashboard::ProTelemetryPanelWidget* proPanel_ = nullptr;
    dashboard::SessionPanelWidget* sessionPanel_ = nullptr;
    history::SessionHistoryView* historyView_ = nullptr;
    dashboard::BatteryGaugeView* battery_ = nullptr;
    dashboard::PowerBreakdownView* power_ = nullptr;
    dashboard::ThermalSectionView* thermal_ = nullptr;
    dashboard::FanSectionView* fans_ = nullptr;
    dashboard::NetworkSectionView* network_ = nullptr;

    std::unique_ptr<dashboard::ProTelemetryPanel> panel_;
    std::unique_ptr<dashboard::ProcessSamplerLoop> sampler_;
    std::unique_ptr<DiagnosticsCopy> copier_;
    // Guards the replies of the Pro Telemetry reads started by this window.
    std::shared_ptr<DashboardWindow*> self_;
};

}  // namespace pylonix
