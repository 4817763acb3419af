#include "UI/PylonixApp.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "Shared/AppVersion.h"
#include "UI/Services/AppSettings.h"
#include "UI/Components/Icons.h"
#include "UI/Components/Theme.h"
#include "UI/DashboardWindow.h"
#include "UI/MenuBarDropdown.h"
#include "UI/SettingsView.h"
#include "UI/Services/TrayPopup.h"
#include "UI/ViewModels/SettingsViewModel.h"

namespace pylonix {
namespace {

// Without a tray this window is the app: closing it quits.
class NoTrayWindow final : public QWidget {
public:
    explicit NoTrayWindow(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

    // Tall enough for all of its content at its width (wrapped texts
    // included), within the screen; it grows when rows appear.
    void fitHeight() {
        const int needed = layout()->totalHeightForWidth(width());
        const int limit = screen() ? screen()->availableGeometry().height() : needed;
        if (height() < std::min(needed, limit)) resize(width(), std::min(needed, limit));
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        onClose_();
    }
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest) fitHeight();
        return handled;
    }

private:
    std::function<void()> onClose_;
};

// Creates the window when it is not open (it deletes itself on close, so
// each opening starts afresh), else brings it forward.
template <class Window>
void openOnce(QPointer<Window>& window, AppContext& context, TrayPopup* popup) {
    if (!window) {
        window = new Window(context);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (popup) popup->hide();
    // A minimised window comes back (a maximised one stays maximised).
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

std::unique_ptr<PowerSessionStore> openSessionStore(const std::optional<std::filesystem::path>& file) {
    try {
        return std::make_unique<PowerSessionStore>(std::string(AppVersion::shortVersion), file, false);
    } catch (const std::exception&) {
    }
    try {
        return std::make_unique<PowerSessionStore>(std::string(AppVersion::shortVersion), std::nullopt, true);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("Unable to initialize Pylonix session store: ") + error.what());
    }
}

RecordingHooks PylonixApp::recordingHooks(AppSettings& settings, const Clock& clock,
                                          ProTelemetryProvider proTelemetryProvider) {
    auto hooks = RecordingHooks::forEngine(engine_, executor_, [&settings] { return settings.proTelemetryEnabled(); },
                                           clock);
    if (proTelemetryProvider) hooks.proTelemetryProvider = std::move(proTelemetryProvider);
    return hooks;
}

PylonixApp::PylonixApp(AppSettings& settings, LoginItemService& loginItems, std::unique_ptr<TelemetrySources> sources,
                       const Clock& clock, RecorderReads recorderReads, ProTelemetryProvider proTelemetryProvider)
    : engine_(SettingsViewModel::normalizedRefreshInterval(settings.refreshInterval()), historyLimit,
              std::move(sources), executor_, clock),
      engineSignals_(engine_),
      recorder_(openSessionStore(), executor_, PowerSessionRecorder::defaultProcessSampleInterval,
                std::move(recorderReads), clock),
      coordinator_(recorder_, executor_, recordingHooks(settings, clock, std::move(proTelemetryProvider)),
                   SessionRecordingCoordinator::defaultProTelemetrySampleInterval, clock),
      recordingSignals_(recorder_, coordinator_),
      context_{engine_,        engineSignals_,      settings, loginItems, recorder_, coordinator_, recordingSignals_,
               clock,          runner_,        [this] { openDashboard(); }, [this] { openSettings(); }, [this] { quit(); }} {
    // Qt's raster engine splits a fill of more than about a hundred spans
    // (a tall gradient, a scroll bar, a smoothed shape) across the global
    // thread pool and waits for it. On these small windows that only wakes the
    // pooled threads, several per fill and many per repaint, most of all at
    // every step of a resize; nothing else of the app uses that pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    engine_.setLowImpactMode(settings.lowImpactMode());
    // A session left active by the last run (quit while recording) goes on.
    coordinator_.resumeIfNeeded();
    coordinator_.watchStore();
}

PylonixApp::~PylonixApp() {
    // The windows use the engine and its signals: they go first.
    delete dashboard_.data();
    delete settingsWindow_.data();
    tray_.reset();
    popup_.reset();
    noTrayWindow_.reset();
}

DashboardWindow* PylonixApp::dashboardForTesting() const { return dashboard_; }

SettingsView* PylonixApp::settingsWindowForTesting() const { return settingsWindow_; }

void PylonixApp::start() {
    // The tray host can go and come back (a panel restarts). On X11 the
    // platform tells when the tray's owner changes; the signal belongs to
    // its native interface, a QObject that Qt's public headers only declare.
    if (auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
        native && native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0)
        connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(trayHostChanged()));
    setTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable());
}

void PylonixApp::trayHostChanged() { setTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable()); }

void PylonixApp::setTrayAvailable(bool available) {
    if (available) {
        if (!tray_) startTray();
        tray_->show();
        noTrayWindow_.reset();  // deleted, not closed: closing it would quit
    } else {
        if (popup_) popup_->hide();
        if (!noTrayWindow_) startWithoutTray();
    }
}

QMenu* PylonixApp::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction("Open Dashboard", this, &PylonixApp::openDashboard);
    QAction* settings = menu->addAction("Settings\u2026", this, &PylonixApp::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu->addSeparator();
    menu->addAction("Quit", this, &PylonixApp::quit);
    return menu;
}

// Desktops have no common settings command: Ctrl+, opens the window from
// the app's own windows too.
void PylonixApp::addSettingsShortcut(QWidget* window) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), window);
    connect(shortcut, &QShortcut::activated, this, &PylonixApp::openSettings);
}

void PylonixApp::startTray() {
    auto* dropdown = new MenuBarDropdown(context_);
    popup_ = std::make_unique<TrayPopup>(dropdown);
    connect(dropdown, &MenuBarDropdown::contentSizeChanged, popup_.get(), &TrayPopup::refit);
    connect(popup_.get(), &TrayPopup::aboutToShow, dropdown, &MenuBarDropdown::appear);
    addSettingsShortcut(popup_.get());
    menu_.reset(buildMenu(nullptr));
    tray_ = std::make_unique<QSystemTrayIcon>(Icons::trayIcon());
    tray_->setToolTip("Pylonix");
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) popup_->toggle(tray_->geometry());
    });
    tray_->show();
}

void PylonixApp::startWithoutTray() {
    auto window = std::make_unique<NoTrayWindow>([this] { quit(); });
    window->setObjectName("noTrayWindowForTesting");
    window->setWindowTitle("Pylonix");
    window->setWindowIcon(Icons::trayIcon());
    auto* layout = new QVBoxLayout(window.get());
    auto* notice = Theme::plainLabel(
        "This desktop has no system tray, so Pylonix runs in this window. Closing it quits Pylonix.", window.get());
    notice->setObjectName("noTrayNotice");
    notice->setWordWrap(true);
    Theme::style(notice, Tone::secondary, Theme::FontRole::caption);
    layout->addWidget(notice);
    auto* dropdown = new MenuBarDropdown(context_, window.get());
    layout->addWidget(dropdown, 1);
    // The dropdown has Open Dashboard and Quit but no Settings, which the
    // tray menu offers; without a tray this button is the way to it.
    auto* settings = new QPushButton("Settings\u2026", window.get());
    connect(settings, &QPushButton::clicked, this, &PylonixApp::openSettings);
    layout->addWidget(settings, 0, Qt::AlignRight);
    // The dropdown at its one width, as the popup shows it, whatever it
    // shows now (the app just started, or the tray went later).
    const QMargins margins = layout->contentsMargins();
    window->resize(dropdown->sizeHint().width() + margins.left() + margins.right(), window->minimumSizeHint().height());
    window->fitHeight();
    noTrayWindow_ = std::move(window);
    addSettingsShortcut(noTrayWindow_.get());
    noTrayWindow_->show();
}

void PylonixApp::openDashboard() { openOnce(dashboard_, context_, popup_.get()); }

void PylonixApp::openSettings() { openOnce(settingsWindow_, context_, popup_.get()); }

void PylonixApp::quit() { QCoreApplication::quit(); }

}  // namespace pylonix
