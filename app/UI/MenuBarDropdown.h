#pragma once
// The tray popup's content: live figures from the engine, the history graph
// with its mode selector, the compact rows, the sampling controls, the
// recording quick controls and the action rows. Built once; every refresh
// copies the view model's fields into the same widgets, so focus and hover
// survive it. Refreshes are coalesced: a burst of engine notifications
// costs one.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "UI/DropdownSource.h"
#include "UI/ViewModels/DiagnosticsCopy.h"
#include "UI/ViewModels/DropdownModel.h"
#include "Utilities/Executor.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QStackedWidget;

namespace pylonix {

struct AppContext;
class SparklineView;

namespace DropdownParts {
class Dot;
class ElidingLabel;
class RoundedPanel;
}  // namespace DropdownParts

class MenuBarDropdown final : public QWidget {
    Q_OBJECT

public:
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
        Dropdown::DiagnosticsCopy::ReportFormatter formatter;
        Dropdown::DiagnosticsCopy::ClipboardWriter clipboard;  // empty: the system clipboard
        Dropdown::DiagnosticsCopy::ProcessSampler sampler;     // empty: the real process sample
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
    // At most one refresh per turn of the event loop.
    void scheduleRefresh();

    const Dropdown::Model& model() const { return model_; }

signals:
    // Rows appeared or disappeared: the host window should fit the new size.
    void contentSizeChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct StatCell {
        QWidget* box = nullptr;
        QLabel* icon = nullptr;
        QLabel* value = nullptr;
        QLabel* label = nullptr;
    };

    void init(Executor& executor, ReportCopy reportCopy);
    void build();
    QWidget* buildHero();
    QWidget* buildGraph();
    QWidget* buildNetworkRow();
    QWidget* buildDataUsedRow();
    QWidget* buildStatsRow();
    QWidget* buildSensorStrip();
    QWidget* buildControls();
    QWidget* buildSession();
    QWidget* buildActions();
    StatCell makeStatCell(QWidget* parent);

    void apply(const Dropdown::Model& model);
    bool applyHero(const Dropdown::HeroModel& hero);
    bool applyGraph(const Dropdown::Model& model);
    void applyStatCell(StatCell& cell, const Dropdown::StatCellModel& model);
    bool applyRows(const Dropdown::Model& model);
    bool applyControls(const Dropdown::Model& model);
    bool applySession(const Dropdown::SessionBlockModel& session);

    void applyRefreshInterval();
    void applyLowImpactMode();
    void stepRefreshInterval(double delta);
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
    bool lastCopyFailed_ = false;
    std::unique_ptr<Dropdown::DiagnosticsCopy> copy_;

    // Hero.
    QStackedLayout* heroFace_ = nullptr;
    QWidget* heroFigure_ = nullptr;
    QLabel* heroIcon_ = nullptr;
    QLabel* heroValue_ = nullptr;
    QLabel* heroUnit_ = nullptr;
    QWidget* heroRates_ = nullptr;
    std::array<QLabel*, 2> rateIcons_{};
    std::array<QLabel*, 2> rateTexts_{};
    DropdownParts::RoundedPanel* pill_ = nullptr;
    QLabel* pillIcon_ = nullptr;
    QLabel* pillText_ = nullptr;
    struct ContextRow {
        QWidget* row = nullptr;
        DropdownParts::Dot* dot = nullptr;
        QLabel* text = nullptr;
    };
    std::array<ContextRow, 3> context_{};
    QToolButton* copyButton_ = nullptr;
    QToolButton* dashboardButton_ = nullptr;

    // Graph.
    std::array<QToolButton*, 3> modeButtons_{};
    DropdownParts::Dot* legendDot_ = nullptr;
    QLabel* legend_ = nullptr;
    QLabel* peak_ = nullptr;
    QStackedWidget* chartStack_ = nullptr;
    QLabel* emptyText_ = nullptr;
    SparklineView* sparkline_ = nullptr;

    // Rows.
    QWidget* networkRow_ = nullptr;
    std::array<QLabel*, 2> networkArrows_{};
    std::array<QLabel*, 2> networkTexts_{};
    DropdownParts::ElidingLabel* networkProcess_ = nullptr;
    QWidget* dataUsedRow_ = nullptr;
    std::array<QLabel*, 2> dataUsedTexts_{};
    StatCell batteryCell_;
    StatCell secondaryCell_;
    QLabel* fanIcon_ = nullptr;
    QWidget* fanColumn_ = nullptr;
    std::vector<QLabel*> fanLines_;  // grown as fans appear, never shrunk
    QLabel* fanLabel_ = nullptr;
    QWidget* sensorRow_ = nullptr;
    struct SensorCell {
        QWidget* box = nullptr;
        QLabel* value = nullptr;
        QLabel* label = nullptr;
    };
    std::array<SensorCell, 3> sensors_{};
    QWidget* lowPowerRow_ = nullptr;

    // Controls.
    QLabel* intervalText_ = nullptr;
    QToolButton* intervalDown_ = nullptr;
    QToolButton* intervalUp_ = nullptr;
    QCheckBox* lowImpact_ = nullptr;
    QLabel* pollWarning_ = nullptr;

    // Session.
    QToolButton* sessionButton_ = nullptr;
    QWidget* activeBlock_ = nullptr;
    DropdownParts::ElidingLabel* sessionTitle_ = nullptr;
    std::array<QLabel*, 3> sessionFigures_{};
    QLabel* sessionHint_ = nullptr;
    QLabel* sessionError_ = nullptr;
};

}  // namespace pylonix
