/*
 * Tests for the menu bar dropdown, the tray popup that wraps it, the symbol icons it names, and
 * the dropdown inside the running app. DropdownRig builds a dropdown over a fixed source and keeps
 * everything the dropdown reaches out to: its settings setters write the rig's settings and report
 * the change back through settingChanged, its actions and report copy record their arguments in
 * plain vectors. Tests publish states to the source, then settle the event loop, or use waitFor
 * when queued work on the executor must also run. The popup tests place the rig's dropdown in a
 * TrayPopup and detach it before the popup is destroyed.
 */
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "UI/Components/SparklineView.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MenuBarDropdown.h"
#include "UI/Services/TrayPopup.h"
#include "UI/ViewModels/JoinedRunner.h"
#include "UI/AppFixture.h"
#include "support/DateArithmetic.h"
#include "support/DropdownFixtures.h"
#include "support/FixedDropdownSource.h"

namespace pylonix {
namespace {

// The dropdown over a fixed source, with settings held here.
struct DropdownRig {
    // States the tests publish go here; its counters (stateReads, intervalWrites, lowImpactWrites,
    // starts) show what the dropdown asked of it.
    fixtures::FixedDropdownSource source;
    // Only waitFor drains it, through runPendingForTesting; the copy tests rely on that to finish
    // a report.
    QueueExecutor executor;
    // The only settings store: the getter hands the dropdown a copy of it, and each setter writes
    // one field of it.
    Dropdown::Settings settings;
    // Every interval the dropdown asked to store, in order, so a test can tell one write from two.
    std::vector<double> storedIntervals;
    // The interval passed to the session start action on each call.
    std::vector<double> startedWith;
    // Each text the copy wrote, in order; it stays empty while the report builder fails.
    std::vector<std::string> clipboard;
    // When set, the report builder returns no report, which the dropdown must show as a failed
    // copy.
    bool reportFails = false;
    // Declared last, so it is destroyed first, before the source, executor and settings it was
    // built over.
    std::unique_ptr<MenuBarDropdown> dropdown;

    DropdownRig() {
        // Each setter stores the value and at once calls settingChanged with that setting's key,
        // so the dropdown learns of its own writes the same way it learns of changes made
        // elsewhere, from inside the call that made the write.
        MenuBarDropdown::SettingsAccess access{
            [this] { return settings; },
            [this](double v) {
                storedIntervals.push_back(v);
                settings.refreshInterval = v;
                dropdown->settingChanged("refreshInterval");
            },
            [this](bool on) {
                settings.lowImpactMode = on;
                dropdown->settingChanged("lowImpactMode");
            },
            [this](std::string_view raw) {
                settings.menuGraphModeRaw = std::string(raw);
                dropdown->settingChanged("menuGraphMode");
            }};
        // Only the third action is set: starting a session records the interval it was started
        // with; the other actions stay empty.
        MenuBarDropdown::Actions actions{{}, {}, [this](double interval) { startedWith.push_back(interval); }, {}};
        // Report builder, clipboard writer and process sampler, in that order; the sampler always
        // returns an empty list.
        MenuBarDropdown::ReportCopy copy{
            [this](const ReportInputs&, const std::vector<ProcessActivityInfo>&,
                   Date) -> std::optional<std::string> {
                // This is the failure the copy test drives; otherwise every report is the same
                // small JSON object.
                if (reportFails) return std::nullopt;
                return std::string("{\"report\":true}");
            },
            [this](const std::string& text) { clipboard.push_back(text); },
            [] { return std::vector<ProcessActivityInfo>{}; }};
        // Built after the lambdas above; they reach dropdown only when the dropdown itself calls
        // them, by which time it is set.
        dropdown = std::make_unique<MenuBarDropdown>(source, executor, access, actions, copy);
    }

    // Looks a widget up by object name; a missing name fails the test with the name printed and
    // returns null.
    template <class T = QWidget>
    T* child(const char* name) {
        auto* found = dropdown->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // isVisibleTo the dropdown tells whether the widget would show with the dropdown, so it works
    // before the dropdown is shown.
    bool shown(const char* name) { return child(name)->isVisibleTo(dropdown.get()); }
    QString text(const char* name) { return child<QLabel>(name)->text(); }
    // Events, then the layout requests they posted (a cut label takes its
    // whole text back once laid out).
    void settle() {
        // Three rounds, so layout requests posted while handling the first events are handled too.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Runs the executor and the event loop until `done` holds (at most 5 s).
    template <class F>
    bool waitFor(F done) {
        // Five seconds from now; past it waitFor gives up and returns false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Queued work first, then the events it posts, so a result produced on the executor
            // reaches the widgets in the same turn.
            executor.runPendingForTesting();
            settle();
            // A short pause between turns keeps the loop from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

// Before any poll the rows that need a reading are hidden, the hero shows a dash and the graph
// shows its empty state; after two polls they fill in.
TEST(MenuBarDropdownWidget, RowsBeforeAndAfterTheFirstPoll) {
    DropdownRig rig;
    rig.dropdown->show();
    rig.settle();
    for (const char* hidden : {"networkRow", "dataUsedRow", "lowPowerRow", "sensorStrip", "batteryCell", "pollWarning",
                               "activeSession", "sessionError"})
        EXPECT_FALSE(rig.shown(hidden)) << hidden;
    EXPECT_EQ(rig.text("heroValue"), QStringLiteral("\u2014"));
    EXPECT_TRUE(rig.shown("graphEmpty"));
    EXPECT_FALSE(rig.shown("graphChart"));
    EXPECT_TRUE(rig.shown("sessionHint"));

    // The first poll: the same widgets fill in, nothing is rebuilt.
    QLabel* heroValue = rig.child<QLabel>("heroValue");
    // Two distinct states give the sparkline two points.
    auto laptop = fixtures::dischargingLaptop();
    laptop.thermal.isLowPowerMode = true;
    rig.source.publish(laptop);
    rig.source.publish(fixtures::dischargingLaptop(1));
    // The second state lacks low power mode; setting it on the source's current state keeps the
    // low power row shown when the dropdown reads that state.
    rig.source.state.thermal.isLowPowerMode = true;
    rig.settle();
    // The same label object as before the poll, so the poll filled the existing widgets in rather
    // than building new ones.
    EXPECT_EQ(rig.child<QLabel>("heroValue"), heroValue);
    for (const char* visible : {"networkRow", "dataUsedRow", "lowPowerRow", "sensorStrip", "batteryCell"})
        EXPECT_TRUE(rig.shown(visible)) << visible;
    EXPECT_EQ(rig.text("heroValue").toStdString(), rig.dropdown->model().hero.figure.value);
    EXPECT_TRUE(rig.shown("graphChart"));
    // One value per published state: two publishes, two values.
    EXPECT_EQ(rig.child<SparklineView>("graphSparkline")->series().at(0).values.size(), 2u);
}

// Closed, the dropdown builds nothing per poll (the app polls on with the popup
// closed); whenever it appears it shows the latest state, also after a second
// closing.
TEST(MenuBarDropdownWidget, HiddenItBuildsNothingAndAppearsWithTheLatestState) {
    // Two rounds, so the dropdown must stay idle also after it was shown and hidden once.
    DropdownRig rig;
    for (int round = 0; round < 2; ++round) {
        // The source's read count before the hidden polls; it must not move until the dropdown
        // appears.
        const int built = rig.source.stateReads;
        // round * 3 + poll numbers the six states 0 to 5 across both rounds, so every publish
        // differs.
        for (int poll = 0; poll < 3; ++poll) rig.source.publish(fixtures::dischargingLaptop(round * 3 + poll));
        // A mode change while hidden must not build either; it must show when the dropdown
        // appears.
        rig.settings.menuGraphModeRaw = round == 0 ? "temperature" : "power";
        rig.dropdown->settingChanged("menuGraphMode");
        rig.settle();
        EXPECT_EQ(rig.source.stateReads, built) << "round " << round;

        rig.dropdown->show();
        rig.settle();
        // The model computed straight from the source's current state and history with the rig's
        // settings: what the dropdown must show on appearing.
        const Dropdown::Model latest = Dropdown::model(
            {rig.source.state, rig.source.states, 0, 0, std::nullopt, rig.settings, {}, false});
        EXPECT_EQ(rig.dropdown->model().hero.mode, latest.hero.mode) << "round " << round;
        EXPECT_EQ(rig.dropdown->model().hero.figure.value, latest.hero.figure.value) << "round " << round;
        EXPECT_EQ(rig.text("heroValue").toStdString(), latest.hero.figure.value) << "round " << round;
        // The graph holds every state published so far, not only those seen while shown.
        EXPECT_EQ(rig.child<SparklineView>("graphSparkline")->series().at(0).values.size(), rig.source.states.size());
        rig.dropdown->hide();
        rig.settle();
    }
}

// An unknown mode falls back to the power face; clicking a mode button writes the setting, which
// then picks the face.
TEST(MenuBarDropdownWidget, EachModeShowsItsFaceAndTheButtonWritesTheSetting) {
    DropdownRig rig;
    // Spelled with a capital, so it does not match the lowercase "network" the button writes
    // below.
    rig.settings.menuGraphModeRaw = "Network";  // unknown: the power face
    rig.source.publish(fixtures::desktop());
    rig.dropdown->show();
    rig.settle();
    EXPECT_TRUE(rig.shown("heroFigure"));
    EXPECT_FALSE(rig.shown("heroRates"));
    EXPECT_TRUE(rig.shown("networkRow"));
    EXPECT_TRUE(rig.child<QToolButton>("graphMode_power")->isChecked());
    EXPECT_EQ(rig.text("graphLegend"), QStringLiteral("Total"));

    rig.child<QToolButton>("graphMode_network")->click();
    rig.settle();
    // The button writes the lowercase name through the setter, which reports back through
    // settingChanged.
    EXPECT_EQ(rig.settings.menuGraphModeRaw, "network");
    EXPECT_FALSE(rig.shown("heroFigure"));
    EXPECT_TRUE(rig.shown("heroRates"));
    EXPECT_FALSE(rig.shown("networkRow"));
    EXPECT_TRUE(rig.shown("dataUsedRow"));
    EXPECT_TRUE(rig.child<QToolButton>("graphMode_network")->isChecked());
    EXPECT_FALSE(rig.child<QToolButton>("graphMode_power")->isChecked());
    EXPECT_EQ(rig.text("graphLegend"), QStringLiteral("Throughput"));

    // Temperature keeps the single figure and the network row, with degrees as the hero's unit.
    rig.child<QToolButton>("graphMode_temperature")->click();
    rig.settle();
    EXPECT_TRUE(rig.shown("heroFigure"));
    EXPECT_TRUE(rig.shown("networkRow"));
    EXPECT_EQ(rig.text("heroUnit"), QStringLiteral("\u00B0C"));
    EXPECT_EQ(rig.text("graphLegend"), QStringLiteral("CPU Package"));
}

TEST(MenuBarDropdownWidget, AppearingAppliesTheIntervalOnceAndStartsTheEngine) {
    DropdownRig rig;
    rig.settings.refreshInterval = 2.3;
    rig.settings.lowImpactMode = true;
    rig.dropdown->show();
    rig.settle();
    EXPECT_EQ(rig.storedIntervals, std::vector<double>{2.5});
    EXPECT_EQ(rig.source.engineInterval, 2.5);
    EXPECT_EQ(rig.source.intervalWrites, 1);  // the second pass finds nothing to change
    EXPECT_TRUE(rig.source.engineLowImpact);
    EXPECT_EQ(rig.source.starts, 1);
    EXPECT_EQ(rig.text("refreshInterval"), QStringLiteral("2.5s"));

    // No settling between hide and show: appearing again writes neither the interval nor low
    // impact mode once more.
    rig.dropdown->hide();
    rig.dropdown->show();
    EXPECT_EQ(rig.source.intervalWrites, 1);
    EXPECT_EQ(rig.source.lowImpactWrites, 1);

    // The stepper writes the raw value; the change handler normalises it.
    rig.child<QToolButton>("refreshUp")->click();
    rig.settle();
    EXPECT_EQ(rig.source.engineInterval, 3.0);
    EXPECT_EQ(rig.source.intervalWrites, 2);
}

// With no session running, the session button starts one with the interval from settings.
TEST(MenuBarDropdownWidget, SessionBlockAndStartWithTheStoredInterval) {
    DropdownRig rig;
    rig.settings.refreshInterval = 2.5;
    rig.dropdown->show();
    rig.child<QToolButton>("sessionButton")->click();
    // Recorded at once on click, with no event loop turn in between.
    EXPECT_EQ(rig.startedWith, std::vector<double>{2.5});

    // 65 seconds shows as "1m 5s"; of the three error lines only the first two are shown.
    rig.dropdown->setSessionState({"Bench", 65, 12.34, 0.0456, 1, "disk I/O error\nsecond\nthird"});
    rig.settle();
    // A running session turns the button into Stop, shows the session block and hides the hint.
    EXPECT_EQ(rig.child<QToolButton>("sessionButton")->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(rig.shown("activeSession"));
    EXPECT_FALSE(rig.shown("sessionHint"));
    EXPECT_EQ(rig.text("sessionElapsed"), QStringLiteral("1m 5s"));
    EXPECT_TRUE(rig.shown("sessionError"));
    EXPECT_EQ(rig.text("sessionError"), QStringLiteral("disk I/O error\nsecond"));
}

// A failed copy turns the button orange and puts the reason in its tooltip without touching the
// clipboard; the next successful copy restores tone and tooltip.
TEST(MenuBarDropdownWidget, AFailedCopyIsShownAndTheClipboardKept) {
    DropdownRig rig;
    rig.dropdown->show();
    auto* button = rig.child<QToolButton>("copyJSONButton");
    rig.reportFails = true;
    button->click();
    // The copy finishes through the executor, so the result appears only once waitFor has run it.
    ASSERT_TRUE(rig.waitFor([&] { return rig.dropdown->model().copyButton.tone == Tone::orange; }));
    EXPECT_TRUE(rig.clipboard.empty());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Copy JSON Report failed: the report could not be produced"));

    rig.reportFails = false;
    button->click();
    ASSERT_TRUE(rig.waitFor([&] { return rig.dropdown->model().copyButton.tone == Tone::secondary; }));
    // Exactly one entry: the failed attempt wrote nothing.
    EXPECT_EQ(rig.clipboard, std::vector<std::string>{"{\"report\":true}"});
    EXPECT_EQ(button->toolTip(), QStringLiteral("Copy JSON Report"));
}

// The popup around the dropdown: one width in every graph mode and state
// (before and after the first reading, desktop and laptop), the mode
// selector in one place whatever the mode, and as tall as its content at
// that width, so no scroll bar eats into it while the screen has room.
TEST(TrayPopupFit, OneWidthAndASteadySelectorInEveryModeAndState) {
    // Declared before the popup, so the popup is destroyed first and must not take the dropdown
    // with it.
    DropdownRig rig;
    TrayPopup popup(rig.dropdown.get());
    // Anchored to a 24 by 24 rectangle at x 400, as for a tray icon.
    popup.showAt(QRect(400, 0, 24, 24));
    rig.settle();
    // The scroll area is the popup's own; its scroll bar shows whether the content overflowed.
    auto* scroll = popup.findChild<QScrollArea*>();
    auto* selector = rig.child("graphModeSelector");
    // Only when the popup is shorter than this may the test demand that no scroll bar shows.
    const int screenHeight = popup.screen()->availableGeometry().height();
    std::optional<int> width;
    const auto fits = [&](const std::string& where) {
        // Nested layouts settle over a few rounds of posted layout requests.
        for (int i = 0; i < 5; ++i) rig.settle();
        // The first call fixes the width every later state must keep.
        if (!width) width = popup.width();
        EXPECT_EQ(popup.width(), *width) << where;
        EXPECT_GE(rig.dropdown->width(), rig.dropdown->minimumSizeHint().width()) << where;
        // A popup as tall as the screen may scroll, so the height checks apply only below it.
        if (popup.height() < screenHeight) {
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << where;
            EXPECT_GE(rig.dropdown->height(), rig.dropdown->heightForWidth(rig.dropdown->width())) << where;
        }
        // The selector's top in popup coordinates, compared across modes by the caller.
        return selector->mapTo(&popup, QPoint(0, 0)).y();
    };
    fits("before the first reading");
    const std::pair<const char*, SystemPowerState> machines[] = {{"desktop", fixtures::desktop()},
                                                                 {"laptop", fixtures::chargingLaptop()}};
    for (const auto& [machine, state] : machines) {
        rig.source.publish(state);
        // Reset per machine: the selector must keep one place across modes, not across machines.
        std::optional<int> place;
        // Power comes again last, so going back to the first mode must also return the selector to
        // its place.
        for (const char* mode : {"power", "temperature", "network", "power"}) {
            rig.settings.menuGraphModeRaw = mode;
            rig.dropdown->settingChanged("menuGraphMode");
            const int at = fits(std::string(machine) + ", " + mode);
            if (!place) place = at;
            EXPECT_EQ(at, *place) << machine << ", " << mode;
        }
    }
    // Detached here, since destroying the popup would otherwise delete the dropdown as its child
    // while the unique_ptr still holds it.
    rig.dropdown->setParent(nullptr);  // the rig owns it
}

// In the Temp and Net tabs the power cell says why there is no reading in
// full, wrapped in its room beside the battery and fan cells, never cut nor
// running into the fan cell; with a reading the cell names it on one line.
TEST(TrayPopupFit, APowerNoticeInTheOtherTabsShowsWhole) {
    // A desktop reading without power, flagged as needing read access, gives the notice.
    auto desktop = fixtures::desktop();
    desktop.power.reset();
    desktop.siliconPowerNeedsReadAccess = true;
    desktop.timestamp = dateFromSecondsSinceEpoch(1'800'000'000);
    auto laptop = fixtures::dischargingLaptop();
    laptop.power.reset();
    // Zero draw leaves the laptop with no battery reading, so its battery cell shares the row with
    // the notice.
    fixtures::draw(*laptop.battery, 0);  // idle, off AC: no battery reading either
    laptop.siliconPowerNeedsReadAccess = true;
    laptop.timestamp = desktop.timestamp;
    const struct {
        const char* what;
        SystemPowerState state;
    } machines[] = {{"desktop", desktop}, {"laptop with its battery cell", laptop}};
    for (const auto& machine : machines) {
        for (const char* mode : {"temperature", "network"}) {
            SCOPED_TRACE(std::string(machine.what) + ", " + mode);
            // A fresh rig and popup per case, with the mode set before the first state, so the
            // popup opens in that tab.
            DropdownRig rig;
            rig.settings.menuGraphModeRaw = mode;
            rig.source.publish(machine.state);
            TrayPopup popup(rig.dropdown.get());
            popup.showAt(QRect(400, 0, 24, 24));
            for (int i = 0; i < 5; ++i) rig.settle();
            auto* notice = rig.child<QLabel>("statNotice");
            ASSERT_TRUE(notice->isVisibleTo(rig.dropdown.get()));
            EXPECT_EQ(notice->text(), QStringLiteral("No power reading: RAPL needs read access"));
            // A label at least as tall as its height at its own width shows all its wrapped lines.
            EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "cut";
            // The notice's right edge against the fan cell's left edge, both in dropdown
            // coordinates.
            const auto right = notice->mapTo(rig.dropdown.get(), QPoint(notice->width(), 0)).x();
            const auto fans = rig.child("fanCell")->mapTo(rig.dropdown.get(), QPoint(0, 0)).x();
            EXPECT_LE(right, fans);
            // Only the laptop has a battery cell; it must end at or before the notice begins.
            if (machine.state.battery) {
                const auto battery = rig.child("batteryCell");
                EXPECT_LE(battery->mapTo(rig.dropdown.get(), QPoint(battery->width(), 0)).x(),
                          notice->mapTo(rig.dropdown.get(), QPoint(0, 0)).x());
            }

            // A reading again: the reading's name, on its line.
            rig.source.publish(fixtures::dischargingLaptop());
            for (int i = 0; i < 3; ++i) rig.settle();
            // The same label object, now hidden, since the new state has a power reading.
            EXPECT_FALSE(notice->isVisibleTo(rig.dropdown.get()));
            rig.dropdown->setParent(nullptr);  // the rig owns it
        }
    }
}

// The width does not depend on what the popup shows when it first opens:
// texts that vary (a reading's note, sensor and process names, a session's
// title and error) wrap or are cut, so a popup first opened on any of these
// states is as wide as one first opened before any reading.
TEST(TrayPopupFit, OneWidthWhateverItFirstShows) {
    // A laptop state with long sensor and process names that must wrap or be cut rather than widen
    // the popup.
    const auto longNames = [] {
        auto state = fixtures::dischargingLaptop();
        // Platform sensors named by their driver (no CPU package reading).
        const auto named = [](const std::string& chip, const std::string& label, double celsius) {
            // The sensor's identifier joins chip and label with a colon, the label also being its
            // shown name.
            return fixtures::sensor(chip + ":" + label, label, celsius);
        };
        state.sensors = {named("thinkpad", "Embedded controller sensor near the battery", 70),
                         named("nct6799", "Auxiliary temperature of the chipset", 69),
                         named("thinkpad", "Second embedded controller sensor", 68)};
        state.network->processes = {{412, "chromium-browser-renderer-process-for-a-long-tab", 0, 0, 150'000, 20'000,
                                     NetworkAttributionSource::nettop}};
        return state;
    };
    const struct {
        const char* what;
        std::function<void(DropdownRig&)> set;
    } states[] = {
        {"before the first reading", [](DropdownRig&) {}},
        {"a desktop whose RAPL is not readable",
         [](DropdownRig& rig) {
             auto state = fixtures::desktop();
             state.power.reset();
             state.siliconPowerNeedsReadAccess = true;
             state.timestamp = dateFromSecondsSinceEpoch(1'800'000'000);  // a reading, not the empty sample
             rig.source.publish(state);
         }},
        {"the same desktop in temperature mode",
         [](DropdownRig& rig) {
             auto state = fixtures::desktop();
             state.power.reset();
             state.siliconPowerNeedsReadAccess = true;
             state.timestamp = dateFromSecondsSinceEpoch(1'800'000'000);
             rig.settings.menuGraphModeRaw = "temperature";
             rig.source.publish(state);
         }},
        {"long sensor and process names", [&](DropdownRig& rig) { rig.source.publish(longNames()); }},
        {"the same in temperature mode",
         [&](DropdownRig& rig) {
             rig.settings.menuGraphModeRaw = "temperature";
             rig.source.publish(longNames());
         }},
        {"a long session title and the recorder's refusal",
         [](DropdownRig& rig) {
             rig.dropdown->setSessionState(
                 {"Power Session 2025-06-01 14:03 with a much longer name than fits", 0, std::nullopt, std::nullopt, 0,
                  "A session is already active: Battery rundown (0f8e3a52-3c1d-4e55-9a7b-1d2e3f4a5b6c). Stop it "
                  "before starting a new one.\nIt is recorded by `pylonix session record`: press Ctrl-C in the "
                  "terminal that records it."});
         }},
    };
    // Taken from the first state, before any reading, so every other state must open exactly as
    // wide.
    std::optional<int> width;
    for (const auto& state : states) {
        // A fresh rig and popup per state, so each state is what the popup first shows.
        DropdownRig rig;
        state.set(rig);
        TrayPopup popup(rig.dropdown.get());
        popup.showAt(QRect(400, 0, 24, 24));
        for (int i = 0; i < 5; ++i) rig.settle();
        if (!width) width = popup.width();
        EXPECT_EQ(popup.width(), *width) << state.what;
        EXPECT_GE(rig.dropdown->width(), rig.dropdown->minimumSizeHint().width()) << state.what;
        rig.dropdown->setParent(nullptr);  // the rig owns it
    }
}

// The recorder's refusal is two lines of text that wrap to several: the
// popup is as tall as all of them, also when opened again.
TEST(TrayPopupFit, TheSessionErrorShowsWhole) {
    // A two line refusal that wraps must show whole, both while the popup is open and after it is
    // closed and opened again.
    DropdownRig rig;
    rig.source.publish(fixtures::dischargingLaptop());
    TrayPopup popup(rig.dropdown.get());
    popup.showAt(QRect(400, 0, 24, 24));
    rig.settle();
    rig.dropdown->setSessionState(
        {std::nullopt, 0, std::nullopt, std::nullopt, 0,
         "A session is already active: Battery rundown (0f8e3a52-3c1d-4e55-9a7b-1d2e3f4a5b6c). Stop it before "
         "starting a new one.\nIt is recorded by `pylonix session record`: press Ctrl-C in the terminal that records "
         "it."});
    auto* error = rig.child<QLabel>("sessionError");
    for (const char* when : {"shown while open", "opened again"}) {
        for (int i = 0; i < 5; ++i) rig.settle();
        ASSERT_TRUE(error->isVisible()) << when;
        EXPECT_GE(error->height(), error->heightForWidth(error->width())) << when;
        // At least three lines' height: the text's two lines wrap to more at the popup's width.
        EXPECT_GE(error->heightForWidth(error->width()), 3 * error->fontMetrics().lineSpacing()) << when;
        // All of it inside the popup.
        const QRect place(error->mapTo(&popup, QPoint(0, 0)), error->size());
        // The label's whole rectangle in popup coordinates lies inside the popup, so no part is
        // clipped by its edge.
        EXPECT_TRUE(popup.rect().contains(place)) << when;
        popup.hide();
        popup.showAt(QRect(400, 0, 24, 24));
    }
    rig.dropdown->setParent(nullptr);
}

// The longest texts the session card shows wrap to four lines and more: the
// popup is as tall as all of them with the Quit row under them, without a
// scroll bar, in each graph mode and also when opened again. The store's path
// takes a range of lengths, so a line breaks at each place the popup's width
// (with or without a scroll bar's width taken off it) can break it.
TEST(TrayPopupFit, TheLongestSessionTextsFitWithQuitUnderThem) {
    // A session state to show and the fewest lines its error must wrap to.
    struct Case {
        std::string name;
        Dropdown::SessionQuickState state;
        int lines;  // at least, at the popup's width
    };
    std::vector<Case> cases{
        {"the refusal",
         {std::nullopt, 0, std::nullopt, std::nullopt, 0,
          "A session is already active: Battery rundown (0f8e3a52-3c1d-4e55-9a7b-1d2e3f4a5b6c). Stop it before "
          "starting a new one.\nIt is recorded by `pylonix session record`: press Ctrl-C in the terminal that "
          "records it."},
         3}};
    // Ten home directory lengths from 4 to 40, each adding two cases, so with the refusal there
    // are 21 cases; length 4 gives "/home/uuuu".
    for (int length = 4; length <= 40; length += 4) {
        const std::string home = "/home/" + std::string(static_cast<std::size_t>(length), 'u');
        const std::string store = home + "/.local/share/Pylonix/PowerSessions.sqlite";
        const std::string moved = home + "/Documents/Archive/PowerSessions-2025.sqlite";
        cases.push_back({"samples left out while recording, " + home,
                         {"Power Session 2025-06-01 14:03", 754, 11.2, 2.3, 1,
                          "No sample could be stored on time for 1 h 59 min (10:25:44\u201312:24:51; 2 of 3570 "
                          "samples due stored): the session store \"" + store +
                              "\" stayed busy past the wait (another program was writing to it)."},
                         3});
        cases.push_back({"the store moved during the recording, " + home,
                         {std::nullopt, 0, std::nullopt, std::nullopt, 0,
                          "The session store was moved to \"" + moved +
                              "\" during the recording; the 1204 samples recorded so far are in it and in its log \"" +
                              store + "-wal\", which could not be moved beside it: move it to \"" + moved + "-wal\"."},
                         4});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DropdownRig rig;
        rig.source.publish(fixtures::dischargingLaptop());
        TrayPopup popup(rig.dropdown.get());
        popup.showAt(QRect(400, 0, 24, 24));
        rig.settle();
        rig.dropdown->setSessionState(c.state);
        auto* scroll = popup.findChild<QScrollArea*>();
        auto* error = rig.child<QLabel>("sessionError");
        auto* quit = rig.child("quitRow");
        // Each mode is set with the session error already shown, then checked while open and after
        // reopening.
        for (const char* mode : {"power", "temperature", "network"}) {
            rig.settings.menuGraphModeRaw = mode;
            rig.dropdown->settingChanged("menuGraphMode");
            for (const char* when : {"shown while open", "opened again"}) {
                SCOPED_TRACE(std::string(mode) + ", " + when);
                for (int i = 0; i < 5; ++i) rig.settle();
                ASSERT_TRUE(error->isVisible());
                // Asserted, since the scroll bar checks below only hold while the screen has room
                // for the whole popup.
                ASSERT_LT(popup.height(), popup.screen()->availableGeometry().height());
                EXPECT_GE(error->heightForWidth(error->width()), c.lines * error->fontMetrics().lineSpacing());
                EXPECT_GE(error->height(), error->heightForWidth(error->width()));
                EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
                // A maximum of 0 means nothing is left to scroll, not only that the bar is hidden.
                EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
                const QRect quitPlace(quit->mapTo(&popup, QPoint(0, 0)), quit->size());
                // The Quit row lies wholly inside the viewport, so it is seen without scrolling.
                EXPECT_TRUE(scroll->viewport()->geometry().contains(quitPlace))
                    << "Quit at " << quitPlace.top() << ".." << quitPlace.bottom() << ", popup " << popup.height();
                popup.hide();
                popup.showAt(QRect(400, 0, 24, 24));
            }
        }
        rig.dropdown->setParent(nullptr);
    }
}

// With the desktop's three fans the fan cell is four lines high; the other cells keep
// their value right over their label, centred in the row.
TEST(MenuBarDropdownWidget, StatCellsKeepTheirValueOverTheirLabel) {
    // Laid out 320 wide at the height the dropdown asks for.
    DropdownRig rig;
    rig.source.publish(fixtures::desktop());
    rig.dropdown->resize(320, rig.dropdown->sizeHint().height());
    rig.dropdown->show();
    rig.settle();
    auto* cell = rig.child("secondaryCell");
    // The value is the label ending in degrees Celsius, the name the one reading "CPU Package".
    const auto labels = cell->findChildren<QLabel*>();
    QLabel* value = nullptr;
    QLabel* name = nullptr;
    for (auto* l : labels) {
        if (l->text().endsWith(QStringLiteral("\u00B0C"))) value = l;
        if (l->text() == QStringLiteral("CPU Package")) name = l;
    }
    ASSERT_TRUE(value && name);
    const QRect v(value->mapTo(rig.dropdown.get(), QPoint(0, 0)), value->sizeHint());
    const QRect n(name->mapTo(rig.dropdown.get(), QPoint(0, 0)), name->sizeHint());
    // Rectangles use each label's size hint, so at most 4 pixels may lie between the value's text
    // and the name under it.
    EXPECT_LE(n.top() - v.bottom(), 4) << "value and label drift apart";
    auto* row = rig.child("statsRow");
    const int middle = cell->mapTo(row, cell->rect().center()).y();
    // The cell's centre stays within 4 pixels of the row's centre while the fan cell makes the row
    // taller.
    EXPECT_NEAR(middle, row->contentsRect().center().y(), 4);
}

// Every symbol name the dropdown uses must be known and draw at least one pixel that is not fully
// transparent at 16 pixels.
TEST(SymbolIcons, EverySymbolTheDropdownNamesHasAGlyph) {
    for (const char* name :
         {"bolt.fill", "bolt.slash", "thermometer.medium", "network", "arrow.down", "arrow.up", "arrow.down.circle.fill",
          "arrow.up.circle.fill", "leaf", "leaf.fill", "arrow.clockwise", "record.circle", "play.fill", "stop.fill",
          "rectangle.inset.filled", "power", "doc.on.doc", "gearshape", "exclamationmark.triangle.fill", "battery.25",
          "battery.50", "battery.75", "battery.100", "battery.100.bolt", "fan.fill"}) {
        EXPECT_TRUE(SymbolIcon::isKnownForTesting(name)) << name;
        const QImage image = SymbolIcon::pixmap(name, Qt::black, 16).toImage();
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x) inked = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(inked) << name;
    }
    // An unknown name is reported as unknown.
    EXPECT_FALSE(SymbolIcon::isKnownForTesting("no.such.symbol"));
}

}  // namespace
}  // namespace pylonix

namespace pylonix::testing {
namespace {

using AppDropdown = AppFixture;

// The app's own dropdown over the engine and the shared settings file.
TEST_F(AppDropdown, FollowsTheEngineAndSettingsChangedElsewhere) {
    // The settings file starts with an interval of 2.3 and the temperature mode.
    PylonixApp& app = makeApp("refreshInterval=2.3\nmenuGraphMode=temperature\n");
    app.start();  // no tray offscreen: the dropdown sits in the app's window
    auto* dropdown = app.noTrayWindowForTesting()->findChild<MenuBarDropdown*>("menuBarDropdown");
    ASSERT_TRUE(dropdown);
    MetricsEngine& engine = app.context().engine;
    EXPECT_TRUE(engine.isRunning().get());
    // On start 2.3 is normalised to 2.5 both in the settings file and in the engine.
    EXPECT_EQ(settings_->refreshInterval(), 2.5);
    EXPECT_EQ(engine.interval().get(), 2.5);
    EXPECT_EQ(dropdown->model().hero.mode, Dropdown::GraphMode::temperature);

    // The first poll of the laptop fixture fills the battery cell.
    ASSERT_TRUE(processUntil([&] { return dropdown->model().batteryCell.has_value(); }));

    // Three changes written to the shared settings, not through the dropdown; the dropdown and
    // engine must follow all of them, with 3.3 normalised to 3.5.
    settings_->setMenuGraphMode("network");
    settings_->setFlag(AppSettings::Key::lowImpactMode, true);
    settings_->setRefreshInterval(3.3);
    ASSERT_TRUE(processUntil([&] { return dropdown->model().hero.mode == Dropdown::GraphMode::network; }));
    EXPECT_TRUE(engine.lowImpactMode().get());
    EXPECT_EQ(engine.interval().get(), 3.5);
    EXPECT_EQ(settings_->refreshInterval(), 3.5);
    EXPECT_EQ(dropdown->model().refreshIntervalText, "3.5s");
}

// The dropdown over the app's context copies a full JSON report after one published sample.
TEST_F(AppDropdown, CopiesTheDiagnosticsReport) {
    PylonixApp& app = makeApp();
    bool published = false;
    // One sample, so the report's history counts exactly 1.
    app.context().engine.sampleAndPublish([&](const SystemPowerState&) { published = true; });
    ASSERT_TRUE(processUntil([&] { return published; }));
    MenuBarDropdown dropdown(app.context());
    dropdown.show();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Cleared first, so any text found later is the copied report.
    clipboard->clear();
    dropdown.findChild<QToolButton*>("copyJSONButton")->click();
    // The process sample runs on the app's runner, as the dashboard's copy does.
    EXPECT_EQ(dynamic_cast<dashboard::JoinedRunner&>(app.context().runner).threadCountForTesting(), 1u);
    ASSERT_TRUE(processUntil([&] { return !clipboard->text().isEmpty(); }));
    // The copied text must parse as JSON.
    const auto report = nlohmann::json::parse(clipboard->text().toStdString());
    EXPECT_EQ(report["powerDiagnostics"]["historySampleCount"], 1);
    EXPECT_TRUE(report["processActivity"]["items"].is_array());
    // The report carries power diagnostics and process activity, and no proTelemetry key.
    EXPECT_FALSE(report.contains("proTelemetry"));
}

}  // namespace
}  // namespace pylonix::testing
