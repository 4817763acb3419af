/*
 * Tests that the settings window reads, normalises and stores the refresh interval, low-impact
 * mode and display switches, and that it keeps the metrics engine in step with them. It also
 * checks how the window shows the launch-at-login service's answers. Each test builds an app from
 * stored settings text with makeApp and opens the settings window. It then finds child widgets by
 * object name, clicks them, and compares the shared settings_, a fresh reader of the same file and
 * the engine's observable values. The launch-at-login tests first set the stub loginItems_
 * (current status, failure text, status after registering), then click and read the labels.
 */
#include "UI/SettingsView.h"

#include <QLabel>
#include <QToolButton>

#include "AppFixture.h"
#include "UI/Components/LaunchAtLoginToggle.h"
#include "UI/Components/SwitchToggle.h"
#include "UI/Services/EngineSignals.h"

namespace pylonix::testing {
namespace {

using Key = AppSettings::Key;

class SettingsWindow : public AppFixture {
protected:
    // Looks a child widget up by object name and records a failure carrying that name if it is
    // absent. It still returns whatever findChild gave.
    template <class T>
    static T* find(QWidget* window, const QString& name) {
        T* child = window->findChild<T*>(name);
        EXPECT_TRUE(child) << name.toStdString();
        return child;
    }
};

// Each row gives the stored text, the interval it must become, and the label text. 0.74 goes to
// 0.5 and 2.25 to 2.5, both on half-second steps. 75 is capped at 60, while "nan" and "fast" fall
// back to 2. A whole value is shown without a decimal, so 3.0 reads "3 seconds".
TEST_F(SettingsWindow, StoredIntervalIsNormalisedWhenTheWindowOpens) {
    const struct {
        const char* stored;
        double interval;
        const char* text;
    } cases[] = {
        {"0.74", 0.5, "0.5 seconds"}, {"2.25", 2.5, "2.5 seconds"}, {"75", 60, "60 seconds"},
        {"3.0", 3.0, "3 seconds"},    {"nan", 2.0, "2 seconds"},    {"fast", 2.0, "2 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // makeApp takes the raw contents of the settings file, one key=value per line.
        PylonixApp& app = makeApp(QByteArray("refreshInterval=") + c.stored + "\n");
        // The start-up normalises without writing back.
        EXPECT_EQ(app.context().engine.interval().get(), c.interval);
        app.openSettings();
        // Opening the window writes the normalised value back. Both the shared settings object and
        // a new reader of the same file must see it.
        EXPECT_EQ(settings_->refreshInterval(), c.interval);
        EXPECT_EQ(AppSettings(settings_->fileName()).refreshInterval(), c.interval);
        EXPECT_EQ(app.context().engine.interval().get(), c.interval);
        EXPECT_EQ(find<QLabel>(app.settingsWindowForTesting(), "refreshIntervalText")->text(), c.text);
    }
}

// The settings window and a second window that applies the same rule both
// react to one step; the engine restarts its loop once.
TEST_F(SettingsWindow, SteppingPushesTheIntervalToTheEngineExactlyOnce) {
    PylonixApp& app = makeApp("refreshInterval=2\n");
    MetricsEngine& engine = app.context().engine;
    engine.start();
    app.openSettings();
    SettingsView second(app.context());
    second.show();
    int restarts = 0;
    // Counts only changes to running, so each loop restart adds one. The subscription is held in a
    // named variable for the test's duration.
    const Subscription watching = engine.isRunning().observe([&](bool running) { restarts += running ? 1 : 0; });

    // One step up from 2 gives 2.5. Two views react to it, yet the check below expects a single
    // restart.
    find<QToolButton>(app.settingsWindowForTesting(), "refreshIntervalIncrement")->click();
    EXPECT_EQ(settings_->refreshInterval(), 2.5);
    EXPECT_EQ(engine.interval().get(), 2.5);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(find<QLabel>(&second, "refreshIntervalText")->text(), "2.5 seconds");

    // Stepping down from the lower bound is not possible; from 0.5 up it is.
    settings_->setRefreshInterval(0.5);
    // At 0.5 the decrement button is disabled. Raising the interval back up from there is still
    // allowed.
    EXPECT_FALSE(find<QToolButton>(app.settingsWindowForTesting(), "refreshIntervalDecrement")->isEnabled());
    // Setting 0.5 from outside the window is a second change, so it restarts the loop a second
    // time.
    EXPECT_EQ(restarts, 2);
    // An off-grid value written elsewhere is snapped by the handler.
    settings_->setRefreshInterval(2.3);
    // 2.3 is snapped to the nearest half second, 2.5, and stored back. The engine takes the
    // snapped value, not 2.3.
    EXPECT_EQ(settings_->refreshInterval(), 2.5);
    EXPECT_EQ(engine.interval().get(), 2.5);
    EXPECT_EQ(restarts, 3);
}

TEST_F(SettingsWindow, LowImpactModeReachesTheEngine) {
    PylonixApp& app = makeApp("lowImpactMode=true\n");
    MetricsEngine& engine = app.context().engine;
    EXPECT_TRUE(engine.lowImpactMode().get());  // from the start-up
    engine.setLowImpactMode(false);             // the engine drifted while the window was closed
    app.openSettings();
    EXPECT_TRUE(engine.lowImpactMode().get());  // copied on opening

    // The switch is found by the same object name as the setting's key.
    auto* toggle = find<SwitchToggle>(app.settingsWindowForTesting(), "lowImpactMode");
    toggle->click();
    EXPECT_FALSE(settings_->lowImpactMode());
    EXPECT_FALSE(engine.lowImpactMode().get());
}

TEST_F(SettingsWindow, SwitchesStoreTheirKeyAndFollowChangesMadeElsewhere) {
    PylonixApp& app = makeApp();
    app.openSettings();
    QWidget* window = app.settingsWindowForTesting();
    for (Key key : {Key::showBattery, Key::showPower, Key::showThermal, Key::showFans, Key::showSensors,
                    Key::showNetwork, Key::useFahrenheit, Key::showTemperatureHighlights}) {
        // Each switch's object name is the key's name, so the lookup follows AppSettings::name.
        auto* toggle = find<SwitchToggle>(window, AppSettings::name(key));
        const bool before = settings_->flag(key);
        EXPECT_EQ(toggle->isChecked(), before);
        toggle->click();
        EXPECT_EQ(settings_->flag(key), !before) << AppSettings::name(key).toStdString();
        // Writing the flag directly, not through the switch, must move the switch back as well.
        settings_->setFlag(key, before);
        EXPECT_EQ(toggle->isChecked(), before);
    }
    EXPECT_EQ(app.context().engine.interval().get(), 2.0);  // nothing else changed
}

TEST_F(SettingsWindow, WarnsWhilePollsTakeOverThirtyPercentOfTheInterval) {
    // The second argument sets how long a poll takes, here 0.62 s. Against a 2 s interval that is
    // 31%, above the 30% threshold.
    PylonixApp& app = makeApp("refreshInterval=2\n", 0.62);  // 0.62 s of 2 s
    app.openSettings();
    auto* warning = find<QWidget>(app.settingsWindowForTesting(), "pollUtilizationWarning");
    EXPECT_TRUE(warning->isHidden());  // nothing measured yet

    bool published = false;
    app.context().engine.sampleAndPublish([&](const SystemPowerState&) { published = true; });
    // processUntil runs the event loop until the condition holds. The warning only appears after a
    // published sample.
    ASSERT_TRUE(processUntil([&] { return published && !warning->isHidden(); }));
    const auto labels = warning->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->text() == "Sampling at ~31% of interval — consider a longer interval or low-impact mode.";
    }));

    // A longer interval brings the share under the threshold at once.
    settings_->setRefreshInterval(4);
    EXPECT_TRUE(processUntil([&] { return warning->isHidden(); }));
}

TEST_F(SettingsWindow, LaunchAtLoginShowsTheServicesAnswer) {
    PylonixApp& app = makeApp();
    // The stub reports the program as not found and makes registering fail with the given text.
    loginItems_.current = LoginItemStatus::notFound;
    loginItems_.failure = "The Pylonix executable was not found.";
    app.openSettings();
    QWidget* window = app.settingsWindowForTesting();
    auto* toggle = find<SwitchToggle>(window, "launchAtLoginSwitch");
    auto* status = find<QLabel>(window, "launchAtLoginStatus");
    auto* error = find<QLabel>(window, "launchAtLoginError");
    EXPECT_EQ(status->text(), "Install Pylonix before enabling launch at login.");
    EXPECT_TRUE(error->isHidden());

    toggle->click();
    // A failed register leaves the switch off. The service's message is shown as plain text, so it
    // is never read as markup.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), "The Pylonix executable was not found.");
    EXPECT_EQ(error->textFormat(), Qt::PlainText);

    // The next register succeeds but still needs approval: the switch turns on and the status text
    // changes.
    loginItems_.failure.reset();
    loginItems_.afterRegister = LoginItemStatus::requiresApproval;
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(error->isHidden());
    EXPECT_EQ(status->text(), "Enable Pylonix in the desktop's autostart settings.");
    // The switch's tooltip repeats the status line.
    EXPECT_EQ(toggle->toolTip(), status->text());
}

TEST_F(SettingsWindow, WithoutTheStatusLineTheStatusIsTheTooltip) {
    loginItems_.current = LoginItemStatus::enabled;
    // A false second argument hides the status line, as the check below confirms. The status then
    // reaches the user only as the switch's tooltip.
    LaunchAtLoginToggle toggle("Launch at Login", false, loginItems_);
    toggle.show();
    EXPECT_TRUE(toggle.findChild<QLabel*>("launchAtLoginStatus")->isHidden());
    EXPECT_TRUE(toggle.toggle()->isChecked());
    EXPECT_EQ(toggle.toggle()->toolTip(), "Pylonix will open automatically when you log in.");
}

// The dashboard's switch and the settings window's switch show one setting:
// a change made with either shows in the other at once.
TEST_F(SettingsWindow, LaunchAtLoginSwitchesFollowEachOther) {
    // Both toggles share loginItems_; only the first shows a status line.
    LaunchAtLoginToggle settings("Launch at Login", true, loginItems_);
    LaunchAtLoginToggle dashboard("Launch at Login", false, loginItems_);
    settings.show();
    dashboard.show();
    ASSERT_FALSE(dashboard.toggle()->isChecked());

    settings.toggle()->click();
    EXPECT_TRUE(settings.toggle()->isChecked());
    EXPECT_TRUE(dashboard.toggle()->isChecked());
    EXPECT_EQ(dashboard.toggle()->toolTip(), "Pylonix will open automatically when you log in.");

    dashboard.toggle()->click();
    EXPECT_FALSE(dashboard.toggle()->isChecked());
    EXPECT_FALSE(settings.toggle()->isChecked());
    // The settings toggle's status line and the dashboard switch's tooltip must carry the same
    // text.
    EXPECT_EQ(settings.findChild<QLabel*>("launchAtLoginStatus")->text(), dashboard.toggle()->toolTip());
}

}  // namespace
}  // namespace pylonix::testing
