/*
 * Builds the tray popup's column of sections and keeps it in step with a DropdownSource. Source
 * changes, recorder changes, stored-setting changes and copy outcomes all lead to scheduleRefresh.
 * While the dropdown is hidden, that only marks it stale; otherwise it posts a single zero-delay
 * refreshNow. refreshNow builds a Dropdown::model from the source, the settings, the session state
 * and the copy outcome, and apply pushes that model into every section, emitting
 * contentSizeChanged when visible parts changed. Showing the widget turns following on, pushes the
 * interval and low-impact mode, starts the engine and catches up; hiding it turns following off.
 */
#include "UI/MenuBarDropdown.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "UI/AppContext.h"
#include "UI/Services/AppSettings.h"
#include "UI/Components/DropdownParts.h"
#include "UI/Dropdown/ActionRows.h"
#include "UI/Dropdown/ControlsSection.h"
#include "UI/Dropdown/GraphSection.h"
#include "UI/Dropdown/HeroSection.h"
#include "UI/Dropdown/NetworkRows.h"
#include "UI/Dropdown/SessionSection.h"
#include "UI/Dropdown/StatusRows.h"
#include "UI/Services/QtExecutor.h"
#include "UI/Services/RecordingSignals.h"

namespace pylonix {

using namespace DropdownParts;
using namespace DropdownSections;

namespace {

// Collects the active session's title, its running summary and the recorder's last error. When no
// session is active here but one is recorded elsewhere, that session's title, elapsed time and
// sample count are used instead, tagged "cli" for a CLI source and "app" otherwise.
Dropdown::SessionQuickState sessionQuickState(const PowerSessionRecorder& recorder) {
    Dropdown::SessionQuickState state;
    if (const auto& active = recorder.activeSession().get()) state.activeTitle = active->title;
    const auto& summary = recorder.activeSummary().get();
    state.durationSeconds = summary.durationSeconds;
    state.averageWatts = summary.averageWatts;
    state.totalWattHours = summary.totalWattHours;
    state.powerSegmentCount = summary.powerSegments.size();
    state.lastError = recorder.lastError().get();
    // This branch runs only while activeTitle is unset, so a local session always takes
    // precedence. When it runs, its elapsed time replaces the summary's duration.
    if (const auto& elsewhere = recorder.recordedElsewhere().get(); elsewhere && !state.activeTitle) {
        state.activeTitle = elsewhere->session.title;
        state.durationSeconds = elsewhere->elapsedSeconds;
        state.recordedElsewhereBy = elsewhere->session.source() == PowerSessionSource::cli ? "cli" : "app";
        state.sampleCount = elsewhere->sampleCount;
    }
    return state;
}

}  // namespace

MenuBarDropdown::MenuBarDropdown(AppContext& context, QWidget* parent)
    : QWidget(parent),
      ownedSource_(std::make_unique<EngineDropdownSource>(context.engineSignals)),
      ownedExecutor_(std::make_unique<QtExecutor>(this)),
      source_(ownedSource_.get()) {
    AppSettings& stored = context.settings;
    settings_ = storedSettings(stored);
    connect(&stored, &AppSettings::changed, this,
            [this](AppSettings::Key key) { settingChanged(AppSettings::name(key).toStdString()); });
    actions_ = contextActions(context);
    RecordingSignals& recording = context.recordingSignals;
    // The session state is read once here and then again on each RecordingSignals change. That
    // connection's context is this dropdown, so it ends with the dropdown.
    session_ = sessionQuickState(recording.recorder());
    connect(&recording, &RecordingSignals::changed, this,
            [this, &recording] { setSessionState(sessionQuickState(recording.recorder())); });
    // init comes last because its first refreshNow reads session_, settings_ and actions_, which
    // are set above.
    init(*ownedExecutor_, contextReportCopy(&context.runner));
}

MenuBarDropdown::MenuBarDropdown(DropdownSource& source, Executor& executor, SettingsAccess settings, Actions actions,
                                 ReportCopy reportCopy, QWidget* parent)
    : QWidget(parent), source_(&source), settings_(std::move(settings)), actions_(std::move(actions)) {
    init(executor, std::move(reportCopy));
}

void MenuBarDropdown::init(Executor& executor, ReportCopy reportCopy) {
    setObjectName(QStringLiteral("menuBarDropdown"));
    // An empty clipboard writer falls back to the system clipboard, and an empty sampler falls
    // back to DiagnosticsCopy's default sampler.
    auto clipboard = reportCopy.clipboard ? std::move(reportCopy.clipboard) : [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    };
    copy_ = std::make_unique<DiagnosticsCopy>(
        executor, reportCopy.runner, reportCopy.sampler ? std::move(reportCopy.sampler) : DiagnosticsCopy::defaultSampler(),
        std::move(reportCopy.formatter), std::move(clipboard));
    // The copy outcome is stored so that the next model reflects it, and it is then refreshed like
    // any other change.
    copy_->setOutcomeHandler([this](bool failed) {
        lastCopyFailed_ = failed;
        scheduleRefresh();
    });

    // build must run before the change handler is installed and before refreshNow, because apply
    // writes into the section pointers that build creates.
    build();
    source_->setChangeHandler([this] { scheduleRefresh(); });
    refreshNow();
}

// The handler captures `this`, and a source passed to the second constructor outlives the
// dropdown, so the handler is cleared here.
MenuBarDropdown::~MenuBarDropdown() { source_->setChangeHandler({}); }

// ---------------------------------------------------------------- building

void MenuBarDropdown::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setMinimumWidth(280);

    // Each divider is followed by `bottom` pixels of spacing. The last two dividers are added
    // directly and get no spacing.
    auto divider = [&](int bottom) {
        column->addWidget(new Divider(this));
        column->addSpacing(bottom);
    };
    hero_ = new HeroSection(this, [this] { copyReport(); }, [this] { openDashboard(); });
    column->addWidget(hero_);
    graph_ = new GraphSection(this, [this](std::string_view raw) { chooseGraphMode(raw); });
    column->addWidget(graph_);
    networkRow_ = new NetworkRow(this);
    column->addWidget(networkRow_);
    dataUsedRow_ = new DataUsedRow(this);
    column->addWidget(dataUsedRow_);
    divider(6);
    statsRow_ = new StatsRow(this);
    column->addWidget(statsRow_);
    sensorStrip_ = new SensorStrip(this);
    column->addWidget(sensorStrip_);
    lowPowerRow_ = new LowPowerRow(this);
    column->addWidget(lowPowerRow_);
    divider(6);
    controls_ = new ControlsSection(
        this, [this](double delta) { stepRefreshInterval(delta); }, [this](bool on) { setLowImpactMode(on); });
    column->addWidget(controls_);
    divider(6);
    sessionSection_ = new SessionSection(this, [this] { sessionButtonClicked(); });
    column->addWidget(sessionSection_);
    column->addWidget(new Divider(this));
    column->addWidget(new ActionRows(this, [this] { openDashboard(); }, [this] { quit(); }));
    column->addWidget(new Divider(this));
    column->addStretch();

    installShortcuts();
}

// ---------------------------------------------------------------- refreshing

void MenuBarDropdown::scheduleRefresh() {
    // Closed, the popup is built again only when it opens: the app polls on
    // with it closed, and nothing would show the work.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    // All changes within one turn share one posted refresh. The flag clears before refreshNow
    // runs, so a change made during the refresh schedules another one.
    if (refreshPending_) return;
    refreshPending_ = true;
    // With `this` as the context object, the posted call is dropped if the dropdown is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        refreshNow();
    });
}

void MenuBarDropdown::appear() {
    source_->follow(true);
    // appear refreshes only if a change was noted while the dropdown was hidden.
    if (stale_) refreshNow();
}

void MenuBarDropdown::refreshNow() {
    stale_ = false;
    // Without a reader, the settings are default-constructed.
    currentSettings_ = settings_.read ? settings_.read() : Dropdown::Settings{};
    model_ = Dropdown::model({source_->currentState(), source_->history(), source_->totalBytesInSinceStart(),
                              source_->totalBytesOutSinceStart(), source_->pollUtilizationFraction(), currentSettings_,
                              session_, lastCopyFailed_});
    apply(model_);
}

void MenuBarDropdown::apply(const Dropdown::Model& model) {
    // Because |= evaluates both operands, every section's apply runs even after an earlier one has
    // reported a resize.
    bool resized = hero_->apply(model.hero);
    resized |= graph_->apply(model);
    resized |= networkRow_->apply(model);
    resized |= dataUsedRow_->apply(model);
    resized |= statsRow_->apply(model);
    resized |= sensorStrip_->apply(model);
    resized |= lowPowerRow_->apply(model);
    resized |= controls_->apply(model, currentSettings_);
    resized |= sessionSection_->apply(model.session);

    // The copy button is applied after the other sections, and its changes are not counted as a
    // resize.
    hero_->applyCopyButton(model.copyButton);
    if (resized) emit contentSizeChanged();
}

QSize MenuBarDropdown::sizeHint() const {
    // The width is standardWidth (318) unless the layout's minimum is wider; for example, a
    // minimum of 340 gives 340. The height is the layout's height at that width, but never less
    // than the minimum height.
    const int width = std::max(standardWidth, minimumSizeHint().width());
    return {width, std::max(heightForWidth(width), minimumSizeHint().height())};
}

void MenuBarDropdown::setSessionState(Dropdown::SessionQuickState state) {
    session_ = std::move(state);
    scheduleRefresh();
}

void MenuBarDropdown::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Caught up before the engine starts: a first poll then reaches the
    // dropdown as every later one does, after this turn.
    source_->follow(true);
    // following is turned on first, so the engine's first poll after start arrives through the
    // change handler like every later poll.
    applyRefreshInterval();
    applyLowImpactMode();
    source_->start();
    // On the engine source, appear's second follow(true) returns early. appear then refreshes only
    // if the dropdown is stale.
    appear();
}

void MenuBarDropdown::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Off screen the engine polls on without waking this thread.
    source_->follow(false);
}

}  // namespace pylonix
