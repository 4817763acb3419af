// The dashboard window over the app's object graph: which sections show,
// the controls' arrangement, the copy, and the background loops stopping
// with their view.
#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <SQLiteCpp/Database.h>

#include "Shared/LoginItemService.h"
#include "Engine/LiveTelemetrySources.h"
#include "UI/AppFixture.h"
#include "UI/Services/AppSettings.h"
#include "UI/Components/SwitchToggle.h"
#include "UI/DashboardTasksQt.h"
#include "UI/DashboardWindow.h"
#include "UI/MenuBarDropdown.h"
#include "UI/Sessions/ReportTiles.h"
#include "UI/Sessions/SessionReportView.h"
#include "Sessions/Store/RecordingLock.h"
#include "UI/PylonixApp.h"
#include "UI/Services/QtExecutor.h"
#include "UI/ViewModels/JoinedRunner.h"
#include "support/DateArithmetic.h"
#include "support/ManualClock.h"
#include "support/DashboardFakes.h"
#include "support/DashboardScenes.h"
#include "support/ForwardingTelemetrySources.h"
#include "support/SessionFixtures.h"
#include "UI/ViewModels/DurationText.h"
#include "UI/ViewModels/PhaseStripModel.h"
#include "UI/ViewModels/SessionHistoryModel.h"

namespace pylonix::testing {
namespace {

using dashboard::testing::ManualRunner;
using Key = AppSettings::Key;

class NoLoginItems final : public LoginItemService {
public:
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    std::optional<std::string> registerApp() override { return std::nullopt; }
    std::optional<std::string> unregisterApp() override { return std::nullopt; }
};

HelperStatus readyHelper() {
    HelperStatus s;
    s.isInstalled = s.isExecutable = s.isSetuidRoot = s.supportsProTelemetry = true;
    s.ownerUserID = 0;
    s.path = ProTelemetryService::defaultHelperPath;
    return s;
}

class DashboardWindowTest : public ::testing::Test {
protected:
    void makeApp(scenes::Scene scene) { makeApp(std::make_unique<scenes::SceneSources>(scene)); }
    void makeApp(std::unique_ptr<TelemetrySources> sources) {
        qputenv("XDG_DATA_HOME", dir_.filePath("data").toLocal8Bit());  // this test's own session store
        settings_ = std::make_unique<AppSettings>(dir_.filePath("Pylonix.conf"));
        // The helper is read on the test's runner, as the window's other blocking calls.
        auto helper = [this](std::function<void(std::optional<ProTelemetrySnapshot>)> done) {
            dashboard::runInBackground<ProTelemetrySnapshot>(
                *runner_, [this] { return readProTelemetry(); },
                [done = std::move(done)](ProTelemetrySnapshot snapshot) { done(std::move(snapshot)); });
        };
        app_ = std::make_unique<PylonixApp>(*settings_, loginItems_, std::move(sources), clock_, quietReads(),
                                            std::move(helper));
    }
    ProTelemetrySnapshot readProTelemetry() {
        ++telemetryReads_;
        ProTelemetrySnapshot snapshot;
        snapshot.isAvailable = true;
        snapshot.source = "powermetrics";
        snapshot.sampledAt = clock_.wallNow();
        return snapshot;
    }
    void poll(int times = 1) {
        for (int i = 0; i < times; ++i) {
            bool published = false;
            app_->context().engine.sampleAndPublish([&](const SystemPowerState&) { published = true; });
            while (!published) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            clock_.advanceSeconds(2);
        }
    }
    std::vector<ProcessActivityInfo> sampleProcesses() {
        ++processSamples_;
        std::vector<ProcessActivityInfo> rows;
        const double step = processCpuStep_ * processSamples_;
        for (int i = 0; i < processRows_; ++i) rows.push_back({7 + i, "busy", 12.0 - i + step, 0, 0, std::nullopt, 1});
        return rows;
    }
    DashboardServices services() {
        DashboardServices s;
        s.readHelperStatus = [this] { return helperStatus_; };
        s.installHelper = [](const std::string&) { return HelperInstallResult{false, "Helper installation failed"}; };
        s.bundledHelperPath = [] { return std::optional<std::string>(); };
        s.sampleProcesses = [this] { return sampleProcesses(); };
        s.sampleProcessPass = [this](bool firstPass) {
            firstPasses_.push_back(firstPass);
            return sampleProcesses();
        };
        s.now = [this] { return clock_.wallNow(); };
        s.setClipboard = [this](const std::string& text) { clipboard_.push_back(text); };
        s.chooseExportFile = [this](const std::string& proposed) {
            proposedNames_.push_back(proposed);
            return exportTo_;
        };
        s.runner = runner_.get();
        if (fakeTimers_)
            s.makeTimer = [this] {
                auto timer = std::make_unique<dashboard::testing::FakeTimer>();
                timers_.push_back(timer.get());
                return timer;
            };
        else
            s.makeTimer = [] { return std::make_unique<dashboard::QtDelayTimer>(); };
        return s;
    }
    std::unique_ptr<DashboardWindow> open(int width = 480) {
        auto window = std::make_unique<DashboardWindow>(app_->context(), services());
        window->resize(width, 700);
        window->show();
        QCoreApplication::processEvents();
        return window;
    }
    static bool shown(DashboardWindow& window, const char* name) {
        auto* widget = window.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&window);
    }
    void settle(DashboardWindow& window) {
        QCoreApplication::processEvents();
        window.refreshNow();
    }
    static void settled() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The laptop's dashboard with advanced metrics and three process rows, its first layouts done.
    std::unique_ptr<DashboardWindow> openAdvanced() {
        makeApp(scenes::Scene::dischargingLaptop);
        settings_->setFlag(Key::showAdvancedMetrics, true);
        fakeTimers_ = true;
        processRows_ = 3;
        poll(2);
        auto window = open();
        settle(*window);
        while (runner_->pending() > 0) runner_->complete();
        for (int i = 0; i < 5; ++i) {
            settle(*window);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return window;
    }
    // The process sampler's next pass: its status stands in for the rows until the sample comes.
    void samplePass(DashboardWindow& window) {
        auto* status = window.findChild<QLabel*>("processSampleStatus");
        ASSERT_NE(status, nullptr);
        dashboard::testing::FakeTimer* pause = nullptr;
        for (auto* timer : timers_)
            if (timer->pendingDelay()) pause = timer;
        ASSERT_NE(pause, nullptr);
        pause->fire();
        settle(window);
        settled();
        EXPECT_TRUE(status->isVisibleTo(&window));
        runner_->complete();
        settle(window);
        settled();
        EXPECT_FALSE(status->isVisibleTo(&window));
    }

    QTemporaryDir dir_;
    ManualClock clock_{dateFromSecondsSinceEpoch(1'800'000'000)};
    NoLoginItems loginItems_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<PylonixApp> app_;
    std::shared_ptr<ManualRunner> runner_ = std::make_shared<ManualRunner>();
    HelperStatus helperStatus_;
    int telemetryReads_ = 0;
    int processSamples_ = 0;
    std::vector<bool> firstPasses_;  // of the advanced metrics' passes, in order
    int processRows_ = 1;
    double processCpuStep_ = 0;  // added to each row's CPU figure at each sample
    bool fakeTimers_ = false;
    std::vector<dashboard::testing::FakeTimer*> timers_;  // owned by the window
    std::vector<std::string> clipboard_;
    std::vector<std::string> proposedNames_;
    std::optional<std::filesystem::path> exportTo_;
};

TEST_F(DashboardWindowTest, SectionsFollowTheSample) {
    makeApp(scenes::Scene::dischargingLaptop);
    // Before the first poll (showing the window starts the engine, whose first
    // read may publish within the same turn of the event loop): the empty
    // sample has only the thermal section.
    auto window = std::make_unique<DashboardWindow>(app_->context(), services());
    for (const char* name : {"proTelemetryPanel", "sessionPanel", "thermalSection"}) EXPECT_TRUE(shown(*window, name));
    for (const char* name : {"batterySection", "powerSection", "fanSection", "networkSection"})
        EXPECT_FALSE(shown(*window, name)) << name;
    window->resize(480, 700);
    window->show();
    QCoreApplication::processEvents();

    poll(2);
    settle(*window);
    for (const char* name : {"batterySection", "powerSection", "fanSection", "networkSection"})
        EXPECT_TRUE(shown(*window, name)) << name;
    EXPECT_EQ(window->findChild<QLabel*>("powerHeadlineValue")->text().right(1), "W");

    settings_->setFlag(Key::showNetwork, false);
    settle(*window);
    EXPECT_FALSE(shown(*window, "networkSection"));

    window->setTab(dashboard::DashboardTab::history);
    settle(*window);
    EXPECT_FALSE(shown(*window, "liveTab"));
    EXPECT_TRUE(shown(*window, "historyTab"));
}

// Low-impact mode reads no RAPL counter: on at start-up, the Power section
// says that, rather than that none was returned or that the source cannot
// attribute its power (the desktop, with no battery to show, keeps the
// section for it); once the mode is off, the next poll shows them.
TEST_F(DashboardWindowTest, LowImpactModeSaysTheCountersAreNotRead) {
    const auto texts = [](DashboardWindow& window) {
        std::vector<std::string> out;
        auto* section = window.findChild<QWidget*>("powerSection");
        for (auto* label : section->findChildren<QLabel*>())
            if (label->isVisibleTo(&window) && !label->text().isEmpty()) out.push_back(label->text().toStdString());
        return out;
    };
    const auto has = [](const std::vector<std::string>& all, std::string_view part) {
        return std::any_of(all.begin(), all.end(), [&](const std::string& t) { return t.find(part) != t.npos; });
    };
    for (const auto scene : {scenes::Scene::dischargingLaptop, scenes::Scene::desktop}) {
        SCOPED_TRACE(scene == scenes::Scene::desktop ? "desktop" : "laptop");
        {
            AppSettings stored(dir_.filePath("Pylonix.conf"));
            stored.setFlag(Key::lowImpactMode, true);
            stored.setFlag(Key::showAdvancedMetrics, true);
        }
        makeApp(scene);
        poll(2);
        auto window = open();
        settle(*window);
        auto shown = texts(*window);
        for (const char* wrong : {"No CPU/GPU/DRAM energy channels returned",
                                  "Component attribution unavailable for this source", "No usable power source"})
            EXPECT_FALSE(has(shown, wrong)) << wrong;
        EXPECT_TRUE(has(shown, "ot read in low-impact mode"));

        app_->context().engine.setLowImpactMode(false);
        poll();
        settle(*window);
        shown = texts(*window);
        EXPECT_FALSE(has(shown, "low-impact mode"));
        EXPECT_TRUE(has(shown, "CPU ")) << "no RAPL figures";
        window.reset();
        app_.reset();
    }
}

// A desktop (no battery) started in low-impact mode has a RAPL reading that
// the setting skips: the popup's headline, its graph and the dashboard's
// Power section say the setting is why, not that the machine has none. A
// desktop without RAPL has none, and says so whenever the mode went on, with
// no Power section.
TEST_F(DashboardWindowTest, LowImpactModeOnADesktopSaysTheSettingSkipsThePower) {
    class NoRapl final : public ForwardingTelemetrySources {
    public:
        NoRapl() : ForwardingTelemetrySources(scene_) {}
        std::optional<PowerMetrics> readSiliconPower(std::stop_token) override { return std::nullopt; }
        bool hasSiliconPowerCounters() override { return false; }

    private:
        scenes::SceneSources scene_{scenes::Scene::desktop};
    };
    const struct {
        const char* name;
        bool rapl;
        bool modeAtStart;  // else turned on after a first poll
        const char* said;
        bool powerSection;
    } cases[] = {
        {"RAPL, mode on from the start", true, true, "Not read in low-impact mode", true},
        {"no RAPL, mode on after a poll", false, false, "No power reading on this machine", false},
        {"no RAPL, mode on from the start", false, true, "No power reading on this machine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            AppSettings stored(dir_.filePath("Pylonix.conf"));
            stored.setFlag(Key::lowImpactMode, c.modeAtStart);
        }
        if (c.rapl)
            makeApp(scenes::Scene::desktop);
        else
            makeApp(std::make_unique<NoRapl>());
        auto& engine = app_->context().engine;
        ASSERT_EQ(engine.lowImpactMode().get(), c.modeAtStart);
        if (!c.modeAtStart) {
            poll();
            settings_->setFlag(Key::lowImpactMode, true);
            engine.setLowImpactMode(true);
        }
        auto dropdown = std::make_unique<MenuBarDropdown>(app_->context());
        dropdown->show();
        poll(2);
        auto window = open();
        settle(*window);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

        EXPECT_EQ(dropdown->findChild<QLabel*>("heroValue")->text(), QStringLiteral("\u2014"));
        EXPECT_EQ(dropdown->findChild<QLabel*>("heroContext0")->text().toStdString(), c.said);
        auto* graphEmpty = dropdown->findChild<QWidget*>("graphEmpty");
        ASSERT_TRUE(graphEmpty->isVisibleTo(dropdown.get()));
        EXPECT_EQ(graphEmpty->findChild<QLabel*>()->text().toStdString(), c.said);
        ASSERT_EQ(shown(*window, "powerSection"), c.powerSection);
        if (c.powerSection) {
            std::vector<std::string> texts;
            for (auto* label : window->findChild<QWidget*>("powerSection")->findChildren<QLabel*>())
                if (label->isVisibleTo(window.get())) texts.push_back(label->text().toStdString());
            EXPECT_NE(std::find(texts.begin(), texts.end(), c.said), texts.end()) << ::testing::PrintToString(texts);
        }
        window.reset();
        dropdown.reset();
        app_.reset();
    }
}

// The "Dashboard Sections" switches of the settings window act at once, on
// the next turn of the event loop, as the network switch does.
TEST_F(DashboardWindowTest, SectionSwitchesHideTheirSectionsAtOnce) {
    makeApp(scenes::Scene::dischargingLaptop);
    poll(2);
    auto window = open();
    settle(*window);
    const std::vector<std::pair<Key, const char*>> switches{
        {Key::showBattery, "batterySection"}, {Key::showPower, "powerSection"},
        {Key::showThermal, "thermalSection"}, {Key::showFans, "fanSection"},
        {Key::showSensors, "thermalSensors"}, {Key::showNetwork, "networkSection"}};
    for (const auto& [key, name] : switches) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(shown(*window, name));
        settings_->setFlag(key, false);
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown(*window, name));
        settings_->setFlag(key, true);
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown(*window, name));
    }
}

TEST_F(DashboardWindowTest, DesktopHasNoBatterySection) {
    makeApp(scenes::Scene::desktop);
    poll();
    auto window = open();
    settle(*window);
    EXPECT_FALSE(shown(*window, "batterySection"));
    EXPECT_TRUE(shown(*window, "powerSection"));
    EXPECT_TRUE(shown(*window, "fanSection"));
}

// The window never gets narrower than its content, on either tab, so
// nothing scrolls sideways; a wide window centres the content at a readable
// width instead of stretching labels away from their values.
TEST_F(DashboardWindowTest, NarrowestFitsTheContentAndWideKeepsAReadableColumn) {
    makeApp(scenes::Scene::dischargingLaptop);
    settings_->setFlag(Key::showAdvancedMetrics, true);
    poll(2);
    auto window = open(300);
    auto* scroll = window->findChild<QScrollArea*>();
    auto* column = window->findChild<QWidget*>("dashboardColumn");
    for (auto tab : {dashboard::DashboardTab::live, dashboard::DashboardTab::history}) {
        window->setTab(tab);
        settle(*window);
        window->resize(300, 700);
        QCoreApplication::processEvents();
        EXPECT_LT(window->width(), 480);
        EXPECT_GE(column->width(), column->minimumSizeHint().width());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());

        window->resize(1400, 900);
        QCoreApplication::processEvents();
        EXPECT_EQ(column->width(), DashboardWindow::maximumContentWidth);
        const int left = column->mapTo(scroll->viewport(), QPoint(0, 0)).x();
        EXPECT_NEAR(left, scroll->viewport()->width() - column->width() - left, 1);
    }
}

// Opening the interface list grows the Network section; the column's size
// hint has it as soon as Qt has laid the section out, so a window made as
// tall as that hint right then shows everything without a scroll bar.
TEST_F(DashboardWindowTest, AGrownSectionCountsInTheColumnAtOnce) {
    makeApp(scenes::Scene::desktop);
    poll(3);
    auto window = open(760);
    settle(*window);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    auto* column = window->findChild<QWidget*>("dashboardColumn");
    auto* scroll = window->findChild<QScrollArea*>();
    auto* disclosure = window->findChild<QAbstractButton*>("interfacesDisclosure");
    ASSERT_TRUE(column && scroll && disclosure);
    const int before = column->sizeHint().height();
    disclosure->click();
    QCoreApplication::processEvents();
    EXPECT_GT(column->sizeHint().height(), before);
    const int chrome = window->height() - window->centralWidget()->height();
    window->resize(760, column->sizeHint().height() + chrome + 2);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_GE(column->height(), column->heightForWidth(column->width()));
}

TEST_F(DashboardWindowTest, SwitchesMoveToASecondRowWhenNarrow) {
    makeApp(scenes::Scene::desktop);
    auto window = open(760);
    auto* tabs = window->findChild<QWidget*>("dashboardTabPicker");
    auto* advanced = window->findChild<QWidget*>("advancedMetricsSwitch");
    auto rowOf = [&](QWidget* w) { return w->mapTo(window.get(), QPoint(0, w->height() / 2)).y(); };
    EXPECT_NEAR(rowOf(advanced), rowOf(tabs), 8);
    window->resize(440, 700);
    QCoreApplication::processEvents();
    EXPECT_GT(rowOf(advanced), rowOf(tabs) + 8);
}

TEST_F(DashboardWindowTest, ProcessSamplerRunsOnlyWhileItsSectionIsShown) {
    makeApp(scenes::Scene::dischargingLaptop);
    settings_->setFlag(Key::showAdvancedMetrics, true);
    poll();
    auto window = open();
    settle(*window);
    // The opening status read and the first process sample.
    ASSERT_EQ(runner_->pending(), 2u);
    runner_->complete();
    runner_->complete();
    EXPECT_EQ(processSamples_, 1);

    // Switching the block off and on starts a fresh pass at once; the
    // History tab then hides the section: the pass's result is dropped and no
    // new pass follows.
    settings_->setFlag(Key::showAdvancedMetrics, false);
    settings_->setFlag(Key::showAdvancedMetrics, true);
    settle(*window);
    ASSERT_EQ(runner_->pending(), 1u);
    window->setTab(dashboard::DashboardTab::history);
    settle(*window);
    runner_->complete();
    settle(*window);
    EXPECT_EQ(runner_->pending(), 0u);
    EXPECT_EQ(processSamples_, 2);
    EXPECT_EQ(firstPasses_, (std::vector<bool>{true, true}));  // a run started again measures afresh

    // A pass still sampling when the window closes reports to nobody.
    window->setTab(dashboard::DashboardTab::live);
    settle(*window);
    ASSERT_GE(runner_->pending(), 1u);
    window.reset();
    while (runner_->pending() > 0) runner_->complete();
    SUCCEED();
}

// A minimised or hidden window shows no rows: its sampler pauses (no pass
// is pending, the one sampling is dropped), and shown again it samples at once.
TEST_F(DashboardWindowTest, ProcessSamplerPausesWhileTheWindowIsNotOnScreen) {
    const struct {
        const char* how;
        void (*away)(QWidget&);
        void (*back)(QWidget&);
    } cases[] = {
        {"minimised", [](QWidget& w) { w.showMinimized(); }, [](QWidget& w) { w.showNormal(); }},
        {"hidden", [](QWidget& w) { w.hide(); }, [](QWidget& w) { w.show(); }},
    };
    auto window = openAdvanced();
    const auto pausePending = [&] {
        for (auto* timer : timers_)
            if (timer->pendingDelay()) return true;
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(pausePending());
        const int samples = processSamples_;
        c.away(*window);
        settle(*window);
        EXPECT_FALSE(pausePending());
        EXPECT_EQ(runner_->pending(), 0u);

        // Away in the middle of a pass: its sample is dropped, none follows.
        c.back(*window);
        settle(*window);
        ASSERT_EQ(runner_->pending(), 1u);
        c.away(*window);
        settle(*window);
        runner_->complete();
        settle(*window);
        EXPECT_FALSE(pausePending());
        EXPECT_EQ(processSamples_, samples + 1);

        c.back(*window);
        settle(*window);
        ASSERT_EQ(runner_->pending(), 1u);
        runner_->complete();
        settle(*window);
        EXPECT_EQ(processSamples_, samples + 2);
        // Back on screen, a pass measures afresh rather than since the pass before it went away.
        ASSERT_GE(firstPasses_.size(), 2u);
        EXPECT_TRUE(firstPasses_.end()[-1]);
        EXPECT_TRUE(firstPasses_.end()[-2]);
    }
}

// Each process sample shows its status where the rows stand; the block
// keeps their height meanwhile, so the sections below never move and the
// window repaints only the block, not its whole height twice a pass.
TEST_F(DashboardWindowTest, AProcessSamplePassMovesNothingBelowIt) {
    makeApp(scenes::Scene::dischargingLaptop);
    settings_->setFlag(Key::showAdvancedMetrics, true);
    fakeTimers_ = true;
    processRows_ = 3;
    poll();
    auto window = open();
    settle(*window);
    while (runner_->pending() > 0) runner_->complete();
    settle(*window);
    auto* status = window->findChild<QLabel*>("processSampleStatus");
    auto* thermal = window->findChild<QWidget*>("thermalSection");
    ASSERT_TRUE(status && thermal);
    // The "Top Activity Estimate" block holding the status and the rows.
    QWidget* block = nullptr;
    for (auto* label : window->findChildren<QLabel*>())
        if (label->text() == "Top Activity Estimate") block = label->parentWidget();
    ASSERT_TRUE(block && block->isAncestorOf(status));
    ASSERT_FALSE(status->isVisibleTo(window.get()));
    const auto placed = [&] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the layouts the refresh asked for
        const int top = block->mapTo(window.get(), QPoint()).y();
        return std::pair(block->height(), thermal->mapTo(window.get(), QPoint()).y() - top);
    };
    // The window's first layouts may still be under way: take the settled one.
    auto withRows = placed();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (std::exchange(withRows, placed()) == withRows) break;
    }

    dashboard::testing::FakeTimer* pause = nullptr;
    for (auto* timer : timers_)
        if (timer->pendingDelay()) pause = timer;
    ASSERT_NE(pause, nullptr);
    pause->fire();  // the next pass: the status stands in for the rows
    settle(*window);
    ASSERT_EQ(runner_->pending(), 1u);
    EXPECT_TRUE(status->isVisibleTo(window.get()));
    EXPECT_EQ(status->text(), "Sampling process activity...");
    EXPECT_EQ(placed(), withRows);

    runner_->complete();
    settle(*window);
    EXPECT_FALSE(status->isVisibleTo(window.get()));
    EXPECT_EQ(placed(), withRows);
}

// Counts the layout requests and paints a widget receives.
class EventCount final : public QObject {
public:
    explicit EventCount(QObject* watched) { watched->installEventFilter(this); }
    int layouts = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        layouts += event->type() == QEvent::LayoutRequest;
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A poll changes figures in every section and a process sample swaps the
// status and the rows; with advanced metrics each layout of the window
// re-measured every word-wrapped label, several times over, and repainted
// the helper's status. Such changes are laid out within their section; a
// section that changes height still moves the ones below it.
TEST_F(DashboardWindowTest, ChangingFiguresLaysOutOnlyTheirSection) {
    auto window = openAdvanced();
    auto* column = window->findChild<QWidget*>("dashboardColumn");
    auto* headline = window->findChild<QLabel*>("powerHeadlineValue");
    auto* detail = window->findChild<QLabel*>("helperStatusDetail");
    auto* thermal = window->findChild<QWidget*>("thermalSection");
    ASSERT_TRUE(column && headline && detail && thermal);
    const EventCount columnEvents(column);
    const EventCount detailEvents(detail);
    const QString before = headline->text();

    poll();
    settle(*window);
    settled();
    EXPECT_NE(headline->text(), before);  // the figures did change
    samplePass(*window);
    EXPECT_EQ(columnEvents.layouts, 0);
    EXPECT_EQ(detailEvents.paints, 0);

    // The advanced block goes: the Power section is shorter, Thermal moves up.
    const int thermalTop = thermal->mapTo(column, QPoint()).y();
    settings_->setFlag(Key::showAdvancedMetrics, false);
    settle(*window);
    settled();
    EXPECT_GT(columnEvents.layouts, 0);
    EXPECT_LT(thermal->mapTo(column, QPoint()).y(), thermalTop - 100);
}

// Each process sample puts its status in place of the rows and back, and
// new rows change their names and figures: while its size holds, that place
// is laid out alone.
// Laid out with the Power section around it, each pass re-measured every
// word-wrapped text of the section's advanced block twice.
TEST_F(DashboardWindowTest, AProcessSamplePassLaysOutOnlyItsOwnPlace) {
    auto window = openAdvanced();
    auto* power = window->findChild<QWidget*>("powerSection");
    ASSERT_NE(power, nullptr);
    const EventCount powerEvents(power);
    samplePass(*window);  // the same rows again
    processCpuStep_ = 5;  // new figures
    samplePass(*window);
    EXPECT_EQ(powerEvents.layouts, 0);
    // One row fewer makes the place shorter: the section follows.
    processRows_ = 2;
    samplePass(*window);
    EXPECT_GT(powerEvents.layouts, 0);
}

// The source rows' values change at every poll ("Value unchanged"). A label
// the mouse can select lays its text out as a document, many times for each
// new text: these are plain text until the pointer is over them, and stay
// selectable while part of their text is selected.
TEST_F(DashboardWindowTest, ChangingValuesAreSelectableOnlyUnderThePointer) {
    auto window = openAdvanced();
    auto* advanced = window->findChild<QWidget*>("advancedMetrics");
    ASSERT_NE(advanced, nullptr);
    QLabel* value = nullptr;  // beside its name, in the same row
    for (auto* label : advanced->findChildren<QLabel*>())
        if (label->text() == "Value unchanged") value = label->parentWidget()->findChildren<QLabel*>().value(1);
    ASSERT_NE(value, nullptr);
    ASSERT_FALSE(value->text().isEmpty());

    enum class Step { enter, select, unselect, leave };
    const struct {
        Step step;
        bool selectable;
        const char* what;
    } steps[] = {
        {Step::leave, false, "never hovered: plain"},
        {Step::enter, true, "under the pointer"},
        {Step::leave, false, "the pointer left"},
        {Step::enter, true, "back under the pointer"},
        {Step::select, true, "part selected"},
        {Step::leave, true, "the pointer left, the selection stays"},
        {Step::unselect, true, "the selection cleared elsewhere"},
        {Step::enter, true, "under the pointer again"},
        {Step::leave, false, "left without a selection"},
    };
    for (const auto& s : steps) {
        switch (s.step) {
        case Step::enter: {
            QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QCoreApplication::sendEvent(value, &enter);
            break;
        }
        case Step::leave: {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(value, &leave);
            break;
        }
        case Step::select: value->setSelection(0, 1); break;
        case Step::unselect: value->setSelection(0, 0); break;
        }
        EXPECT_EQ(value->textInteractionFlags().testFlag(Qt::TextSelectableByMouse), s.selectable) << s.what;
    }
}

TEST_F(DashboardWindowTest, ProTelemetryLoopFollowsTheSettingAndFeedsTheCopy) {
    makeApp(scenes::Scene::dischargingLaptop);
    helperStatus_ = readyHelper();
    poll();
    auto window = open();
    runner_->complete();  // the opening status read: ready, the switch can be used
    settle(*window);
    auto* enabled = window->findChild<SwitchToggle*>("proTelemetrySwitch");
    ASSERT_TRUE(enabled->isEnabled());
    EXPECT_EQ(runner_->pending(), 0u);

    enabled->click();  // on: one sample at once
    settle(*window);
    ASSERT_EQ(runner_->pending(), 1u);
    runner_->complete();
    settle(*window);
    EXPECT_EQ(telemetryReads_, 1);
    EXPECT_TRUE(window->latestProTelemetry());
    EXPECT_TRUE(shown(*window, "lastSampleLabel"));

    window->copyJSONReport();
    runner_->complete();
    ASSERT_EQ(clipboard_.size(), 1u);
    auto report = nlohmann::json::parse(clipboard_.back());
    EXPECT_TRUE(report.contains("reportGeneratedAt"));
    EXPECT_TRUE(report.contains("proTelemetry"));
    EXPECT_EQ(report["powerDiagnostics"]["sourceKind"], "batteryDischarge");
    EXPECT_EQ(report["processActivity"]["items"].size(), 1u);

    enabled->click();  // off: the snapshot is no longer shown or copied
    settle(*window);
    EXPECT_FALSE(shown(*window, "lastSampleLabel"));
    window->copyJSONReport();
    runner_->complete();
    EXPECT_FALSE(nlohmann::json::parse(clipboard_.back()).contains("proTelemetry"));
}

// The window shows the coordinator's snapshot, so one fetched for a recording
// is shown without a second helper read.
TEST_F(DashboardWindowTest, ShowsTheSnapshotTheRecordingFetched) {
    makeApp(scenes::Scene::dischargingLaptop);
    helperStatus_ = readyHelper();
    settings_->setFlag(AppSettings::Key::proTelemetryEnabled, true);
    auto window = open();
    runner_->complete();  // the opening status read
    while (runner_->pending() > 0) runner_->complete();
    settle(*window);
    const int reads = telemetryReads_;

    clock_.advanceSeconds(60);
    bool fetched = false;
    app_->context().coordinator.sampleProTelemetryNow([&](auto) { fetched = true; });
    ASSERT_EQ(runner_->pending(), 1u);
    runner_->complete();
    settle(*window);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(telemetryReads_, reads + 1);
    ASSERT_TRUE(window->latestProTelemetry());
    EXPECT_EQ(window->latestProTelemetry()->sampledAt, clock_.wallNow());
    EXPECT_TRUE(shown(*window, "lastSampleLabel"));
}

class DashboardSessions : public DashboardWindowTest {
protected:
    QLineEdit* nameField(DashboardWindow& window) { return window.findChild<QLineEdit*>("sessionNameField"); }
    QPushButton* button(DashboardWindow& window, const char* name) { return window.findChild<QPushButton*>(name); }
    QString text(DashboardWindow& window, const char* name) { return window.findChild<QLabel*>(name)->text(); }
    std::int64_t recorded() { return app_->context().recorder.activeSummary().get().sampleCount; }
    // The History tab's report once shown. The read runs on a thread of its
    // own: wait by the clock, not by turns of the event loop, which pass
    // quickly while nothing is pending.
    static history::SessionReportView* shownReport(DashboardWindow& window) {
        auto* report = window.findChild<history::SessionReportView*>("sessionReport");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!report->isVisibleTo(&window) && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return report;
    }
    // The report's message line as the user sees it: empty while hidden.
    static QString reportMessage(const QWidget* report) {
        const auto* label = report->findChild<QLabel*>("exportMessage");
        return label->isVisibleTo(report) ? label->text() : QString();
    }
    // The store work of a session command is the newest job on the runner.
    void completeNewestJob() {
        ASSERT_GT(runner_->pending(), 0u);
        runner_->complete(runner_->pending() - 1);
    }
    SessionExportOutcome exportNow(DashboardWindow& window, const PowerSession& session) {
        std::optional<SessionExportOutcome> outcome;
        const auto before = runner_->pending();
        window.exportSession(session, [&](SessionExportOutcome o) { outcome = std::move(o); });
        if (!outcome && runner_->pending() > before) completeNewestJob();
        EXPECT_TRUE(outcome);
        return outcome.value_or(SessionExportOutcome{});
    }
};

// Start from the panel, record, stop, find the session in the list, export
// it and read the file back.
TEST_F(DashboardSessions, RecordStopExportAndReadBack) {
    makeApp(scenes::Scene::dischargingLaptop);
    settings_->setRefreshInterval(2);
    auto window = open();
    settle(*window);
    EXPECT_FALSE(shown(*window, "sessionLiveCard"));
    EXPECT_TRUE(shown(*window, "sessionIdleCaption"));
    EXPECT_EQ(button(*window, "viewHistoryButton")->text(), "View History");

    nameField(*window)->setText("  Idle / Battery: 50%  ");
    button(*window, "sessionStartStopButton")->click();
    EXPECT_EQ(nameField(*window)->text(), "");  // cleared after a start
    ASSERT_TRUE(advanceUntil(clock_, [&] { return recorded() >= 2; }));
    settle(*window);
    EXPECT_TRUE(shown(*window, "sessionLiveCard"));
    EXPECT_EQ(text(*window, "sessionCardTitle"), "Idle / Battery: 50%");
    EXPECT_EQ(button(*window, "sessionStartStopButton")->text(), "Stop");
    EXPECT_TRUE(text(*window, "sessionFigure1").endsWith("W"));  // the laptop draws power: an average
    EXPECT_FALSE(shown(*window, "sessionPhaseStrip"));           // one phase
    EXPECT_EQ(button(*window, "viewHistoryButton")->text(), "View History (1)");

    button(*window, "sessionStartStopButton")->click();
    settle(*window);
    EXPECT_FALSE(shown(*window, "sessionLiveCard"));
    EXPECT_EQ(button(*window, "sessionStartStopButton")->text(), "Start");

    button(*window, "viewHistoryButton")->click();
    EXPECT_EQ(window->tab(), dashboard::DashboardTab::history);
    ASSERT_EQ(window->sessions().size(), 1u);
    const PowerSession stored = window->sessions()[0];
    EXPECT_EQ(stored.status(), PowerSessionStatus::completed);
    EXPECT_EQ(window->selectedSessionIDForTesting(), stored.id);

    exportTo_ = std::filesystem::path(dir_.filePath("out.jsonl").toStdString());
    const auto outcome = exportNow(*window, stored);
    EXPECT_EQ(proposedNames_, std::vector<std::string>{"Idle - Battery- 50-.jsonl"});
    ASSERT_EQ(outcome.kind, SessionExportOutcome::Kind::written) << outcome.message;
    EXPECT_EQ(outcome.path, *exportTo_);
    QFile file(dir_.filePath("out.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto lines = file.readAll().trimmed().split('\n');
    const auto samples = app_->context().recorder.summary(stored).sampleCount;
    EXPECT_GE(samples, 2);
    ASSERT_EQ(lines.size(), samples + 1);  // the envelope, then one line per sample
    for (const auto& line : lines) EXPECT_TRUE(nlohmann::json::accept(line.toStdString()));
}

// The same through the History tab's own widgets: the recording is listed,
// its report is read off the GUI thread from the store's file, and Export in
// the report writes the file and says where it went.
TEST_F(DashboardSessions, RecordingFoundInTheHistoryAndExportedFromItsReport) {
    makeApp(scenes::Scene::dischargingLaptop);
    settings_->setRefreshInterval(2);
    auto window = open(760);
    nameField(*window)->setText("Evening");
    button(*window, "sessionStartStopButton")->click();
    ASSERT_TRUE(advanceUntil(clock_, [&] { return recorded() >= 3; }));
    button(*window, "sessionStartStopButton")->click();
    settle(*window);

    window->setTab(dashboard::DashboardTab::history);
    EXPECT_EQ(text(*window, "sessionCount"), "1 session");
    auto* list = window->findChild<QListView*>("sessionList");
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "Evening");
    auto* report = shownReport(*window);
    ASSERT_TRUE(report->isVisibleTo(window.get()));
    EXPECT_EQ(text(*window, "reportTitle"), "Evening");
    EXPECT_GE(report->report().summary.sampleCount, 3);
    EXPECT_TRUE(text(*window, "reportStarted").endsWith(" - App"));

    exportTo_ = std::filesystem::path(dir_.filePath("evening.jsonl").toStdString());
    button(*window, "exportSessionButton")->click();
    completeNewestJob();
    EXPECT_EQ(proposedNames_, std::vector<std::string>{"Evening.jsonl"});
    EXPECT_TRUE(reportMessage(report).contains(dir_.filePath("evening.jsonl"))) << reportMessage(report).toStdString();
    QFile file(dir_.filePath("evening.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), report->report().summary.sampleCount + 1);
    EXPECT_EQ(nlohmann::json::parse(lines[0].toStdString())["session"]["title"], "Evening");

    // A failed export stays in the report until dismissed.
    exportTo_ = std::filesystem::path(dir_.filePath("missing/evening.jsonl").toStdString());
    button(*window, "exportSessionButton")->click();
    completeNewestJob();
    EXPECT_TRUE(reportMessage(report).startsWith("Session export failed: "));

    // Delete is one click; the tab shows the empty store.
    button(*window, "deleteSessionButton")->click();
    completeNewestJob();
    EXPECT_TRUE(window->sessions().empty());
    EXPECT_EQ(text(*window, "sessionCount"), "0 sessions");
    EXPECT_TRUE(shown(*window, "noSessions"));

    // The failed export was told in the History tab only: the Live tab's
    // Pro Telemetry panel does not repeat it.
    window->setTab(dashboard::DashboardTab::live);
    settle(*window);
    EXPECT_FALSE(shown(*window, "helperMessage"));
}

TEST_F(DashboardSessions, ABlankNameGetsTheAutomaticTitle) {
    makeApp(scenes::Scene::desktop);
    auto window = open();
    nameField(*window)->setText("   ");
    button(*window, "sessionStartStopButton")->click();
    const auto& active = app_->context().recorder.activeSession().get();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->title, PowerSessionStore::normalizedTitle(std::nullopt, active->startedAt));
    EXPECT_TRUE(active->title.starts_with("Power Session ")) << active->title;
}

// A failed start keeps the typed name and shows the recorder's error.
TEST_F(DashboardSessions, AFailedStartKeepsTheNameAndShowsTheError) {
    makeApp(scenes::Scene::desktop);
    auto window = open();
    {  // the store's tables vanish under the app
        SQLite::Database db((dir_.filePath("data") + "/Pylonix/PylonixSessions.store").toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE samples; DROP TABLE sessions;");
    }
    nameField(*window)->setText("Compile");
    button(*window, "sessionStartStopButton")->click();
    settle(*window);
    EXPECT_FALSE(app_->context().recorder.activeSession().get());
    EXPECT_EQ(nameField(*window)->text(), "Compile");
    EXPECT_TRUE(shown(*window, "sessionError"));
    EXPECT_FALSE(text(*window, "sessionError").isEmpty());
}

TEST_F(DashboardSessions, AFailedExportIsAnsweredAndDeletingIsOneClick) {
    makeApp(scenes::Scene::desktop);
    auto window = open();
    button(*window, "sessionStartStopButton")->click();
    window->refreshSessions();
    ASSERT_EQ(window->sessions().size(), 1u);
    const PowerSession active = window->sessions()[0];

    exportTo_.reset();  // cancelled: nothing happens
    EXPECT_EQ(exportNow(*window, active).kind, SessionExportOutcome::Kind::cancelled);
    exportTo_ = std::filesystem::path(dir_.filePath("missing/out.jsonl").toStdString());
    const auto outcome = exportNow(*window, active);
    EXPECT_EQ(outcome.kind, SessionExportOutcome::Kind::failed);
    EXPECT_TRUE(outcome.message.starts_with("Session export failed: ")) << outcome.message;
    settle(*window);
    EXPECT_FALSE(shown(*window, "helperMessage"));  // the History tab tells it
    EXPECT_FALSE(QFile::exists(dir_.filePath("missing/out.jsonl")));

    // The session being recorded can be deleted; the panel goes idle.
    window->deleteSession(active);
    completeNewestJob();
    EXPECT_TRUE(window->sessions().empty());
    EXPECT_FALSE(window->selectedSessionIDForTesting());
    EXPECT_FALSE(app_->context().recorder.activeSession().get());
    settle(*window);
    EXPECT_FALSE(shown(*window, "sessionLiveCard"));
}

// A session another process records is not the app's to delete: the delete
// is refused with how to stop that recording, and the session stays. The
// refusal is the delete's outcome, told where Delete was clicked; the
// recorder's error (the Live tab's and the popup's line) stays as it was.
TEST_F(DashboardSessions, DeletingASessionRecordedElsewhereIsRefused) {
    makeApp(scenes::Scene::desktop);
    auto window = open();
    PowerSessionStore terminal("0.14.0", *app_->context().recorder.store().file(), false);
    const PowerSession recording = terminal.startSession("Terminal", PowerSessionSource::cli, 2, clock_.wallNow());
    window->refreshSessions();
    ASSERT_EQ(window->sessions().size(), 1u);
    std::optional<SessionDeleteOutcome> outcome;
    window->deleteSession(recording, [&](SessionDeleteOutcome o) { outcome = std::move(o); });
    completeNewestJob();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, SessionDeleteOutcome::Kind::refused);
    EXPECT_EQ(outcome->message,
              "The session Terminal (" + recording.id.string() +
                  ") is being recorded. Stop it before deleting it.\n"
                  "It is recorded by `pylonix session record`: press Ctrl-C in the terminal that records it.");
    EXPECT_EQ(window->sessions().size(), 1u);
    EXPECT_FALSE(app_->context().recorder.lastError()->has_value());
}

// The same from the History tab, as a user meets it: Delete on the report of
// a session the command line records says why nothing went, there, and the
// line goes once that recording has ended.
TEST_F(DashboardSessions, ARefusedDeleteIsToldInTheHistory) {
    makeApp(scenes::Scene::desktop);
    auto window = open(760);
    PowerSessionStore terminal("0.14.0", *app_->context().recorder.store().file(), false);
    const PowerSession recording = terminal.startSession("cli del", PowerSessionSource::cli, 2, clock_.wallNow());
    window->setTab(dashboard::DashboardTab::history);
    auto* report = shownReport(*window);
    ASSERT_TRUE(report->isVisibleTo(window.get()));
    ASSERT_EQ(text(*window, "reportTitle"), "cli del");

    button(*window, "deleteSessionButton")->click();
    completeNewestJob();
    settled();
    settle(*window);
    EXPECT_EQ(window->sessions().size(), 1u);
    EXPECT_EQ(reportMessage(report).toStdString(),
              "The session cli del (" + recording.id.string() +
                  ") is being recorded. Stop it before deleting it.\n"
                  "It is recorded by `pylonix session record`: press Ctrl-C in the terminal that records it.");
    EXPECT_TRUE(shown(*window, "exportMessage"));
    EXPECT_TRUE(button(*window, "deleteSessionButton")->isEnabled());

    auto ended = recording;
    terminal.stopSession(ended, clock_.wallNow());
    app_->context().recorder.followStore();
    settled();
    settle(*window);
    EXPECT_TRUE(reportMessage(report).isEmpty());
    EXPECT_FALSE(shown(*window, "exportMessage"));
}

// A History action's outcome stays in History: a refused delete is told in
// the report only, not on the Live tab or in the popup (which say what the
// recorder does), and once dismissed it is gone everywhere, while the
// recording it names goes on.
TEST_F(DashboardSessions, ADismissedRefusalIsGoneEverywhere) {
    makeApp(scenes::Scene::desktop);
    auto window = open(760);
    MenuBarDropdown dropdown(app_->context());
    dropdown.show();
    PowerSessionStore terminal("0.14.0", *app_->context().recorder.store().file(), false);
    const PowerSession recording = terminal.startSession("cli del", PowerSessionSource::cli, 2, clock_.wallNow());
    window->setTab(dashboard::DashboardTab::history);
    auto* report = shownReport(*window);
    ASSERT_EQ(text(*window, "reportTitle"), "cli del");

    const auto refusalShown = [&] {
        settled();
        settle(*window);
        std::vector<std::string> seen;
        const auto look = [&](QWidget& root, const char* name, const char* place) {
            for (auto* label : root.findChildren<QLabel*>(name))
                if (label->isVisibleTo(&root) && label->text().contains("is being recorded")) seen.push_back(place);
        };
        look(dropdown, "sessionError", "popup");
        look(*window, "sessionError", "Live tab");
        look(*window, "exportMessage", "History");
        return seen;
    };
    button(*window, "deleteSessionButton")->click();
    completeNewestJob();
    EXPECT_EQ(refusalShown(), std::vector<std::string>{"History"});
    // A look at the Live tab, and back: the refusal waits in History.
    window->setTab(dashboard::DashboardTab::live);
    EXPECT_EQ(refusalShown(), std::vector<std::string>{});
    EXPECT_FALSE(app_->context().recorder.lastError()->has_value());
    window->setTab(dashboard::DashboardTab::history);
    report = shownReport(*window);
    EXPECT_EQ(refusalShown(), std::vector<std::string>{"History"});

    ASSERT_FALSE(reportMessage(report).isEmpty());
    window->findChild<QPushButton*>("dismissExportMessage")->click();
    EXPECT_EQ(refusalShown(), std::vector<std::string>{});
    window->setTab(dashboard::DashboardTab::live);
    EXPECT_EQ(refusalShown(), std::vector<std::string>{});
    // The recording it named goes on.
    EXPECT_EQ(terminal.session(recording.id)->status(), PowerSessionStatus::active);
}

// The app's runner with a gate in front of every job's work: while the gate
// is shut the work waits on its own thread, and the GUI thread goes on.
class GatedRunner final : public dashboard::BackgroundRunner {
public:
    explicit GatedRunner(Executor& owner) : runner_(owner) {}
    ~GatedRunner() override { open(); }  // before runner_ joins
    void run(std::function<void()> work, std::function<void()> done) override {
        runner_.run(
            [this, work = std::move(work)] {
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [this] { return open_; });
                    workThreads_.push_back(std::this_thread::get_id());
                }
                work();
            },
            std::move(done));
    }
    void open() { set(true); }
    void shut() { set(false); }
    std::vector<std::thread::id> workThreads() {
        std::lock_guard lock(mutex_);
        return workThreads_;
    }

private:
    void set(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    std::vector<std::thread::id> workThreads_;
    dashboard::JoinedRunner runner_;  // last: joined first
};

// Export and delete leave the GUI thread to its events: the file is written
// and the session's rows go while the window keeps answering, and each
// outcome comes back on the GUI thread. Deleting the session being recorded
// ends and releases its recording, so a new one can start.
TEST_F(DashboardSessions, ExportAndDeleteRunWhileTheWindowGoesOn) {
    makeApp(scenes::Scene::dischargingLaptop);
    QObject context;
    QtExecutor executor(&context);
    GatedRunner gated(executor);
    auto s = services();
    s.runner = &gated;
    auto window = std::make_unique<DashboardWindow>(app_->context(), std::move(s));
    window->show();
    QCoreApplication::processEvents();
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    const auto eventLoopTurns = [] {
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        while (!turned) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return turned;
    };

    button(*window, "sessionStartStopButton")->click();
    ASSERT_TRUE(advanceUntil(clock_, [&] { return recorded() >= 2; }));
    window->refreshSessions();
    ASSERT_EQ(window->sessions().size(), 1u);
    const PowerSession active = window->sessions()[0];

    const auto gui = std::this_thread::get_id();
    exportTo_ = std::filesystem::path(dir_.filePath("out.jsonl").toStdString());
    gated.shut();
    std::optional<SessionExportOutcome> exported;
    std::thread::id exportAnsweredOn;
    window->exportSession(active, [&](SessionExportOutcome outcome) {
        exportAnsweredOn = std::this_thread::get_id();
        exported = std::move(outcome);
    });
    EXPECT_TRUE(eventLoopTurns());
    EXPECT_FALSE(exported);
    EXPECT_FALSE(QFile::exists(dir_.filePath("out.jsonl")));
    gated.open();
    ASSERT_TRUE(waitFor([&] { return exported.has_value(); }));
    EXPECT_EQ(exported->kind, SessionExportOutcome::Kind::written) << exported->message;
    EXPECT_EQ(exportAnsweredOn, gui);
    EXPECT_TRUE(QFile::exists(dir_.filePath("out.jsonl")));

    gated.shut();
    bool deleted = false;
    window->deleteSession(active, [&](SessionDeleteOutcome) { deleted = true; });
    EXPECT_TRUE(eventLoopTurns());
    EXPECT_FALSE(deleted);
    EXPECT_EQ(window->sessions().size(), 1u);
    gated.open();
    ASSERT_TRUE(waitFor([&] { return deleted; }));
    EXPECT_TRUE(window->sessions().empty());
    EXPECT_FALSE(app_->context().recorder.activeSession().get());
    EXPECT_FALSE(std::filesystem::exists(RecordingLock::path(*app_->context().recorder.store().file(), active.id)));
    for (const auto id : gated.workThreads()) EXPECT_NE(id, gui);

    // Its recording was released: a new session starts in this app.
    button(*window, "sessionStartStopButton")->click();
    EXPECT_TRUE(app_->context().recorder.activeSession().get());
    EXPECT_FALSE(app_->context().recorder.lastError().get()) << *app_->context().recorder.lastError().get();
}

// A window closed while its export runs is not answered; the file is still
// written, and the runner's end waits for it.
TEST_F(DashboardSessions, AnExportOutlivesItsClosedWindow) {
    makeApp(scenes::Scene::desktop);
    QObject context;
    QtExecutor executor(&context);
    auto gated = std::make_unique<GatedRunner>(executor);
    auto s = services();
    s.runner = gated.get();
    auto window = std::make_unique<DashboardWindow>(app_->context(), std::move(s));
    button(*window, "sessionStartStopButton")->click();
    button(*window, "sessionStartStopButton")->click();
    window->refreshSessions();
    ASSERT_EQ(window->sessions().size(), 1u);

    exportTo_ = std::filesystem::path(dir_.filePath("late.jsonl").toStdString());
    gated->shut();
    bool answered = false;
    window->exportSession(window->sessions()[0], [&](SessionExportOutcome) { answered = true; });
    window.reset();
    gated.reset();  // opens the gate, then joins the export
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(QFile::exists(dir_.filePath("late.jsonl")));
}

// The list reloads on every switch to History, not on the way back.
TEST_F(DashboardSessions, SwitchingToHistoryReloadsTheList) {
    makeApp(scenes::Scene::desktop);
    auto window = open();
    EXPECT_TRUE(window->sessions().empty());
    auto& coordinator = app_->context().coordinator;
    coordinator.start("First", PowerSessionSource::app, 2, clock_.wallNow());
    coordinator.stop(clock_.wallNow());
    EXPECT_TRUE(window->sessions().empty());  // nothing observes the store
    window->setTab(dashboard::DashboardTab::history);
    ASSERT_EQ(window->sessions().size(), 1u);
    window->setTab(dashboard::DashboardTab::live);
    clock_.advanceSeconds(5);
    coordinator.start("Second", PowerSessionSource::app, 2, clock_.wallNow());
    EXPECT_EQ(window->sessions().size(), 1u);
    window->setTab(dashboard::DashboardTab::history);
    ASSERT_EQ(window->sessions().size(), 2u);
    EXPECT_EQ(window->sessions()[0].title, "Second");
    EXPECT_EQ(window->selectedSessionIDForTesting(), window->sessions()[1].id);  // kept from the first reload
}

// Sessions started from the tray (this process) or the command line
// (another connection to the file) reach the list without a Refresh.
TEST_F(DashboardSessions, TheListFollowsSessionsStartedElsewhere) {
    makeApp(scenes::Scene::desktop);
    auto window = open();
    window->setTab(dashboard::DashboardTab::history);
    ASSERT_TRUE(window->sessions().empty());

    auto& coordinator = app_->context().coordinator;
    coordinator.start("Tray", PowerSessionSource::app, 2, clock_.wallNow());
    QCoreApplication::processEvents();
    ASSERT_EQ(window->sessions().size(), 1u);
    EXPECT_EQ(window->sessions()[0].title, "Tray");
    clock_.advanceSeconds(5);
    coordinator.stop(clock_.wallNow());

    clock_.advanceSeconds(5);
    {
        PowerSessionStore cli("0.14.0", app_->context().recorder.store().file(), false);
        auto session = cli.startSession("Command line", PowerSessionSource::cli, 2, clock_.wallNow());
        cli.stopSession(session, addSeconds(clock_.wallNow(), 4));
    }
    poll();
    QCoreApplication::processEvents();
    ASSERT_EQ(window->sessions().size(), 2u);
    EXPECT_EQ(window->sessions()[0].title, "Command line");
}

// The History rows follow a recording as it goes, whoever records it: the
// command line (another connection to the file, seen at the next poll) or
// this app; and they show its end. Each figure is read off the GUI thread,
// so the test waits for it by the clock.
TEST_F(DashboardSessions, HistoryRowsFollowARecordingAsItGoes) {
    makeApp(scenes::Scene::dischargingLaptop);
    settings_->setRefreshInterval(2);
    auto window = open(760);
    window->setTab(dashboard::DashboardTab::history);
    auto* list = window->findChild<QListView*>("sessionList");
    // The first row's text once it starts with `wanted`, or when the wait is over.
    const auto rowReads = [&](const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string row;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            list->viewport()->repaint();
            row = list->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString().toStdString();
        } while (!row.starts_with(wanted) && std::chrono::steady_clock::now() < deadline);
        return row;
    };

    // An earlier session stays selected: the recording's row is not the
    // one whose report is shown.
    PowerSessionStore cli("0.14.0", app_->context().recorder.store().file(), false);
    auto earlier = cli.startSession("Earlier", PowerSessionSource::cli, 5, clock_.wallNow());
    cli.stopSession(earlier, clock_.wallNow());
    poll();
    // The list is read off the GUI thread too: on a busy machine the row comes a little later.
    const auto selectDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window->selectedSessionIDForTesting() != earlier.id && std::chrono::steady_clock::now() < selectDeadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(window->selectedSessionIDForTesting(), earlier.id);

    clock_.advanceSeconds(60);
    const Date start = clock_.wallNow();
    auto recording = cli.startSession("Command line", PowerSessionSource::cli, 5, start);
    const auto sampleAt = [&](double seconds) {
        auto state = fixtures::realisticState();
        state.battery->wattage = -8.4;
        state.timestamp = addSeconds(start, seconds);
        cli.appendSample(recording, state, {}, std::nullopt);
        poll();
    };
    sampleAt(0);
    EXPECT_EQ(rowReads("Active, Duration 0s, Battery +0%, Power 8.4W"), "Active, Duration 0s, Battery +0%, Power 8.4W");
    for (double t = 5; t <= 35; t += 5) sampleAt(t);
    EXPECT_EQ(rowReads("Active, Duration 35s, Battery +0%, Power 8.4W"), "Active, Duration 35s, Battery +0%, Power 8.4W");
    // Ended, its summary runs to its end: the row shows that one.
    cli.stopSession(recording, addSeconds(start, 36));
    const auto ended = history::sessionRowFigures(cli.summary(recording));
    const std::string completed =
        "Completed, Duration " + ended.duration + ", Battery " + ended.battery + ", Power " + ended.power;
    EXPECT_EQ(completed, "Completed, Duration 36s, Battery +0%, Power 8.2W");
    poll();
    EXPECT_EQ(rowReads(completed), completed);

    // Recorded by this app: its samples move the row too.
    auto& coordinator = app_->context().coordinator;
    clock_.advanceSeconds(60);
    coordinator.start("Here", PowerSessionSource::app, 2, clock_.wallNow());
    ASSERT_TRUE(advanceUntil(clock_, [&] { return recorded() >= 4; }));
    EXPECT_EQ(window->selectedSessionIDForTesting(), earlier.id);
    const std::string now = "Active, Duration " +
                            formatDuration(app_->context().recorder.activeSummary().get().durationSeconds) +
                            ",";
    EXPECT_NE(now, "Active, Duration 0s,");
    EXPECT_TRUE(rowReads(now).starts_with(now)) << now;
}

// A session recorded in the app on each kind of machine, then opened in
// the History tab: what was measured is named and drawn; where there was no
// power reading (a bare machine, RAPL without read access) the report says
// so and names no power source, and without any thermal reading it says
// that instead of judging the session cool.
TEST_F(DashboardSessions, ReportOfASessionRecordedOnEachMachine) {
    struct Case {
        const char* tree;
        std::string powerSource;
        std::string headlineStart;
        std::vector<std::string> traces;  // what each trace card writes instead of a chart
        std::string thermal;              // the thermal card's last line
        std::vector<std::string> neverShown;  // anywhere in the report
    };
    const std::vector<std::string> drawn(4, "");
    const std::vector<Case> cases{
        {"sysfs-laptop", "Battery draw", "0m: battery draw \u00B7 ", drawn, "The system reported no thermal pressure",
         {"Unavailable"}},
        {"sysfs-apple", "Battery charge input", "0m: battery charge input \u00B7 ", drawn,
         "The system reported no thermal pressure", {"Unavailable"}},
        {"sysfs-amd-desktop", "No power readings", "0m: no power readings",
         {"No power readings", "No battery readings", "", ""}, "The system reported no thermal pressure",
         {"Unavailable", "Battery draw"}},
        {"sysfs-empty", "No power readings", "0m: no power readings",
         {"No power readings", "No battery readings", "No temperature readings", ""},
         "No thermal readings were captured for this session.", {"Unavailable", "Battery draw", "Cool"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        app_.reset();
        makeApp(std::make_unique<LiveTelemetrySources>(std::filesystem::path(PYLONIX_FIXTURES_DIR) / c.tree, clock_));
        auto& coordinator = app_->context().coordinator;
        clock_.advanceSeconds(600);
        coordinator.start(c.tree, PowerSessionSource::app, 2, clock_.wallNow());
        ASSERT_TRUE(advanceUntil(clock_, [&] { return recorded() >= 5; }));
        coordinator.stop(clock_.wallNow());

        auto window = open(760);
        window->setTab(dashboard::DashboardTab::history);
        auto* report = window->findChild<history::SessionReportView*>("sessionReport");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((!report->isVisibleTo(window.get()) || report->report().title != c.tree) &&
               std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(report->report().title, c.tree);

        EXPECT_EQ(text(*window, "reportPowerSource").toStdString(), c.powerSource);
        const auto shownLines = [](const QWidget* root) {
            std::vector<std::string> lines;
            for (auto* label : root->findChildren<QLabel*>())
                if (label->isVisibleTo(root)) lines.push_back(label->text().toStdString());
            return lines;
        };
        const auto story = shownLines(report->findChild<QWidget*>("sessionStoryCard"));
        ASSERT_FALSE(story.empty());
        EXPECT_TRUE(story.front().starts_with(c.headlineStart)) << story.front();
        std::vector<std::string> traces;
        // Trace cards are plain widgets to Qt's casts: found by name.
        // (A text wider than its chart is written on more than one line.)
        for (auto* card : report->findChildren<QWidget*>("traceCard"))
            traces.push_back(static_cast<history::TraceCard*>(card)
                                 ->sparkline()
                                 ->shownText()
                                 .replace(QLatin1Char('\n'), QLatin1Char(' '))
                                 .toStdString());
        EXPECT_EQ(traces, c.traces);
        EXPECT_EQ(shownLines(report->findChild<QWidget*>("thermalSummaryCard")).back(), c.thermal);
        for (const auto& line : shownLines(report))
            for (const auto& words : c.neverShown) EXPECT_EQ(line.find(words), std::string::npos) << line;
        window.reset();
    }
}

TEST(DashboardServices, ABundledHelperOthersCouldReplaceIsNeverInstalled) {
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther | QFileDevice::ReadOther);
    const QString path = dir.filePath("PylonixHelper");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    dashboard::testing::IdleRunner runner;
    const auto result = DashboardServices::live(runner).installHelper(path.toStdString());
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.message.starts_with("Helper installation failed: the bundled helper is not trusted"))
        << result.message;
}

}  // namespace
}  // namespace pylonix::testing
