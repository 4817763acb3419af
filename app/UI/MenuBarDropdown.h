#pragma once
// The tray popup's content: live figures from the engine, the history graph
// with its mode selector, the compact rows, the sampling controls, the
// recording quick controls and the action rows. Built once; every refresh
// copies the view model's fields into the same widgets, so focus and hover
// survive it. Refreshes are coalesced: a burst of engine notifications
// costs one, and a hidden dropdown waits until it is shown.
#include <QWidget>
#include <functional>
#include <memory>
#include <string_view>

#include "UI/DropdownSource.h"
#include "UI/ViewModels/DiagnosticsCopy.h"
#include "UI/ViewModels/DropdownModel.h"
#include "Utilities/Executor.h"

namespace pylonix {

struct AppContext;
class AppSettings;

namespace DropdownSections {
class ControlsSection;
class DataUsedRow;
class GraphSection;
class HeroSection;
class LowPowerRow;
class NetworkRow;
class SensorStrip;
class SessionSection;
class StatsRow;
}  // namespace DropdownSections

class MenuBarDropdown final : public QWidget {
    Q_OBJECT

public:
    // The column's one width, in the tray popup and in the window that stands
    // in for the tray, whatever it shows: texts that vary (notes, sensor and
    // process names, titles, errors) wrap or are cut, so only a larger font
    // can make its minimum wider.
    static constexpr int standardWidth = 318;

    // The settings the dropdown reads and the three it writes.
    struct SettingsAccess {
        std::function<Dropdown::Settings()> read;
        std::function<void(double)> setRefreshInterval;
        std::function<void(bool)> setLowImpactMode;
        std::function<void(std::string_view)> setGraphMode;
    };
    // What its buttons do outside the view.
    struct Actions {
        std::function<void()> openDashboard;
        std::function<void()> quit;
        std::function<void(double sampleInterval)> startSession;
        std::function<void()> stopSession;
    };
    struct ReportCopy {
        DiagnosticsCopy::ReportFormatter formatter;
        DiagnosticsCopy::ClipboardWriter clipboard;            // empty: the system clipboard
        DiagnosticsCopy::ProcessSampler sampler;               // empty: the real process sample
        dashboard::BackgroundRunner* runner = nullptr;         // none: a runner of the dropdown's own
    };

    // The app's dropdown: the engine, settings and window actions of `context`.
    explicit MenuBarDropdown(AppContext& context, QWidget* parent = nullptr);
    // `source` and `executor` outlive the dropdown.
    MenuBarDropdown(DropdownSource& source, Executor& executor, SettingsAccess settings, Actions actions,
                    ReportCopy reportCopy, QWidget* parent = nullptr);
    ~MenuBarDropdown() override;

    // The recorder's state, as the session block shows it.
    void setSessionState(Dropdown::SessionQuickState state);
    // A stored setting changed (anywhere): re-applies interval and low-impact
    // mode as the column's change handlers do, then refreshes.
    void settingChanged(std::string_view key);
    // Builds the model and updates the widgets now.
    void refreshNow();
    // At most one refresh per turn of the event loop; none while hidden, where
    // the dropdown only notes that it is out of date.
    void scheduleRefresh();
    // Coming on screen (the popup about to open, or shown): follows the
    // engine's polls again and refreshes now if anything changed while it
    // was hidden.
    void appear();

    const Dropdown::Model& model() const { return model_; }
    // The standard width (or the minimum, when wider) and the height at it.
    QSize sizeHint() const override;

signals:
    // Rows appeared or disappeared: the host window should fit the new size.
    void contentSizeChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void init(Executor& executor, ReportCopy reportCopy);
    void build();
    void apply(const Dropdown::Model& model);

    // Settings (MenuBarDropdownSettings.cpp).
    static SettingsAccess storedSettings(AppSettings& stored);
    void applyRefreshInterval();
    void applyLowImpactMode();
    void stepRefreshInterval(double delta);
    void setLowImpactMode(bool on);
    void chooseGraphMode(std::string_view raw);

    // Actions (MenuBarDropdownActions.cpp).
    static Actions contextActions(AppContext& context);
    static ReportCopy contextReportCopy(dashboard::BackgroundRunner* runner);
    void installShortcuts();
    void openDashboard();
    void quit();
    void sessionButtonClicked();
    void copyReport();

    // Owned when built from the app's context; destroyed after everything
    // that posts through them.
    std::unique_ptr<DropdownSource> ownedSource_;
    std::unique_ptr<Executor> ownedExecutor_;
    DropdownSource* source_;
    SettingsAccess settings_;
    Actions actions_;
    Dropdown::SessionQuickState session_;
    Dropdown::Settings currentSettings_;
    Dropdown::Model model_;
    bool refreshPending_ = false;
    bool stale_ = false;  // something changed while hidden
    bool lastCopyFailed_ = false;
    std::unique_ptr<DiagnosticsCopy> copy_;

    // The sections, top to bottom.
    DropdownSections::HeroSection* hero_ = nullptr;
    DropdownSections::GraphSection* graph_ = nullptr;
    DropdownSections::NetworkRow* networkRow_ = nullptr;
    DropdownSections::DataUsedRow* dataUsedRow_ = nullptr;
    DropdownSections::StatsRow* statsRow_ = nullptr;
    DropdownSections::SensorStrip* sensorStrip_ = nullptr;
    DropdownSections::LowPowerRow* lowPowerRow_ = nullptr;
    DropdownSections::ControlsSection* controls_ = nullptr;
    DropdownSections::SessionSection* sessionSection_ = nullptr;
};

}  // namespace pylonix
