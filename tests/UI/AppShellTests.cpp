#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QSysInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thread>
#include <vector>

#include "AppFixture.h"
#include "UI/DashboardWindow.h"
#include "UI/Services/EngineSignals.h"
#include "UI/MenuBarDropdown.h"
#include "UI/Services/QtExecutor.h"
#include "UI/SettingsView.h"
#include "UI/Services/SingleInstance.h"
#include "UI/Services/TrayPopup.h"

namespace pylonix::testing {
namespace {

TEST(TrayPopupPlacement, BesideTheIconAndOnScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize size(300, 400);
    const struct {
        QRect icon;
        QPoint expected;
        const char* where;
    } cases[] = {
        {{600, 0, 24, 24}, {461, 28}, "top panel: below, centred"},
        {{1256, 0, 24, 24}, {980, 28}, "top right corner: kept inside the right edge"},
        {{0, 0, 24, 24}, {0, 28}, "top left corner: kept inside the left edge"},
        {{600, 776, 24, 24}, {461, 372}, "bottom panel: above"},
        {{1256, 380, 24, 24}, {980, 400}, "right panel, upper half: below, pulled up to fit"},
        {{5, 500, 1, 1}, {0, 96}, "a cursor position in the lower half"},
    };
    for (const auto& c : cases) EXPECT_EQ(popupPosition(c.icon, size, screen), c.expected) << c.where;
    // A popup taller than the screen starts at its top.
    EXPECT_EQ(popupPosition({600, 0, 24, 24}, {300, 900}, screen).y(), 0);
    // Screens need not start at the origin.
    EXPECT_EQ(popupPosition({1900, 1000, 24, 24}, size, {1280, 0, 1920, 1080}), QPoint(1761, 596));
}

// Taller than the room beside the icon (a top panel the window manager
// does not keep out of the screen, or twice the scale): the popup keeps off
// the panel, as tall as the room, and wider by the scroll bar it then needs.
TEST(TrayPopupPlacement, TallerThanTheRoomItKeepsOffThePanelAndScrolls) {
    const struct {
        QRect icon;
        QSize wanted;
        QRect screen;
        QRect expected;
        const char* where;
    } cases[] = {
        {{600, 0, 24, 24}, {320, 500}, {0, 0, 1280, 800}, {451, 28, 320, 500}, "room enough: as tall as it asks"},
        {{600, 0, 24, 24}, {320, 900}, {0, 0, 1280, 800}, {448, 28, 326, 772}, "top panel: below it, scrolled"},
        {{628, 0, 12, 12}, {356, 520}, {0, 0, 640, 500}, {278, 16, 362, 484}, "twice the scale, 1000 px high"},
        {{600, 776, 24, 24}, {320, 900}, {0, 0, 1280, 800}, {448, 0, 326, 772}, "bottom panel: above it, scrolled"},
        {{600, 0, 24, 24}, {320, 900}, {0, 24, 1280, 776}, {448, 28, 326, 772}, "panel kept out by the window manager"},
    };
    for (const auto& c : cases) {
        const QRect placed = popupGeometry(c.icon, c.wanted, c.screen, 6);
        EXPECT_EQ(placed, c.expected) << c.where;
        EXPECT_FALSE(placed.intersects(c.icon)) << c.where;
        EXPECT_TRUE(c.screen.contains(placed)) << c.where;
    }
}

TEST(QtExecutor, RunsWorkFromAnyThreadOnItsOwnInPostingOrder) {
    QObject context;
    QtExecutor executor(&context);
    std::vector<int> ran;
    std::vector<bool> onGuiThread;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            executor.post([&, i] {
                ran.push_back(i);
                onGuiThread.push_back(QThread::currentThread() == context.thread());
            });
    });
    poster.join();
    EXPECT_TRUE(ran.empty());  // nothing runs inside post()
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(onGuiThread, (std::vector<bool>{true, true, true}));

    // Work queued for a context that is gone is dropped.
    auto doomed = std::make_unique<QObject>();
    QtExecutor late(doomed.get());
    late.post([&] { ran.push_back(99); });
    doomed.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 3u);
}

using AppShell = AppFixture;

// One poll sets the state, the history, the totals and the poll duration;
// each signal fires once, and `changed` once for the whole burst.
TEST_F(AppShell, EngineChangesReachViewsOncePerBurst) {
    PylonixApp& app = makeApp({}, 0.01);
    EngineSignals& engineSignals = app.context().engineSignals;
    QSignalSpy state(&engineSignals, &EngineSignals::stateChanged);
    QSignalSpy history(&engineSignals, &EngineSignals::historyChanged);
    QSignalSpy duration(&engineSignals, &EngineSignals::pollDurationChanged);
    QSignalSpy changed(&engineSignals, &EngineSignals::changed);
    QSignalSpy interval(&engineSignals, &EngineSignals::intervalChanged);

    bool published = false;
    app.context().engine.sampleAndPublish([&](const SystemPowerState&) { published = true; });
    ASSERT_TRUE(processUntil([&] { return published && changed.count() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(duration.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(interval.count(), 0);

    // Several writes in one turn: one signal, after the turn.
    app.context().engine.setInterval(3);
    app.context().engine.setInterval(4);
    EXPECT_EQ(interval.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(interval.count(), 1);
    EXPECT_EQ(duration.count(), 2);  // the utilisation depends on the interval too
}

TEST_F(AppShell, WindowsOpenOnceAndStartAfreshAfterClosing) {
    PylonixApp& app = makeApp();
    app.openDashboard();
    DashboardWindow* dashboard = app.dashboardForTesting();
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->windowTitle(), "Pylonix Dashboard");
    EXPECT_EQ(dashboard->size(), QSize(480, 700));
    app.openDashboard();
    EXPECT_EQ(app.dashboardForTesting(), dashboard);  // brought forward, not duplicated

    app.openSettings();
    ASSERT_TRUE(app.settingsWindowForTesting());
    EXPECT_EQ(app.settingsWindowForTesting()->size(), SettingsView::fixedSize);
    app.settingsWindowForTesting()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app.settingsWindowForTesting());
    app.openSettings();
    EXPECT_TRUE(app.settingsWindowForTesting());
}

// The offscreen platform has no tray, like a bare X server or GNOME without
// an extension: the app runs in a window that says so.
TEST_F(AppShell, WithoutATrayTheAppLivesInAWindow) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    PylonixApp& app = makeApp();
    app.start();
    QWidget* window = app.noTrayWindowForTesting();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app.popupForTesting());
    EXPECT_NE(window->findChild<QLabel*>("noTrayNotice")->text().indexOf("no system tray"), -1);

    // Ctrl+, stands in for the platform's settings command.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(app.settingsWindowForTesting());
    app.settingsWindowForTesting()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const auto button = [&](const QString& title) {
        for (auto* b : window->findChildren<QPushButton*>())
            if (b->text() == title) return b;
        return static_cast<QPushButton*>(nullptr);
    };
    button("Open Dashboard")->click();
    EXPECT_TRUE(app.dashboardForTesting());
    button(QStringLiteral("Settings\u2026"))->click();
    EXPECT_TRUE(app.settingsWindowForTesting());

    // Closing it quits: nothing else would reach the app.
    bool guardFired = false;
    QTimer::singleShot(0, window, &QWidget::close);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        QCoreApplication::quit();
    });
    guard.start(5000);
    QCoreApplication::exec();
    EXPECT_FALSE(guardFired);
}

// Open Dashboard (popup, menu or a second start) on a minimised window
// brings it back instead of leaving it minimised.
TEST_F(AppShell, OpeningAMinimisedWindowBringsItBack) {
    PylonixApp& app = makeApp();
    for (auto open : {&PylonixApp::openDashboard, &PylonixApp::openSettings}) {
        (app.*open)();
        QWidget* window = open == &PylonixApp::openDashboard ? static_cast<QWidget*>(app.dashboardForTesting())
                                                             : app.settingsWindowForTesting();
        ASSERT_TRUE(window);
        window->showMinimized();
        ASSERT_TRUE(window->isMinimized());
        (app.*open)();
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(window->isVisible());
    }
    app.dashboardForTesting()->showMaximized();
    app.dashboardForTesting()->setWindowState(app.dashboardForTesting()->windowState() | Qt::WindowMinimized);
    app.openDashboard();
    EXPECT_EQ(app.dashboardForTesting()->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowMaximized);
}

// The window that stands in for the tray opens tall enough for all of the
// dropdown, and offers each action once.
TEST_F(AppShell, TheWindowWithoutATrayFitsTheDropdownAndOffersEachActionOnce) {
    PylonixApp& app = makeApp();
    app.start();
    QWidget* window = app.noTrayWindowForTesting();
    ASSERT_TRUE(window);
    // The first reading arrives after the window opened.
    auto* dropdown = window->findChild<MenuBarDropdown*>("menuBarDropdown");
    ASSERT_TRUE(processUntil([&] { return dropdown->model().batteryCell.has_value(); }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_GE(window->height(), window->layout()->totalHeightForWidth(window->width()));
    EXPECT_GE(dropdown->height(), dropdown->minimumSizeHint().height());
    for (auto* panel : {"graphChart", "graphEmpty"}) {
        auto* box = dropdown->findChild<QWidget*>(panel);
        EXPECT_EQ(box->parentWidget()->height(), 52) << panel;
    }
    QStringList titles;
    for (auto* button : window->findChildren<QAbstractButton*>())
        if (!button->text().isEmpty()) titles << button->text();
    for (const QString& title : titles) EXPECT_EQ(titles.count(title), 1) << title.toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Settings\u2026")));
}

// The window that stands in for the tray gives the dropdown the popup's
// width, whether the app started without a tray or the tray went later
// (after the first readings).
TEST_F(AppShell, TheWindowWithoutATrayHasThePopupsWidthEitherWay) {
    PylonixApp& app = makeApp();
    app.start();
    const auto dropdownIn = [](QWidget* host) { return host->findChild<MenuBarDropdown*>("menuBarDropdown"); };
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const int atStart = app.noTrayWindowForTesting()->width();
    const int dropdownAtStart = dropdownIn(app.noTrayWindowForTesting())->width();
    ASSERT_TRUE(processUntil([&] { return dropdownIn(app.noTrayWindowForTesting())->model().batteryCell.has_value(); }));

    app.setTrayAvailable(true);
    app.popupForTesting()->showAt(QRect(10, 0, 24, 24));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const int inPopup = dropdownIn(app.popupForTesting())->width();
    app.setTrayAvailable(false);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app.noTrayWindowForTesting()->width(), atStart);
    EXPECT_EQ(dropdownIn(app.noTrayWindowForTesting())->width(), inPopup);
    EXPECT_EQ(dropdownAtStart, inPopup);
}

// The popup opens with what changed while it was closed (a poll that brings
// the graph, a graph mode chosen elsewhere, a recording started elsewhere):
// the content is brought up to date before the popup measures it, so it
// opens at the size of what it shows.
TEST_F(AppShell, ThePopupMeasuresWhatChangedWhileClosed) {
    // The engine's own polls come a minute apart: the test's polls are the only ones.
    PylonixApp& app = makeApp("refreshInterval=60\n");
    app.start();
    app.setTrayAvailable(true);
    ASSERT_TRUE(app.popupForTesting());
    auto* dropdown = app.popupForTesting()->findChild<MenuBarDropdown*>("menuBarDropdown");
    ASSERT_TRUE(dropdown);
    MetricsEngine& engine = app.context().engine;
    ASSERT_EQ(engine.interval().get(), 60);
    engine.start();
    ASSERT_TRUE(processUntil([&] {
        engine.catchUp();  // closed, nothing watches the engine
        return engine.history()->size() == 1;
    }));
    // What the popup is about to measure (connected after the app's own handler).
    std::optional<Dropdown::Model> measured;
    QObject::connect(app.popupForTesting(), &TrayPopup::aboutToShow, [&] { measured = dropdown->model(); });
    const auto open = [&] {
        QApplication::processEvents();
        measured.reset();
        app.popupForTesting()->showAt(QRect(10, 0, 24, 24));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        app.popupForTesting()->hide();
        return measured.value_or(Dropdown::Model{});
    };
    EXPECT_FALSE(open().graph.showsChart());

    bool published = false;
    engine.sampleAndPublish([&](const SystemPowerState&) { published = true; });
    ASSERT_TRUE(processUntil([&] { return published; }));
    EXPECT_TRUE(open().graph.showsChart());

    settings_->setMenuGraphMode("network");
    EXPECT_EQ(open().hero.mode, Dropdown::GraphMode::network);

    app.context().coordinator.start("From the dashboard", PowerSessionSource::app, 2, clock_.wallNow());
    EXPECT_EQ(open().session.title, "From the dashboard");
    EXPECT_EQ(engine.history()->size(), 2u);
}

// Counts the work and timers that reach the GUI thread's objects: each is
// a wake-up of that thread when it sleeps.
class GuiThreadWakes final : public QObject {
public:
    GuiThreadWakes() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall || event->type() == QEvent::Timer) ++count;
        return false;
    }
};

// With the popup closed and nothing recording, a poll wakes the engine's
// worker alone: nothing reaches the GUI thread for it, neither the state
// nor the store's check. The popup opens with every state since, and once
// closed the polls leave the GUI thread alone again.
TEST_F(AppShell, PollsWithNothingOnScreenLeaveTheGuiThreadAsleep) {
    PylonixApp& app = makeApp();
    app.start();
    app.setTrayAvailable(true);
    MetricsEngine& engine = app.context().engine;
    ASSERT_TRUE(engine.isRunning().get());
    const auto polls = [&](int count) {
        for (int poll = 0; poll < count; ++poll) {
            const auto sleeps = clock_.sleepCount();
            clock_.advanceSeconds(2);
            if (!processUntil([&] { return clock_.sleepCount() > sleeps; })) return false;
        }
        // Anything a poll, or another thread at its turn, posted has arrived
        // by now, however slowly those threads run (sanitizers, a loaded machine).
        QTest::qWait(100);
        return true;
    };
    // Settled: the polls and the store's timed check of the time the
    // window without a tray was shown (it started the engine) are over.
    ASSERT_TRUE(polls(2));
    EXPECT_FALSE(engine.isWatched().get());
    engine.catchUp();
    QCoreApplication::processEvents();  // the views hear of the catch-up
    const std::size_t shown = engine.history()->size();
    GuiThreadWakes wakes;
    ASSERT_TRUE(polls(5));
    EXPECT_EQ(wakes.count, 0);
    EXPECT_EQ(engine.history()->size(), shown);

    auto* dropdown = app.popupForTesting()->findChild<MenuBarDropdown*>("menuBarDropdown");
    app.popupForTesting()->showAt(QRect(10, 0, 24, 24));
    EXPECT_TRUE(engine.isWatched().get());
    ASSERT_EQ(engine.history()->size(), shown + 5);
    EXPECT_EQ(dropdown->model().graph.values.size(), shown + 5);
    ASSERT_TRUE(polls(1));
    EXPECT_EQ(engine.history()->size(), shown + 6);  // open, each poll shows

    app.popupForTesting()->hide();
    EXPECT_FALSE(engine.isWatched().get());
    QTest::qWait(100);  // the last shown poll's work has arrived
    wakes.count = 0;
    ASSERT_TRUE(polls(3));
    EXPECT_EQ(wakes.count, 0);
}

// A tray host that goes (a panel restarts) hands over to the window, and
// its return hands back to the icon; neither quits the app.
TEST_F(AppShell, FollowsTheTrayAsItGoesAndComesBack) {
    PylonixApp& app = makeApp();
    app.start();
    ASSERT_TRUE(app.noTrayWindowForTesting());
    app.setTrayAvailable(true);
    EXPECT_FALSE(app.noTrayWindowForTesting());
    ASSERT_TRUE(app.popupForTesting());
    app.popupForTesting()->showAt(QRect(10, 0, 24, 24));
    app.setTrayAvailable(false);
    ASSERT_TRUE(app.noTrayWindowForTesting());
    EXPECT_TRUE(app.noTrayWindowForTesting()->isVisible());
    EXPECT_FALSE(app.popupForTesting()->isVisible());
    app.setTrayAvailable(true);
    EXPECT_FALSE(app.noTrayWindowForTesting());
}

TEST(SingleInstance, ASecondStartAsksTheFirstForItsDashboard) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Outcome::primary);
    QSignalSpy requests(&first, &SingleInstance::dashboardRequested);

    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Outcome::forwarded);
    EXPECT_TRUE(requests.wait(2000));
    EXPECT_EQ(requests.count(), 1);
}

// A lock left by an app that died (its process is gone), or one cut short
// while written, is taken over at once.
TEST(SingleInstance, ALockWithoutALiveHolderIsTakenOver) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("pylonix.lock");
    QByteArray written;
    {
        QLockFile own(path);
        ASSERT_TRUE(own.tryLock(0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        written = file.readAll();
    }
    QProcess gone;
    gone.start("/bin/true", {});
    ASSERT_TRUE(gone.waitForFinished());
    const QByteArray deadHolder = QByteArray::number(gone.processId()) + written.mid(written.indexOf('\n'));

    for (const QByteArray& contents : {deadHolder, QByteArray("garbage"), QByteArray()}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        QElapsedTimer took;
        took.start();
        SingleInstance next(dir.path());
        EXPECT_EQ(next.claim(), SingleInstance::Outcome::primary) << contents.toStdString();
        EXPECT_LT(took.elapsed(), 4000);  // it did not wait for an answer
    }
}

TEST(SingleInstance, ALeftoverSocketDoesNotBlockTheNextStart) {
    QTemporaryDir dir;
    {
        SingleInstance crashed(dir.path());
        ASSERT_EQ(crashed.claim(), SingleInstance::Outcome::primary);
    }
    QFile(QDir(dir.path()).filePath("pylonix.socket")).open(QIODevice::WriteOnly);  // a stale socket file
    SingleInstance next(dir.path());
    EXPECT_EQ(next.claim(), SingleInstance::Outcome::primary);
    QSignalSpy requests(&next, &SingleInstance::dashboardRequested);
    SingleInstance other(dir.path());
    EXPECT_EQ(other.claim(), SingleInstance::Outcome::forwarded);
    EXPECT_TRUE(requests.wait(2000));
}

}  // namespace
}  // namespace pylonix::testing
