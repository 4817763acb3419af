#include "UI/DashboardWindow.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "CLI/Formatters/JSONFormatter.h"
#include "Services/HelperFileCheck.h"
#include "Engine/MetricsEngine.h"
#include "Services/ProcessActivityService.h"
#include "UI/AppContext.h"
#include "UI/AppSettings.h"
#include "UI/Components/BatteryGaugeView.h"
#include "UI/Components/DateTexts.h"
#include "UI/Components/FanSectionView.h"
#include "UI/Components/LaunchAtLoginToggle.h"
#include "UI/Components/NetworkSectionView.h"
#include "UI/Components/PowerBreakdownView.h"
#include "UI/Components/ProTelemetryPanelWidget.h"
#include "UI/Components/SegmentedPicker.h"
#include "UI/Components/SessionPanelWidget.h"
#include "UI/Components/SwitchToggle.h"
#include "UI/Components/ThermalSectionView.h"
#include "UI/DashboardTasksQt.h"
#include "UI/EngineSignals.h"
#include "UI/RecordingSignals.h"
#include "UI/Sessions/SessionHistoryView.h"
#include "UI/ViewModels/BatterySectionModel.h"
#include "UI/ViewModels/DashboardReportCopy.h"
#include "UI/ViewModels/FanSectionModel.h"
#include "UI/ViewModels/NetworkSectionModel.h"
#include "UI/ViewModels/ProTelemetryPanelModel.h"
#include "UI/ViewModels/ProcessSamplerLoop.h"
#include "UI/ViewModels/ThermalSectionModel.h"

namespace pylonix {

using namespace dashboard;
using Key = AppSettings::Key;

namespace {

std::string diagnosticsReport(const ReportInputs& in, const std::vector<ProcessActivityInfo>& processes,
                              const std::optional<ProTelemetrySnapshot>& proTelemetry, Date generatedAt) {
    return JSONFormatter::formatSystemReport(in.state, in.history, in.refreshInterval, processes, proTelemetry,
                                             generatedAt);
}

QWidget* switchRow(const QString& title, SwitchToggle*& toggle, const char* name) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* label = makeLabel(FontRole::caption);
    label->setText(title);
    toggle = new SwitchToggle;
    toggle->setObjectName(name);
    toggle->setAccessibleName(title);
    toggle->setFixedSize(30, 18);
    h->addWidget(label);
    h->addWidget(toggle);
    w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return w;
}

}  // namespace

DashboardServices DashboardServices::live() {
    DashboardServices s;
    // Every status read and installation goes to the helper's install path.
    const ProTelemetryService service;
    s.readHelperStatus = [service] { return service.helperStatus(); };
    // The installed copy runs as root: a source that someone other than root
    // could replace before the copy would hand them root, so it is refused.
    s.installHelper = [service](const std::string& source) {
        if (auto reason = HelperFileCheck::untrustedReason(source))
            return HelperInstallResult{false, "Helper installation failed: the bundled helper is not trusted (" +
                                                  *reason + ")"};
        return service.installBundledHelper(source);
    };
    s.bundledHelperPath = []() -> std::optional<std::string> {
        const QFileInfo file(QCoreApplication::applicationDirPath() + "/" + ProTelemetryService::bundledHelperName);
        if (!file.isFile()) return std::nullopt;
        return file.absoluteFilePath().toStdString();
    };
    // One service for the window's life: its table keeps each process's files
    // open between passes, where a new one would open and close three files
    // per process twice every pass.
    s.sampleProcesses = [service = std::make_shared<const ProcessActivityService>()] {
        return service->sampleTopProcesses(5, 0.35);
    };
    s.now = [] { return currentDate(); };
    s.setClipboard = [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    };
    s.chooseExportFile = [](const std::string& proposedName) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(QApplication::activeWindow(), "Export Session");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter("JSON Lines (*.jsonl)");
        dialog.setDefaultSuffix("jsonl");
        dialog.setDirectory(QDir::home());
        dialog.selectFile(QString::fromStdString(proposedName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(QFile::encodeName(dialog.selectedFiles().first()).toStdString());
    };
    s.runner = std::make_shared<ThreadRunner>();
    s.makeTimer = [] { return std::make_unique<QtDelayTimer>(); };
    return s;
}

DashboardWindow::DashboardWindow(AppContext& context, QWidget* parent)
    : DashboardWindow(context, DashboardServices::live(), parent) {}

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
    column->setMinimumSize(420, 500);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    buildHeader(column);
    buildControls(column);

    auto& settings = context_.settings;
    panel_ = std::make_unique<ProTelemetryPanel>(ProTelemetryPanel::Dependencies{
        *services_.runner, services_.makeTimer(), services_.readHelperStatus, services_.installHelper,
        services_.bundledHelperPath,
        [this](auto done) { sampleProTelemetryNow(std::move(done)); },
        [&settings] { return settings.proTelemetryEnabled(); },
        [&settings](bool on) { settings.setFlag(Key::proTelemetryEnabled, on); }, [this] { scheduleRefresh(); }});
    sampler_ = std::make_unique<ProcessSamplerLoop>(ProcessSamplerLoop::Dependencies{
        *services_.runner, services_.makeTimer(), services_.sampleProcesses,
        [&settings] { return settings.refreshInterval(); }, [this] { scheduleRefresh(); }});
    copier_ = std::make_unique<DashboardReportCopy>(DashboardReportCopy::Dependencies{
        *services_.runner, services_.sampleProcesses, [this] { return proTelemetryForViews(); }, diagnosticsReport,
        services_.now, services_.setClipboard,
        [this](const std::string& message) { panel_->showMessage({message, MessageSeverity::error}); }});

    live_ = new QWidget;
    live_->setObjectName("liveTab");
    auto* liveColumn = new QVBoxLayout(live_);
    liveColumn->setContentsMargins(0, 0, 0, 0);
    liveColumn->setSpacing(16);
    proPanel_ = new ProTelemetryPanelWidget(
        {[&settings](bool on) { settings.setFlag(Key::proTelemetryEnabled, on); },
         [this] { panel_->installHelper(); }, [this] { panel_->refresh(); }});
    liveColumn->addWidget(proPanel_);
    auto* sessions = new SectionBox("Measurement Sessions");
    sessions->setObjectName("sessionPanel");
    sessionPanel_ = new SessionPanelWidget({[this] { startOrStopSession(); }, [this] { viewHistory(); }});
    sessions->content()->addWidget(sessionPanel_);
    liveColumn->addWidget(sessions);
    battery_ = new BatteryGaugeView;
    power_ = new PowerBreakdownView;
    thermal_ = new ThermalSectionView;
    fans_ = new FanSectionView;
    network_ = new NetworkSectionView;
    for (QWidget* section : std::initializer_list<QWidget*>{battery_, power_, thermal_, fans_, network_})
        liveColumn->addWidget(section);
    layout->addWidget(live_);

    history_ = new QWidget;
    history_->setObjectName("historyTab");
    auto* historyColumn = new QVBoxLayout(history_);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyView_ = new history::SessionHistoryView(
        makeSessionReader(), services_.makeTimer(),
        {[this] { refreshSessions(); }, [this](const PowerSession& s) { return exportSession(s); },
         [this](const PowerSession& s) { deleteSession(s); },
         [this](const std::optional<Uuid>& id) { selectedSessionID_ = id; }});
    historyColumn->addWidget(historyView_);
    history_->hide();
    layout->addWidget(history_);
    layout->addStretch();

    scroll->setWidget(column);
    setCentralWidget(scroll);
    // Never narrower than the content, so nothing scrolls sideways; when
    // wide, the column keeps a readable width in the middle.
    column->setMaximumWidth(maximumContentWidth);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_ = scroll;
    column->installEventFilter(this);
    fitMinimumWidth();

    connect(&context_.engineSignals, &EngineSignals::changed, this, &DashboardWindow::scheduleRefresh);
    // The list follows the store: a session started or ended in this process
    // (the tray, a stop) changes the active session; one started elsewhere
    // (the command line) shows at the next poll through the store's counter
    // of other connections' commits.
    connect(&context_.engineSignals, &EngineSignals::changed, this, &DashboardWindow::noticeStoreChanges);
    connect(&context_.recordingSignals, &RecordingSignals::activeSessionChanged, this,
            &DashboardWindow::refreshSessions);
    connect(&context_.recordingSignals, &RecordingSignals::changed, this, &DashboardWindow::scheduleRefresh);
    connect(&settings, &AppSettings::changed, this, [this](Key key) { settingChanged(static_cast<int>(key)); });
    refreshNow();
}

DashboardWindow::~DashboardWindow() {
    *self_ = nullptr;
    // Its reader posts through executor_, a member that goes before the
    // child widgets would.
    delete historyView_;
}

void DashboardWindow::buildHeader(QWidget* column) {
    auto* header = new QHBoxLayout;
    auto* title = makeLabel(FontRole::title2, Tone::primary, QFont::DemiBold);
    title->setText("Pylonix Dashboard");
    version_ = new CapsuleLabel(FontRole::caption, QFont::DemiBold, 8, 3);
    version_->set(versionBadgeText(), Tone::secondary, Tone::quaternary, 1.0);
    time_ = makeLabel(FontRole::caption, Tone::secondary);
    time_->setObjectName("headerTime");
    header->setSpacing(8);
    header->addWidget(title);
    header->addWidget(version_);
    header->addStretch();
    header->addWidget(time_);
    static_cast<QVBoxLayout*>(column->layout())->addLayout(header);
}

void DashboardWindow::buildControls(QWidget* column) {
    controls_ = new QWidget;
    // Its width decides between the wide and the stacked row, so it must
    // not hold the window at the wide row's width.
    controls_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* controls = new QVBoxLayout(controls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);

    auto& settings = context_.settings;
    tabPicker_ = new SegmentedPicker({"Live", "History"}, 150, "Dashboard View");
    tabPicker_->setObjectName("dashboardTabPicker");
    tabPicker_->onChanged([this](int index) { setTab(index == 0 ? DashboardTab::live : DashboardTab::history); });
    auto* unit = new QWidget;
    auto* unitRow = new QHBoxLayout(unit);
    unitRow->setContentsMargins(0, 0, 0, 0);
    unitRow->setSpacing(6);
    auto* unitLabel = makeLabel(FontRole::caption, Tone::secondary);
    unitLabel->setText("Temperature");
    unitPicker_ = new SegmentedPicker({"\u00B0C", "\u00B0F"}, 80, "Temperature Units");
    unitPicker_->setObjectName("temperatureUnitPicker");
    unitPicker_->onChanged([&settings](int index) { settings.setFlag(Key::useFahrenheit, index == 1); });
    unitRow->addWidget(unitLabel);
    unitRow->addWidget(unitPicker_);
    unit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    switches_ = new QWidget;
    auto* switchRowLayout = new QHBoxLayout(switches_);
    switchRowLayout->setContentsMargins(0, 0, 0, 0);
    switchRowLayout->setSpacing(14);
    switchRowLayout->addWidget(switchRow("3 Temps", highlightsSwitch_, "highlightsSwitch"));
    switchRowLayout->addWidget(switchRow("Show Advanced Metrics", advancedSwitch_, "advancedMetricsSwitch"));
    switches_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(highlightsSwitch_, &QAbstractButton::clicked, this,
            [&settings](bool on) { settings.setFlag(Key::showTemperatureHighlights, on); });
    connect(advancedSwitch_, &QAbstractButton::clicked, this,
            [&settings](bool on) { settings.setFlag(Key::showAdvancedMetrics, on); });

    // Wide: everything on one row; stacked: the switches on a second row.
    auto* first = new QHBoxLayout;
    first->setSpacing(14);
    first->addWidget(tabPicker_);
    first->addWidget(unit);
    first->addStretch();
    auto* second = new QHBoxLayout;
    second->setSpacing(14);
    second->addStretch();
    wideRow_ = first;
    stackedRow_ = second;
    controls->addLayout(first);
    controls->addLayout(second);

    auto* login = new LaunchAtLoginToggle("Launch at Login", false, context_.loginItems);
    login->setMaximumWidth(220);
    controls->addWidget(login);
    static_cast<QVBoxLayout*>(column->layout())->addWidget(controls_);
    arrangeControls();
}

void DashboardWindow::arrangeControls() {
    // The choice depends on the width alone, never on the current
    // arrangement, so it cannot oscillate.
    const int spacing = wideRow_->spacing();
    const int needed = tabPicker_->width() + spacing + wideRow_->itemAt(1)->sizeHint().width() + spacing +
                       switches_->sizeHint().width();
    const bool wide = controls_->width() >= needed;
    QBoxLayout* target = wide ? wideRow_ : stackedRow_;
    if (target->indexOf(switches_) >= 0) return;
    wideRow_->removeWidget(switches_);
    stackedRow_->removeWidget(switches_);
    target->insertWidget(wide ? 2 : 0, switches_);
    switches_->show();
}

void DashboardWindow::fitMinimumWidth() {
    QWidget* column = scroll_->widget();
    const int content = std::max(column->minimumWidth(), column->minimumSizeHint().width());
    scroll_->setMinimumWidth(content + scroll_->verticalScrollBar()->sizeHint().width() + 2 * scroll_->frameWidth());
}

bool DashboardWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest) fitMinimumWidth();
    return QMainWindow::eventFilter(watched, event);
}

void DashboardWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    arrangeControls();
}

void DashboardWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    arrangeControls();
    if (appeared_) return;
    appeared_ = true;
    if (!context_.engine.isRunning().get()) context_.engine.start();
    panel_->refreshHelperStatus();
    panel_->restartLoop();
    refreshSessions();
    updatePowerSampler();
}

void DashboardWindow::setTab(DashboardTab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    tabPicker_->setCurrent(tab == DashboardTab::live ? 0 : 1);
    // Showing the history reloads the list (through the view's refresh).
    if (tab == DashboardTab::history) {
        historyView_->setUseFahrenheit(context_.settings.useFahrenheit());
        historyView_->appear();
    } else {
        historyView_->disappear();
    }
    scheduleRefresh();
}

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

SessionExportOutcome DashboardWindow::exportSession(const PowerSession& session) {
    auto& store = context_.recorder.store();
    auto outcome = dashboard::exportSession(
        session, services_.chooseExportFile,
        [&store, this](const PowerSession& s, const std::filesystem::path& path) {
            return store.exportJSONL(s, services_.now(), path);
        });
    if (outcome.kind == SessionExportOutcome::Kind::failed)
        panel_->showMessage({outcome.message, MessageSeverity::error});
    return outcome;
}

void DashboardWindow::deleteSession(const PowerSession& session) {
    context_.recorder.deleteSession(session);
    refreshSessions();
}

void DashboardWindow::settingChanged(int raw) {
    switch (static_cast<Key>(raw)) {
        case Key::proTelemetryEnabled: panel_->restartLoop(); break;
        case Key::useFahrenheit: historyView_->setUseFahrenheit(context_.settings.useFahrenheit()); break;
        case Key::showAdvancedMetrics:
            if (powerSectionShown_) sampler_->restart(context_.settings.showAdvancedMetrics());
            break;
        default: break;
    }
    scheduleRefresh();
}

void DashboardWindow::updatePowerSampler() {
    const bool shown = appeared_ && tab_ == DashboardTab::live && power_->isVisibleTo(live_);
    if (shown == powerSectionShown_) return;
    powerSectionShown_ = shown;
    if (shown)
        sampler_->restart(context_.settings.showAdvancedMetrics());
    else
        sampler_->stop();
}

void DashboardWindow::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) refreshNow();
    });
}

void DashboardWindow::sampleProTelemetryNow(std::function<void(std::optional<ProTelemetrySnapshot>)> done) {
    // The coordinator keeps the one latest snapshot for the whole app, so a
    // recording and this window never read the helper twice for it.
    context_.coordinator.sampleProTelemetryNow(
        [self = self_, done = std::move(done)](std::optional<ProTelemetrySnapshot> snapshot) {
            if (*self) done(std::move(snapshot));
        });
}

const std::optional<ProTelemetrySnapshot>& DashboardWindow::latestProTelemetry() const {
    return context_.coordinator.latestProTelemetry().get();
}

std::optional<ProTelemetrySnapshot> DashboardWindow::proTelemetryForViews() const {
    return context_.settings.proTelemetryEnabled() ? latestProTelemetry() : std::nullopt;
}

void DashboardWindow::copyJSONReport() {
    copier_->copy(ReportInputs{context_.engine.currentState().get(), context_.engine.history().get(),
                               context_.settings.refreshInterval()});
}

void DashboardWindow::refreshNow() {
    refreshPending_ = false;
    const auto& settings = context_.settings;
    const auto& state = context_.engine.currentState().get();
    const auto& history = context_.engine.history().get();

    time_->setText(timeOfDayText(state.timestamp));
    tabPicker_->setCurrent(tab_ == DashboardTab::live ? 0 : 1);
    unitPicker_->setCurrent(settings.useFahrenheit() ? 1 : 0);
    highlightsSwitch_->setChecked(settings.showTemperatureHighlights());
    advancedSwitch_->setChecked(settings.showAdvancedMetrics());

    const bool live = tab_ == DashboardTab::live;
    live_->setVisible(live);
    history_->setVisible(!live);
    if (live) {
        const auto pro = proTelemetryForViews();
        proPanel_->setView(panel_->view(latestProTelemetry()), settings.proTelemetryEnabled());
        const auto& recorder = context_.recorder;
        sessionPanel_->setModel(sessionPanel(recorder.activeSession().get(), recorder.activeSummary().get(),
                                             recorder.lastError().get(), sessions_.size(),
                                             recorder.recordedElsewhere().get()));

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
                const auto advanced = advancedMetricsModel(inputs, sampler_->activities(), sampler_->status());
                power_->setModel(powerSectionModel(inputs), &advanced);
            } else {
                power_->setModel(powerSectionModel(inputs), nullptr);
            }
        }
        thermal_->setVisible(sections.thermal);
        if (sections.thermal) {
            auto thermal = thermalSectionModel(state.thermal, state.battery, state.sensors, settings.useFahrenheit());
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
    updatePowerSampler();
}

}  // namespace pylonix
