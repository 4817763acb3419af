/*
 * Tests the Pro Telemetry panel. Free functions turn a HelperStatus into title, detail and
 * message-tone text. ProTelemetryPanel coordinates status reads, helper installation, the enabled
 * setting and a sampling loop. PanelFixture supplies every dependency as a lambda over its own
 * fields, so a test can change the status, the install result or the bundled path at any point. It
 * then drives the asynchronous work by hand: runner jobs finish with completeJob, delays run with
 * timer->fire, and sample requests wait until answerSample, which makes the order of overlapping
 * work explicit.
 */
#include <gtest/gtest.h>

#include "support/DashboardFakes.h"
#include "UI/ViewModels/ProTelemetryPanelModel.h"

using namespace pylonix;
using namespace pylonix::dashboard;
using namespace pylonix::dashboard::testing;

namespace {

// Every readiness flag is set and the owner is uid 0, which is the combination the panel treats as
// installed and ready.
HelperStatus readyStatus(std::optional<std::string> version = "1.4.0") {
    HelperStatus s;
    s.isInstalled = s.isExecutable = s.isSetuidRoot = s.supportsProTelemetry = true;
    s.ownerUserID = 0;
    s.installedVersion = std::move(version);
    s.path = "/Library/PrivilegedHelperTools/com.pylonix.helper";
    return s;
}

// Only the path and error are set, so the panel reports the helper as not installed.
HelperStatus missingStatus() {
    HelperStatus s;
    s.path = "/Library/PrivilegedHelperTools/com.pylonix.helper";
    s.error = "Helper is not installed";
    return s;
}

TEST(ProTelemetryTexts, TitleAndDetail) {
    // No status yet means the read is still pending, so the title says checking.
    EXPECT_EQ(helperStatusTitle(std::nullopt), "Checking helper...");
    EXPECT_EQ(helperStatusDetail(std::nullopt),
              "Pro Telemetry uses a root-owned helper for privileged power samples.");
    EXPECT_EQ(helperStatusTitle(missingStatus()), "Helper not installed");
    // A status error, when present, is used as the detail text ahead of anything built from the
    // fields.
    EXPECT_EQ(helperStatusDetail(missingStatus()), "Helper is not installed");
    EXPECT_EQ(helperStatusTitle(readyStatus()), "Helper installed");
    EXPECT_EQ(helperStatusDetail(readyStatus()), "v1.4.0 at /Library/PrivilegedHelperTools/com.pylonix.helper");
    // A missing version is printed as "unknown" after the v prefix.
    EXPECT_EQ(helperStatusDetail(readyStatus(std::nullopt)),
              "vunknown at /Library/PrivilegedHelperTools/com.pylonix.helper");

    auto userOwned = readyStatus();
    // A helper owned by a non-root user needs reinstalling. Its detail describes the expected
    // helper unless an error text replaces it.
    userOwned.ownerUserID = 1000;
    EXPECT_EQ(helperStatusTitle(userOwned), "Helper needs reinstall");
    EXPECT_EQ(helperStatusDetail(userOwned),
              "Expected root-owned setuid helper at /Library/PrivilegedHelperTools/com.pylonix.helper");
    userOwned.error = "Helper is not owned by root";
    EXPECT_EQ(helperStatusDetail(userOwned), "Helper is not owned by root");

    EXPECT_EQ(messageTone(MessageSeverity::error), Tone::orange);
    EXPECT_EQ(messageTone(MessageSeverity::information), Tone::secondary);
}

struct PanelFixture : ::testing::Test {
    ManualRunner runner;
    // The panel owns the timer; this raw pointer is kept only so tests can inspect and fire it.
    FakeTimer* timer = nullptr;
    bool enabled = false;
    std::vector<bool> enabledWrites;
    HelperStatus status = readyStatus();
    HelperInstallResult installResult{true, "Pro Telemetry helper installed"};
    std::optional<std::string> bundled = std::string("/opt/pylonix/PylonixHelper");
    std::vector<std::string> installedFrom;
    // Pending coordinator samples: the panel's callbacks, answered by tests.
    std::vector<std::function<void(std::optional<ProTelemetrySnapshot>)>> samples;
    std::unique_ptr<ProTelemetryPanel> panel;

    // The dependencies are positional: runner, timer, status read, install, bundled path, sample
    // request, setting read, setting write, and a final default-initialized entry.
    void SetUp() override {
        auto t = std::make_unique<FakeTimer>();
        timer = t.get();
        panel = std::make_unique<ProTelemetryPanel>(ProTelemetryPanel::Dependencies{
            runner, std::move(t), [this] { return status; },
            [this](const std::string& path) {
                installedFrom.push_back(path);
                return installResult;
            },
            [this] { return bundled; },
            [this](auto done) { samples.push_back(std::move(done)); }, [this] { return enabled; },
            [this](bool on) {
                enabled = on;
                enabledWrites.push_back(on);
            },
            {}});
    }
    void completeJob(std::size_t index = 0) { runner.complete(index); }
    // Answers the oldest pending request first. An error makes the snapshot unavailable and
    // carries the error text.
    void answerSample(std::optional<std::string> error = std::nullopt) {
        auto done = std::move(samples.front());
        samples.erase(samples.begin());
        ProTelemetrySnapshot s;
        s.isAvailable = !error;
        s.error = std::move(error);
        done(s);
    }
};

TEST_F(PanelFixture, BeforeTheFirstReadTheToggleIsDisabled) {
    // Before any status read completes, the toggle stays disabled while install is still offered.
    const auto v = panel->view(std::nullopt);
    EXPECT_EQ(v.title, "Checking helper...");
    EXPECT_FALSE(v.toggleEnabled);
    EXPECT_EQ(v.installTitle, "Install Helper");
    EXPECT_TRUE(v.installEnabled);
}

// A status read that finds no ready helper writes false to a setting that was on. A later read
// that finds the helper ready enables the toggle but never writes true.
TEST_F(PanelFixture, AHelperThatIsNotReadyTurnsTheSettingOff) {
    enabled = true;
    status = missingStatus();
    panel->refreshHelperStatus();
    EXPECT_FALSE(panel->helperStatus());  // nothing applied before the read returns
    completeJob();
    EXPECT_EQ(panel->view(std::nullopt).title, "Helper not installed");
    EXPECT_EQ(enabledWrites, std::vector<bool>{false});

    status = readyStatus();
    panel->refreshHelperStatus();
    completeJob();
    EXPECT_TRUE(panel->view(std::nullopt).toggleEnabled);
    EXPECT_EQ(enabledWrites, std::vector<bool>{false});  // never switched on by a read
}

// Job 1 is the newer read and completes first. The older job 0, completing afterwards, must not
// replace its ready status, so no setting write happens.
TEST_F(PanelFixture, AnOlderStatusReadNeverOverwritesANewerOne) {
    status = missingStatus();
    panel->refreshHelperStatus();  // slow first read
    status = readyStatus();
    panel->refreshHelperStatus();
    completeJob(1);  // the newer read returns first
    completeJob(0);
    EXPECT_EQ(panel->helperStatus(), readyStatus());
    EXPECT_TRUE(enabledWrites.empty());
}

TEST_F(PanelFixture, SuccessfulInstallSwitchesOnAndLateRefreshCannotUndoIt) {
    status = missingStatus();
    // This read stays pending while the install runs, to check that a stale result arriving later
    // is ignored.
    panel->refreshHelperStatus();  // the window's opening read, still running
    panel->installHelper();
    auto v = panel->view(std::nullopt);
    EXPECT_EQ(v.installTitle, "Installing...");
    EXPECT_FALSE(v.installEnabled);
    EXPECT_FALSE(v.refreshEnabled);
    EXPECT_EQ(v.message, (PanelMessage{"The system will ask for an administrator password.", MessageSeverity::information}));

    // Refresh is disabled during the install, so no job is added: the two pending jobs remain the
    // opening read and the install.
    panel->refresh();  // disabled while installing
    EXPECT_EQ(runner.pending(), 2u);

    status = readyStatus();
    // Completing the install job runs the install from the bundled path, switches the setting on
    // and reads the status again.
    completeJob(1);  // installation and its status read
    EXPECT_EQ(installedFrom, std::vector<std::string>{"/opt/pylonix/PylonixHelper"});
    EXPECT_TRUE(enabled);
    v = panel->view(std::nullopt);
    EXPECT_EQ(v.title, "Helper installed");
    EXPECT_EQ(v.message, (PanelMessage{"Pro Telemetry helper installed", MessageSeverity::information}));
    EXPECT_TRUE(v.installEnabled);

    // The opening read is older than the install's own read, so its missing-helper result changes
    // neither the setting nor the title.
    completeJob(0);  // the opening read saw no helper: too old to apply
    EXPECT_TRUE(enabled);
    EXPECT_EQ(panel->view(std::nullopt).title, "Helper installed");
}

TEST_F(PanelFixture, FailedInstallSwitchesOffWithAnErrorMessage) {
    enabled = true;
    // A failed install writes false and shows its message as an error. The status read that
    // follows still updates the title.
    installResult = {false, "Helper copied, but status check failed: unknown error"};
    status = missingStatus();
    panel->installHelper();
    completeJob();
    EXPECT_FALSE(enabled);
    EXPECT_EQ(panel->message(),
              (PanelMessage{"Helper copied, but status check failed: unknown error", MessageSeverity::error}));
    EXPECT_EQ(panel->view(std::nullopt).title, "Helper not installed");
}

TEST_F(PanelFixture, MissingBundledHelperChangesNothingButTheMessage) {
    // Without a bundled helper, install queues no job, never enters the installing state and
    // leaves the setting untouched.
    bundled.reset();
    panel->installHelper();
    EXPECT_EQ(runner.pending(), 0u);
    EXPECT_FALSE(panel->isInstallingForTesting());
    EXPECT_EQ(panel->message(),
              (PanelMessage{"This build of Pylonix has no privileged helper to install.", MessageSeverity::error}));
    EXPECT_TRUE(enabledWrites.empty());
}

TEST_F(PanelFixture, LoopSamplesAtOnceThenEveryTenSecondsAfterEachSample) {
    // With the setting off, the loop does not start and makes no sample request.
    panel->restartLoop();  // setting off: returns at once
    EXPECT_TRUE(samples.empty());
    EXPECT_FALSE(panel->isLoopRunningForTesting());

    enabled = true;
    panel->restartLoop();
    ASSERT_EQ(samples.size(), 1u);
    // No delay is armed while a sample is outstanding, so the 10s pause counts from each answer,
    // not from each request.
    EXPECT_FALSE(timer->pendingDelay());  // the pause starts after the sample returns
    answerSample();
    EXPECT_EQ(timer->pendingDelay(), 10.0);
    timer->fire();
    ASSERT_EQ(samples.size(), 1u);
    // An error becomes the panel message, and the loop still arms the next 10s pause.
    answerSample("helper timed out");
    EXPECT_EQ(panel->message(), (PanelMessage{"helper timed out", MessageSeverity::error}));
    EXPECT_EQ(timer->pendingDelay(), 10.0);  // sampling goes on after an error
}

TEST_F(PanelFixture, ACancelledLoopPassWritesNothing) {
    enabled = true;
    panel->restartLoop();
    enabled = false;
    // Restarting after the setting turns off cancels the running pass, so its late answer sets no
    // message and arms no timer.
    panel->restartLoop();  // the setting changed: cancelled
    EXPECT_FALSE(panel->isLoopRunningForTesting());
    answerSample("late error");
    EXPECT_FALSE(panel->message());
    EXPECT_FALSE(timer->pendingDelay());

    enabled = true;
    panel->restartLoop();
    // Stopping the loop cancels the pass in the same way.
    panel->stopLoop();  // the window closed
    answerSample("late error");
    EXPECT_FALSE(panel->message());
    EXPECT_FALSE(timer->pendingDelay());
}

TEST_F(PanelFixture, RefreshSamplesOnlyWhileEnabledAndResultsAfterCloseAreDropped) {
    // With the setting off, refresh only queues a status read, with no sample request.
    panel->refresh();
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(runner.pending(), 1u);
    completeJob();

    enabled = true;
    panel->refresh();
    ASSERT_EQ(samples.size(), 1u);
    answerSample("no permission");
    EXPECT_EQ(panel->message(), (PanelMessage{"no permission", MessageSeverity::error}));

    panel->refresh();
    // Both callbacks complete after the panel is destroyed. The test only needs them to finish
    // without touching it.
    panel.reset();
    completeJob();     // status read returns to a closed window
    answerSample("x");  // so does the sample
    SUCCEED();
}

TEST_F(PanelFixture, LastSampleLineFollowsTheSetting) {
    ProTelemetrySnapshot latest;
    latest.sampledAt = at(1'800'000'000);
    enabled = true;
    // lastSampleAt is filled only while the setting is on and a snapshot is given.
    EXPECT_EQ(panel->view(latest).lastSampleAt, at(1'800'000'000));
    EXPECT_FALSE(panel->view(std::nullopt).lastSampleAt);
    enabled = false;
    EXPECT_FALSE(panel->view(latest).lastSampleAt);
}

}  // namespace
