// The History tab over a store file on disk, on the offscreen platform:
// - opening the report of a 100k-sample session: how long the switch to the
//   tab holds the GUI thread, when the report appears, and the longest a
//   10 ms timer came late meanwhile (the report is read on the reader's own
//   thread and connection);
// - scrolling a list of 1000 sessions page by page: one frame is the scroll,
//   the summaries that arrived meanwhile and the repaint of the rows in view;
// - polls while another connection records a session on top of 1000 ended
//   ones: the summaries read per poll, and the GUI thread's reload of the
//   list and repaint beside the list's read alone;
// - opening the tab on a year of sessions (1000 ended ones, their summaries
//   kept) beside opening it on an empty store, rounds alternating: the list
//   read, the rows in view drawn and their summaries read and drawn, the
//   report asked for; apart, until that report is drawn too.
#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Shared/AppVersion.h"
#include "Shared/LoginItemService.h"
#include "UI/Services/AppSettings.h"
#include "UI/DashboardTasksQt.h"
#include "UI/DashboardWindow.h"
#include "UI/PylonixApp.h"
#include "UI/Services/QtExecutor.h"
#include "UI/Sessions/SessionHistoryView.h"
#include "UI/Sessions/SessionReportView.h"
#include "support/DashboardFakes.h"
#include "support/DashboardScenes.h"
#include "support/DateArithmetic.h"
#include "support/ManualClock.h"
#include "support/SessionHistoryScenes.h"

using namespace pylonix;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using dashboard::testing::NoLoginItems;

using dashboard::testing::IdleRunner;

// The app over a store file prepared by `fill` in a data folder of its own.
struct History {
    QTemporaryDir data;
    QTemporaryDir dir;
    AppSettings settings{dir.filePath("Pylonix.conf")};
    NoLoginItems loginItems;
    ManualClock clock{dateFromSecondsSinceEpoch(1'800'000'000)};
    std::unique_ptr<PylonixApp> app;
    IdleRunner runner;

    template <class Fill>
    explicit History(Fill fill) {
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        {
            PowerSessionStore store(std::string(AppVersion::shortVersion), std::nullopt, false);
            fill(store, PowerSessionStore::defaultStoreURL());
        }
        app = std::make_unique<PylonixApp>(settings, loginItems,
                                           std::make_unique<scenes::SceneSources>(scenes::Scene::desktop), clock,
                                           RecorderReads{[](std::stop_token) {
                                               return std::vector<ProcessActivityInfo>{};
                                           }});
    }

    std::unique_ptr<DashboardWindow> open(int width) {
        DashboardServices services;
        services.readHelperStatus = [] { return HelperStatus{}; };
        services.now = [this] { return clock.wallNow(); };
        services.runner = &runner;
        services.makeTimer = [] { return std::make_unique<dashboard::QtDelayTimer>(); };
        auto window = std::make_unique<DashboardWindow>(app->context(), std::move(services));
        window->resize(width, 900);
        window->show();
        QCoreApplication::processEvents();
        return window;
    }
};

// Each session's one sample copied `count - 1` times, 2 s apart, in one
// transaction: that many durable appends would only measure the disk.
void copySamples(const std::filesystem::path& file, int count) {
    SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement copy(raw, R"sql(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
        INSERT INTO samples (id, sessionID, timestamp, elapsedSeconds, snapshotData, processActivityData,
                             proTelemetryData, totalWatts, batteryPercent, acConnected, thermalPressure,
                             maxFanRPM, maxTemperature, createdAt)
        SELECT printf('%08X%s', i, substr(s.id, 9)), s.sessionID, s.timestamp + i * 2000000,
               s.elapsedSeconds + i * 2.0, s.snapshotData, s.processActivityData, s.proTelemetryData,
               s.totalWatts, s.batteryPercent, s.acConnected, s.thermalPressure, s.maxFanRPM,
               s.maxTemperature, s.createdAt
        FROM n, (SELECT * FROM samples) AS s)sql");
    copy.bind(1, count - 1);
    copy.exec();
}

PowerSession oneSampleSession(PowerSessionStore& store, const std::string& title, Date start) {
    auto session = store.startSession(title, PowerSessionSource::app, 2, start);
    store.appendSample(session, scenes::eveningState(start, 3, 10), scenes::eveningProcesses(3), std::nullopt);
    return session;
}

void HistoryOpenLongSessionReport(benchmark::State& state) {
    const int samples = static_cast<int>(state.range(0));
    History history([&](PowerSessionStore& store, const std::filesystem::path& file) {
        const Date start = dateFromSecondsSinceEpoch(1'799'000'000);
        auto session = oneSampleSession(store, "Long session", start);
        copySamples(file, samples);
        store.stopSession(session, addSeconds(start, 2.0 * samples));
    });
    double switchMs = 0, reportMs = 0, stallMs = 0, firstMs = 0;
    for (auto _ : state) {
        auto window = history.open(760);  // a new window: a new reader with nothing cached
        auto* report = window->findChild<QWidget*>("sessionReport");
        const auto start = Clock::now();
        window->setTab(dashboard::DashboardTab::history);
        QCoreApplication::processEvents();  // the tab drawn, with the list and a placeholder
        const double switched = msSince(start);
        // A 10 ms tick measures how late the event loop gets to it while the
        // report is read; the loop sleeps between ticks, as the app's would.
        double longest = 0;
        auto last = Clock::now();
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, msSince(last) - 10);
            last = Clock::now();
            if (report->isVisibleTo(window.get())) loop.quit();
        });
        tick.start(10);
        loop.exec();
        const double shown = msSince(start);
        state.SetIterationTime(shown / 1000);
        switchMs += switched;
        // The first opening computes the report and keeps it in the file;
        // the later ones read it back.
        if (firstMs == 0)
            firstMs = shown;
        else
            reportMs += shown;
        stallMs = std::max(stallMs, longest);
    }
    // The same report read straight from a fresh connection on this thread:
    // what the reader's thread spends, for comparison.
    {
        PowerSessionStore store(std::string(AppVersion::shortVersion), std::nullopt, false);
        const auto session = store.sessions().front();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(store.report(session));
        state.counters["store_report_ms"] = msSince(start);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["tab_shown_ms"] = switchMs / n;
    state.counters["first_report_shown_ms"] = firstMs;
    state.counters["kept_report_shown_ms"] = n > 1 ? reportMs / (n - 1) : 0;
    state.counters["longest_gui_delay_ms"] = stallMs;
}
BENCHMARK(HistoryOpenLongSessionReport)->Arg(100'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void HistoryScrollThousandSessions(benchmark::State& state) {
    History history([&](PowerSessionStore& store, const std::filesystem::path& file) {
        for (int i = 0; i < 1000; ++i) {
            const Date start = dateFromSecondsSinceEpoch(1'700'000'000 + i * 3600);
            auto session = oneSampleSession(store, "Session " + std::to_string(i), start);
            store.stopSession(session, addSeconds(start, 1800));
        }
        copySamples(file, 100);
    });
    auto window = history.open(760);
    window->setTab(dashboard::DashboardTab::history);
    auto* list = window->findChild<QListView*>("sessionList");
    auto* bar = list->verticalScrollBar();
    QCoreApplication::processEvents();
    double worst = 0, events = 0, paint = 0;
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        const auto start = Clock::now();
        bar->setValue(next > bar->maximum() ? 0 : next);
        QCoreApplication::processEvents();  // summaries that came back
        const auto painted = Clock::now();
        list->viewport()->repaint();
        paint += msSince(painted);
        const double frame = msSince(start);
        events += frame;
        worst = std::max(worst, frame);
        state.SetIterationTime(frame / 1000);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["worst_frame_ms"] = worst;
    state.counters["repaint_ms"] = paint / n;
    state.counters["events_ms"] = (events - paint) / n;
}
BENCHMARK(HistoryScrollThousandSessions)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Counts what the History tab asks of the reader it wraps.
class CountingReader final : public history::SessionReader {
public:
    explicit CountingReader(std::unique_ptr<SessionReader> inner) : inner_(std::move(inner)) {}
    void summary(const PowerSession& session, std::function<void(PowerSessionSummary)> done) override {
        ++summaries;
        inner_->summary(session, [this, done = std::move(done)](PowerSessionSummary s) {
            if (answered++ == 0) firstAnswer = std::chrono::steady_clock::now();
            done(std::move(s));
        });
    }
    void report(const PowerSession& session, std::function<void(PowerSessionReport)> done) override {
        ++reports;
        inner_->report(session, std::move(done));
    }
    int summaries = 0;
    int answered = 0;
    int reports = 0;
    std::optional<std::chrono::steady_clock::time_point> firstAnswer;

private:
    std::unique_ptr<SessionReader> inner_;
};

// The History tab as the dashboard makes it: the app's own connection lists
// the sessions, the reader reads on a connection of its own.
struct HistoryTab {
    QObject context;
    QtExecutor executor{&context};
    std::unique_ptr<CountingReader> made;  // handed to the view
    CountingReader* reader;
    std::optional<Uuid> selected;
    history::SessionHistoryView view;

    HistoryTab(const std::filesystem::path& file, PowerSessionStore& appStore, QWidget* parent = nullptr)
        : made(std::make_unique<CountingReader>(std::make_unique<history::BackgroundSessionReader>(
              file, std::string(AppVersion::shortVersion), executor))),
          reader(made.get()),
          view(std::move(made), std::make_unique<dashboard::testing::FakeTimer>(),
               {[this, &appStore] { view.setSessions(appStore.sessions(), selected); }, {}, {},
                [this](const std::optional<Uuid>& id) { selected = id; }},
               parent) {
        view.resize(760, 900);
    }

    // Until every summary asked for has come back.
    void settle() {
        while (reader->answered < reader->summaries) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

void HistoryPollWhileRecording(benchmark::State& state) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const std::string version(AppVersion::shortVersion);
    const auto file = [&] {
        PowerSessionStore store(version, std::nullopt, false);
        for (int i = 0; i < 1000; ++i) {
            const Date start = dateFromSecondsSinceEpoch(1'700'000'000 + i * 3600);
            auto session = oneSampleSession(store, "Session " + std::to_string(i), start);
            store.stopSession(session, addSeconds(start, 1800));
        }
        copySamples(PowerSessionStore::defaultStoreURL(), 100);
        return PowerSessionStore::defaultStoreURL();
    }();
    // Another process records: its own connection, a sample per poll.
    PowerSessionStore recorder(version, file, false);
    const Date start = dateFromSecondsSinceEpoch(1'800'000'000);
    auto recording = oneSampleSession(recorder, "Recording", start);
    // The app's connection, on the GUI thread, as the dashboard's.
    PowerSessionStore appStore(version, file, false);

    HistoryTab tab(file, appStore);
    auto& view = tab.view;
    auto* reader = tab.reader;
    auto& selected = tab.selected;
    view.show();
    view.appear();
    QCoreApplication::processEvents();  // laid out: the rows in view are drawn
    auto* list = view.listForTesting();
    list->viewport()->repaint();
    tab.settle();
    state.counters["rows_in_view"] = reader->summaries;

    double listRead = 0, reload = 0, repaint = 0;
    int step = 4;
    const int before = reader->summaries;
    for (auto _ : state) {
        recorder.appendSample(recording, scenes::eveningState(start, step, 10000), {}, std::nullopt);
        ++step;
        const auto t0 = Clock::now();
        auto sessions = appStore.sessions();  // the list read the other change will make cheap
        const auto t1 = Clock::now();
        view.setSessions(std::move(sessions), selected);
        const auto t2 = Clock::now();
        list->viewport()->repaint();
        repaint += msSince(t2);
        listRead += std::chrono::duration<double, std::milli>(t1 - t0).count();
        reload += std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.SetIterationTime(msSince(t0) / 1000);
        tab.settle();  // the reads run on the reader's thread; their answers are repainted
        list->viewport()->repaint();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["summaries_per_poll"] = (reader->summaries - before) / n;
    state.counters["list_read_ms"] = listRead / n;
    state.counters["reload_ms"] = reload / n;
    state.counters["repaint_ms"] = repaint / n;
    state.counters["reload_per_list_read"] = reload / listRead;
}
BENCHMARK(HistoryPollWhileRecording)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The moment the report's placeholder goes, as the report is about to be
// set, while every summary asked for has come back: the rows in view are
// drawn with their figures by then, and what follows in the same pass of
// events is the report's.
class ReportShown final : public QObject {
public:
    explicit ReportShown(const CountingReader& reader) : reader_(reader) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && !at && reader_.summaries > 0 && reader_.answered == reader_.summaries)
            at = Clock::now();
        return false;
    }
    std::optional<Clock::time_point> at;

private:
    const CountingReader& reader_;
};

struct Opening {
    double shownMs = 0;   // the rows in view drawn with their figures, the report asked for
    double reportMs = 0;  // and the report drawn too
    double firstPassMs = 0;  // the list read and first drawn, until the first summary comes back
};

// The tab opened on a dashboard already shown, as a click on History does:
// the app's connection, the reader (which opens its own connection as it
// starts) and the hidden view are made beforehand, as the dashboard makes
// them when it opens. The opening is the view shown and the list read, the
// rows in view drawn, their summaries read on the reader's thread and the
// rows drawn again with them, and the shown session's report asked for; the
// report itself arrives later, in its place, and is counted apart.
Opening historyOpening(const std::filesystem::path& file) {
    PowerSessionStore appStore(std::string(AppVersion::shortVersion), file, false);
    QWidget window;
    window.resize(760, 900);
    HistoryTab tab(file, appStore, &window);
    tab.view.hide();
    window.show();
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the dashboard shown a moment before the click
    QCoreApplication::processEvents();

    ReportShown reportShown(*tab.reader);
    tab.view.findChild<QWidget*>("reportLoading")->installEventFilter(&reportShown);
    const auto start = Clock::now();
    tab.view.show();
    tab.view.appear();
    QCoreApplication::processEvents();  // drawn: the rows in view ask for their summaries
    // That pass also delivers whatever the reader has answered by then (row
    // summaries, even the report), so it ends where the first answer came.
    const auto firstPassEnd = std::min(Clock::now(), tab.reader->firstAnswer.value_or(Clock::time_point::max()));
    const double firstPass = std::chrono::duration<double, std::milli>(firstPassEnd - start).count();
    do {
        tab.settle();
        QCoreApplication::processEvents();  // the rows drawn with them (a taller list asks for more)
    } while (tab.reader->answered < tab.reader->summaries);
    Opening opening;
    opening.firstPassMs = firstPass;
    opening.shownMs = reportShown.at ? std::chrono::duration<double, std::milli>(*reportShown.at - start).count()
                                     : msSince(start);
    if (!tab.view.selectedSessionIDForTesting()) return {opening.shownMs, opening.shownMs, firstPass};
    if (tab.reader->reports == 0) throw std::logic_error("the opening asked for no report");
    while (!tab.view.reportViewForTesting()->isVisible()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();  // drawn
    opening.reportMs = msSince(start);
    return opening;
}

// A store of `count` ended sessions, a day apart, every summary kept as an
// earlier opening or listing leaves them.
void fillEndedSessions(const std::filesystem::path& file, int count) {
    PowerSessionStore store(std::string(AppVersion::shortVersion), file, false);
    for (int i = 0; i < count; ++i) {
        const Date start = dateFromSecondsSinceEpoch(1'700'000'000 + i * 86400);
        auto session = oneSampleSession(store, "Session " + std::to_string(i), start);
        store.stopSession(session, addSeconds(start, 60));
    }
    if (count == 0) return;
    copySamples(file, 30);
    for (const auto& session : store.sessions()) benchmark::DoNotOptimize(store.summary(session));
}

// Beside the empty store, a store of sixty sessions: its opening draws what
// a year's does (a list full of rows and a report, where the empty one
// draws a line of text), so the year's ratio to it is what grows with the
// number of sessions alone.
void HistoryOpenYearOfSessions(benchmark::State& state) {
    constexpr int sessions = 1000;
    constexpr int fewSessions = 60;
    QTemporaryDir fullDir, fewDir, emptyDir;
    const auto storeIn = [](const QTemporaryDir& dir) {
        return std::filesystem::path(dir.filePath("PylonixSessions.store").toStdString());
    };
    const std::filesystem::path full = storeIn(fullDir), few = storeIn(fewDir), empty = storeIn(emptyDir);
    fillEndedSessions(full, sessions);
    fillEndedSessions(few, fewSessions);
    fillEndedSessions(empty, 0);
    std::vector<double> fullMs, emptyMs, ratios, reportMs, reportRatios, firstPassMs, emptyFirstPassMs, fewMs,
        fewRatios, fewReportRatios;
    bool emptyFirst = true;
    for (auto _ : state) {
        Opening e, f, w;
        if (emptyFirst) {
            e = historyOpening(empty);
            w = historyOpening(few);
            f = historyOpening(full);
        } else {
            f = historyOpening(full);
            w = historyOpening(few);
            e = historyOpening(empty);
        }
        emptyFirst = !emptyFirst;
        fullMs.push_back(f.shownMs);
        emptyMs.push_back(e.shownMs);
        fewMs.push_back(w.shownMs);
        ratios.push_back(f.shownMs / e.shownMs);
        fewRatios.push_back(f.shownMs / w.shownMs);
        reportMs.push_back(f.reportMs);
        firstPassMs.push_back(f.firstPassMs);
        emptyFirstPassMs.push_back(e.firstPassMs);
        reportRatios.push_back(f.reportMs / e.reportMs);
        fewReportRatios.push_back(f.reportMs / w.reportMs);
        state.SetIterationTime(f.shownMs / 1000);
    }
    state.counters["sessions"] = sessions;
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["full_ms"] = median(fullMs);
    state.counters["empty_ms"] = median(emptyMs);
    state.counters["ratio"] = median(ratios);
    state.counters["few_ms"] = median(fewMs);
    state.counters["ratio_to_few"] = median(fewRatios);
    state.counters["report_shown_ms"] = median(reportMs);
    state.counters["report_shown_ratio"] = median(reportRatios);
    state.counters["report_shown_ratio_to_few"] = median(fewReportRatios);
    state.counters["first_pass_ms"] = median(firstPassMs);
    state.counters["empty_first_pass_ms"] = median(emptyFirstPassMs);
}
BENCHMARK(HistoryOpenYearOfSessions)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
