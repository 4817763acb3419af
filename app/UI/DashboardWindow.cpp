// The dashboard's wiring: its sections and loops, the tab, and the refresh
// from the view models once per burst of changes.
#include "UI/DashboardWindow.h"

#include <QAction>
#include <QEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "Engine/MetricsEngine.h"
#include "UI/AppContext.h"
#include "UI/Services/AppSettings.h"
#include "UI/Components/BatteryGaugeView.h"
#include "UI/Components/DateTexts.h"
#include "UI/Components/FanSectionView.h"
#include "UI/Components/LayoutFence.h"
#include "UI/Components/NetworkSectionView.h"
#include "UI/Components/PowerBreakdownView.h"
#include "UI/Components/ProTelemetryPanelWidget.h"
#include "UI/Components/SegmentedPicker.h"
#include "UI/Components/SessionPanelWidget.h"
#include "UI/Components/SwitchToggle.h"
#include "UI/Components/ThermalSectionView.h"
#include "UI/Services/EngineSignals.h"
#include "UI/Services/RecordingSignals.h"
#include "UI/Sessions/SessionHistoryView.h"
#include "UI/ViewModels/BatterySectionModel.h"
#include "UI/ViewModels/DiagnosticsCopy.h"
#include "UI/ViewModels/FanSectionModel.h"
#include "UI/ViewModels/NetworkSectionModel.h"
#include "UI/ViewModels/ProTelemetryPanelModel.h"
#include "UI/ViewModels/ProcessSamplerLoop.h"
#include "UI/ViewModels/ThermalSectionModel.h"

namespace pylonix {

using namespace dashboard;
using Key = AppSettings::Key;

// Uses this machine's services, run on the app context's runner.
DashboardWindow::DashboardWindow(AppContext& context, QWidget* parent)
    : DashboardWindow(context, DashboardServices::live(context.runner), parent) {}

DashboardWindow::DashboardWindow(AppContext& context, DashboardServices services, QWidget* parent)
    : QMainWindow(parent),
      context_(context),
      services_(std::move(services)),
      self_(std::make_shared<DashboardWindow*>(this)) {
    setObjectName("dashboardWindow");
    setWindowTitle("Pylonix Dashboard");
    resize(480, 700);

    auto* toolbar = addToolBar("Dashboard");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    auto* copy = toolbar->addAction("Copy as JSON");
    copy->setObjectName("copyAsJSONAction");
    connect(copy, &QAction::triggered, this, &DashboardWindow::copyJSONReport);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    column->setObjectName("dashboardColumn");
    // The column's floor, which fitMinimumWidth turns into the scroll area's minimum width.
    column->setMinimumSize(420, 500);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    // Header, then controls, so both sit above the two tabs in the column.
    buildHeader(column);
    buildControls(column);

    auto& settings = context_.settings;
    // The panel loop gets its own timer, reads the helper through the coordinator, reads and
    // writes the Pro Telemetry flag in the settings, and has scheduleRefresh as its callback.
    panel_ = std::make_unique<ProTelemetryPanel>(ProTelemetryPanel::Dependencies{
        *services_.runner, services_.makeTimer(), services_.readHelperStatus, services_.installHelper,
        services_.bundledHelperPath,
        [this](auto done) { sampleProTelemetryNow(std::move(done)); },
        [&settings] { return settings.proTelemetryEnabled(); },
        [&settings](bool on) { settings.setFlag(Key::proTelemetryEnabled, on); }, [this] { scheduleRefresh(); }});
    // The process sampler runs its passes on the runner and reads the refresh interval from the
    // settings; updatePowerSampler starts and stops it.
    sampler_ = std::make_unique<ProcessSamplerLoop>(ProcessSamplerLoop::Dependencies{
        *services_.runner, services_.makeTimer(), services_.sampleProcessPass,
        [&settings] { return settings.refreshInterval(); }, [this] { scheduleRefresh(); }});
    copier_ = makeReportCopy();

    live_ = new QWidget;
    live_->setObjectName("liveTab");
    auto* liveColumn = new QVBoxLayout(live_);
    liveColumn->setContentsMargins(0, 0, 0, 0);
    liveColumn->setSpacing(16);
    // The widget only forwards: its switch writes the setting and its buttons call the panel loop,
    // whose state comes back through the next refreshNow.
    proPanel_ = new ProTelemetryPanelWidget(
        {[&settings](bool on) { settings.setFlag(Key::proTelemetryEnabled, on); },
         [this] { panel_->installHelper(); }, [this] { panel_->refresh(); }});
    // Each section in a fence: a poll's new figures are laid out within their
    // section, and the window only when a section's size changes.
    liveColumn->addWidget(new LayoutFence(proPanel_));
    auto* sessions = new SectionBox("Measurement Sessions");
    sessions->setObjectName("sessionPanel");
    sessionPanel_ = new SessionPanelWidget({[this] { startOrStopSession(); }, [this] { viewHistory(); }});
    sessions->content()->addWidget(sessionPanel_);
    liveColumn->addWidget(new LayoutFence(sessions));
    battery_ = new BatteryGaugeView;
    power_ = new PowerBreakdownView;
    thermal_ = new ThermalSectionView;
    fans_ = new FanSectionView;
    network_ = new NetworkSectionView;
    // Five sections in a fixed order; refreshNow shows or hides each one.
    for (QWidget* section : std::initializer_list<QWidget*>{battery_, power_, thermal_, fans_, network_})
        liveColumn->addWidget(new LayoutFence(section));
    layout->addWidget(live_);

    history_ = new QWidget;
    history_->setObjectName("historyTab");
    auto* historyColumn = new QVBoxLayout(history_);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    // The view gets the session reader, its own timer and four callbacks. The last keeps the
    // selection in selectedSessionID_, so refreshSessions can keep it.
    historyView_ = new history::SessionHistoryView(
        makeSessionReader(), services_.makeTimer(),
        {[this] { refreshSessions(); },
         [this](const PowerSession& s, std::function<void(SessionExportOutcome)> done) {
             exportSession(s, std::move(done));
         },
         [this](const PowerSession& s, std::function<void(SessionDeleteOutcome)> done) {
             deleteSession(s, std::move(done));
         },
         [this](const std::optional<Uuid>& id) { selectedSessionID_ = id; }});
    historyColumn->addWidget(historyView_);
    // Hidden from the start because tab_ starts at live; refreshNow then keeps both tabs'
    // visibility in step with tab_.
    history_->hide();
    layout->addWidget(history_);
    // The stretch keeps a short tab at the top of the column.
    layout->addStretch();

    scroll->setWidget(column);
    setCentralWidget(scroll);
    // Never narrower than the content, so nothing scrolls sideways; when
    // wide, the column keeps a readable width in the middle.
    column->setMaximumWidth(maximumContentWidth);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_ = scroll;
    // The filter refits the minimum width on each layout request of the column; the first fit is
    // made right away.
    column->installEventFilter(this);
    fitMinimumWidth();

    new EngineWatchWhileShown(context_.engine, this);
    connect(&context_.engineSignals, &EngineSignals::changed, this, &DashboardWindow::scheduleRefresh);
    // The list follows the store: a session started or ended in this process
    // (the tray, a stop) changes the active session; one started elsewhere
    // (the command line) shows at the next poll through the store's counter
    // of other connections' commits.
    connect(&context_.engineSignals, &EngineSignals::changed, this, &DashboardWindow::noticeStoreChanges);
    connect(&context_.recordingSignals, &RecordingSignals::activeSessionChanged, this,
            &DashboardWindow::refreshSessions);
    // This app's own samples leave the counter alone: its recording moves
    // the rows of the sessions still recording.
    connect(&context_.recordingSignals, &RecordingSignals::activeSummaryChanged, historyView_,
            &history::SessionHistoryView::activeSessionsChanged);
    connect(&context_.recordingSignals, &RecordingSignals::changed, this, &DashboardWindow::scheduleRefresh);
    connect(&settings, &AppSettings::changed, this, [this](Key key) { settingChanged(static_cast<int>(key)); });
    // Fills every control and section once before the first show.
    refreshNow();
}

// Nulling the shared pointer makes any Pro Telemetry reply still on its way skip its callback.
DashboardWindow::~DashboardWindow() {
    *self_ = nullptr;
    // The history view goes first: its reader posts through executor_, a
    // member destroyed before Qt deletes the child widgets.
    delete historyView_;
}

// The controls are placed again because the width is settled once the window is shown. Only the
// first show starts the engine if it is not running, reads the helper's status, restarts the panel
// loop and loads the sessions; every show rechecks the sampler.
void DashboardWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    arrangeControls();
    if (!appeared_) {
        appeared_ = true;
        if (!context_.engine.isRunning().get()) context_.engine.start();
        panel_->refreshHelperStatus();
        panel_->restartLoop();
        refreshSessions();
    }
    updatePowerSampler();
}

void DashboardWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    updatePowerSampler();
}

void DashboardWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimising and restoring arrive as a window-state change, which may start or stop the
    // sampler.
    if (event->type() == QEvent::WindowStateChange) updatePowerSampler();
}

void DashboardWindow::setTab(DashboardTab tab) {
    // Repeating the current tab returns here, so the history list is not reloaded for nothing.
    if (tab == tab_) return;
    tab_ = tab;
    tabPicker_->setCurrent(tab == DashboardTab::live ? 0 : 1);
    // Showing the history reloads the list (through the view's refresh).
    if (tab == DashboardTab::history) {
        // The unit is set before appear, so the list appear reloads uses the chosen unit.
        historyView_->setUseFahrenheit(context_.settings.useFahrenheit());
        historyView_->appear();
    } else {
        historyView_->disappear();
    }
    scheduleRefresh();
}

void DashboardWindow::settingChanged(int raw) {
    switch (static_cast<Key>(raw)) {
        // Every key ends in a scheduled refresh; only these three also reach a loop or the history
        // view.
        case Key::proTelemetryEnabled: panel_->restartLoop(); break;
        case Key::useFahrenheit: historyView_->setUseFahrenheit(context_.settings.useFahrenheit()); break;
        case Key::showAdvancedMetrics:
            // Restarted only while the power section is on screen; otherwise updatePowerSampler
            // picks up the setting when it shows.
            if (powerSectionShown_) sampler_->restart(context_.settings.showAdvancedMetrics());
            break;
        default: break;
    }
    scheduleRefresh();
}

void DashboardWindow::updatePowerSampler() {
    // Processes are sampled only for rows on screen: not while the window is
    // minimised or hidden.
    const bool shown = appeared_ && isVisible() && !isMinimized() && tab_ == DashboardTab::live &&
                       power_->isVisibleTo(live_);
    // Only a change of the on-screen state starts or stops the sampler, so the repeated calls from
    // refreshNow and the window events cost nothing.
    if (shown == powerSectionShown_) return;
    powerSectionShown_ = shown;
    if (shown)
        sampler_->restart(context_.settings.showAdvancedMetrics());
    else
        sampler_->stop();
}

void DashboardWindow::scheduleRefresh() {
    // Coalesces a burst: the first call arms a zero-delay timer and later calls return here, so
    // three engine changes before the event loop turns give one refreshNow.
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refreshNow in between clears the flag, and this call then does nothing.
        if (refreshPending_) refreshNow();
    });
}

void DashboardWindow::sampleProTelemetryNow(std::function<void(std::optional<ProTelemetrySnapshot>)> done) {
    // The coordinator keeps the one latest snapshot for the whole app, so a
    // recording and this window never read the helper twice for it.
    context_.coordinator.sampleProTelemetryNow(
        [self = self_, done = std::move(done)](std::optional<ProTelemetrySnapshot> snapshot) {
            // The copied self_ is null once the window is destroyed, so a late reply is dropped.
            if (*self) done(std::move(snapshot));
        });
}

const std::optional<ProTelemetrySnapshot>& DashboardWindow::latestProTelemetry() const {
    return context_.coordinator.latestProTelemetry().get();
}

std::optional<ProTelemetrySnapshot> DashboardWindow::proTelemetryForViews() const {
    // While Pro Telemetry is off, the views see no snapshot, even when the coordinator still holds
    // one.
    return context_.settings.proTelemetryEnabled() ? latestProTelemetry() : std::nullopt;
}

void DashboardWindow::refreshNow() {
    // Cleared first, so a change raised during this refresh schedules another one.
    refreshPending_ = false;
    const auto& settings = context_.settings;
    const auto& state = context_.engine.currentState().get();
    const auto& history = context_.engine.history().get();

    time_->setText(timeOfDayText(state.timestamp));
    // The controls are set from tab_ and the settings on every refresh, so they also follow
    // changes not made through them.
    tabPicker_->setCurrent(tab_ == DashboardTab::live ? 0 : 1);
    unitPicker_->setCurrent(settings.useFahrenheit() ? 1 : 0);
    highlightsSwitch_->setChecked(settings.showTemperatureHighlights());
    advancedSwitch_->setChecked(settings.showAdvancedMetrics());

    const bool live = tab_ == DashboardTab::live;
    live_->setVisible(live);
    history_->setVisible(!live);
    // Only the Live tab's sections are rebuilt; while History shows, they keep their last figures.
    if (live) {
        const auto pro = proTelemetryForViews();
        // The panel gets the latest snapshot whatever the setting, with the setting passed
        // alongside; the power section uses pro, which is empty while off.
        proPanel_->setView(panel_->view(latestProTelemetry()), settings.proTelemetryEnabled());
        const auto& recorder = context_.recorder;
        sessionPanel_->setModel(sessionPanel(recorder.activeSession().get(), recorder.activeSummary().get(),
                                             recorder.lastError().get(), sessions_.size(),
                                             recorder.recordedElsewhere().get()));

        // liveSections decides each section from the state and the user's switches. Battery and
        // network are dereferenced only under their flags, so those flags need state.battery and
        // state.network to hold values.
        const auto sections = liveSections(
            state, SectionSwitches{.battery = settings.flag(Key::showBattery), .power = settings.flag(Key::showPower),
                                   .thermal = settings.flag(Key::showThermal), .fans = settings.flag(Key::showFans),
                                   .sensors = settings.flag(Key::showSensors), .network = settings.showNetwork()});
        battery_->setVisible(sections.battery);
        if (sections.battery) battery_->setModel(batterySectionModel(*state.battery));
        power_->setVisible(sections.power);
        if (sections.power) {
            const PowerInputs inputs{state, history, pro, services_.now()};
            if (settings.showAdvancedMetrics()) {
                // Built from the sampler's latest activities and status; power_ gets its address,
                // which is valid only during setModel.
                const auto advanced = advancedMetricsModel(inputs, sampler_->activities(), sampler_->status());
                power_->setModel(powerSectionModel(inputs), &advanced);
            } else {
                power_->setModel(powerSectionModel(inputs), nullptr);
            }
        }
        thermal_->setVisible(sections.thermal);
        if (sections.thermal) {
            auto thermal = thermalSectionModel(state.thermal, state.battery, state.sensors, settings.useFahrenheit());
            // With the sensors switch off, the thermal section keeps its main figures but drops
            // the sensor list and curatedFromText.
            if (!sections.sensors) {
                thermal.sensors.clear();
                thermal.curatedFromText.reset();
            }
            thermal_->setModel(thermal);
        }
        fans_->setVisible(sections.fans);
        if (sections.fans) fans_->setModel(fanSectionModel(state.fans));
        network_->setVisible(sections.network);
        if (sections.network)
            network_->setModel(networkSectionModel(*state.network, history,
                                                   context_.engine.totalBytesInSinceStart().get(),
                                                   context_.engine.totalBytesOutSinceStart().get()));
    }
    // Run last, because the power section's visibility set above decides whether the sampler runs.
    updatePowerSampler();
}

}  // namespace pylonix
