// Recording in the app's object graph: the store it opens, the recorder's
// changes reaching views as coalesced signals, and a recording that outlives
// quitting the app.
#include <QFile>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include "AppFixture.h"
#include "UI/MenuBarDropdown.h"

namespace pylonix::testing {
namespace {

using AppRecording = AppFixture;

std::int64_t sampleCount(PylonixApp& app) { return app.context().recorder.activeSummary().get().sampleCount; }


TEST_F(AppRecording, QuittingKeepsTheSessionActiveWithEverySampleAndTheNextStartResumesIt) {
    PylonixApp& first = makeApp("refreshInterval=2\n");
    auto session = first.context().coordinator.start(std::nullopt, PowerSessionSource::app, 2.0, clock_.wallNow());
    ASSERT_TRUE(session);
    ASSERT_TRUE(processUntil([&] { return sampleCount(first) == 1; }));
    ASSERT_TRUE(advanceUntil(clock_, [&] { return sampleCount(first) == 2; }));

    // Quit as the menu does, then the app goes as it does after the event loop.
    first.quit();
    app_.reset();

    {
        PowerSessionStore store("test", std::nullopt, false);
        const auto active = store.activeSession();
        ASSERT_TRUE(active);
        EXPECT_EQ(active->id, session->id);
        EXPECT_EQ(store.samples(*active).size(), 2u);
    }

    PylonixApp& second = makeApp("refreshInterval=2\n");
    const auto& resumed = second.context().recorder.activeSession().get();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->id, session->id);
    // The live summary covers the stored samples once rebuilt off the GUI thread.
    ASSERT_TRUE(processUntil([&] { return sampleCount(second) == 2; }));
    EXPECT_TRUE(second.context().coordinator.isSampling().get());
    EXPECT_TRUE(second.context().engine.isRunning().get());
    ASSERT_TRUE(advanceUntil(clock_, [&] { return sampleCount(second) == 3; }));
}

TEST_F(AppRecording, RecorderChangesReachViewsOncePerBurst) {
    PylonixApp& app = makeApp();
    RecordingSignals& recording = app.context().recordingSignals;
    QSignalSpy session(&recording, &RecordingSignals::activeSessionChanged);
    QSignalSpy summary(&recording, &RecordingSignals::activeSummaryChanged);
    QSignalSpy sampling(&recording, &RecordingSignals::samplingChanged);
    QSignalSpy changed(&recording, &RecordingSignals::changed);
    // Start sets the session, the summary and the loop in one call.
    app.context().coordinator.start("Build", PowerSessionSource::app, 2.0, clock_.wallNow());
    EXPECT_EQ(changed.count(), 0);  // delivered from the event loop, not inside start
    QCoreApplication::processEvents();
    EXPECT_EQ(session.count(), 1);
    EXPECT_EQ(sampling.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // The first sample's summary arrives on a later turn.
    EXPECT_TRUE(processUntil([&] { return summary.count() == 1; }));
    EXPECT_EQ(sampleCount(app), 1);
}

TEST_F(AppRecording, AStoreThatCannotBeOpenedGivesOneInMemory) {
    // Not a store: refused, left as it is, and the app records in memory.
    const QString notAStore = dir_.filePath("notes.txt");
    QFile file(notAStore);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("shopping list\n");
    file.close();
    auto store = openSessionStore(notAStore.toStdString());
    store->startSession("Kept in memory", PowerSessionSource::app, 2, clock_.wallNow());
    EXPECT_EQ(store->sessions().size(), 1u);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("shopping list\n"));
    file.close();

    // A data folder that is a file: the default store cannot be made there.
    qputenv("XDG_DATA_HOME", notAStore.toLocal8Bit());
    settings_ = std::make_unique<AppSettings>(dir_.filePath("other.conf"));
    app_ = std::make_unique<PylonixApp>(*settings_, loginItems_, std::make_unique<TimedSources>(clock_, 0), clock_,
                                        quietReads());
    EXPECT_TRUE(app_->context().coordinator.start(std::nullopt, PowerSessionSource::app, 2, clock_.wallNow()));
    EXPECT_EQ(app_->context().recorder.sessions().size(), 1u);
}

// The dropdown's Start and Stop reach the coordinator; the block follows the
// recorder, also for a session started elsewhere.
TEST_F(AppRecording, DropdownStartsAndStopsARecording) {
    PylonixApp& app = makeApp("refreshInterval=2.5\n");
    MenuBarDropdown dropdown(app.context());
    dropdown.show();
    auto* button = dropdown.findChild<QToolButton*>("sessionButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Start");

    button->click();
    const auto& active = app.context().recorder.activeSession().get();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->sampleInterval, 2.5);
    EXPECT_EQ(active->title, PowerSessionStore::normalizedTitle(std::nullopt, active->startedAt));
    ASSERT_TRUE(processUntil([&] { return button->text() == "Stop"; }));
    ASSERT_TRUE(processUntil([&] { return dropdown.model().session.figures.size() == 3; }));

    button->click();
    EXPECT_FALSE(app.context().recorder.activeSession().get());
    ASSERT_TRUE(processUntil([&] { return button->text() == "Start"; }));
    ASSERT_EQ(app.context().recorder.sessions().size(), 1u);
    EXPECT_EQ(app.context().recorder.sessions()[0].status(), PowerSessionStatus::completed);

    app.context().coordinator.start("From the dashboard", PowerSessionSource::app, 2, clock_.wallNow());
    ASSERT_TRUE(processUntil([&] { return dropdown.model().session.title == "From the dashboard"; }));
}

}  // namespace
}  // namespace pylonix::testing
