// The History tab over a reader whose results arrive when the test says:
// search and count, the selection, the report read off the GUI thread and
// read again while its session records, and export outcomes shown where
// Export was clicked.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>

#include <gtest/gtest.h>

#include "UI/Components/EmptyStateView.h"
#include "UI/Sessions/SessionHistoryView.h"
#include "UI/Sessions/SessionReportView.h"
#include "support/DashboardFakes.h"
#include "support/DateArithmetic.h"
#include "support/RecordSetters.h"

namespace pylonix::history {
namespace {

using dashboard::testing::FakeTimer;
using dashboard::EmptyStateView;
using dashboard::toneColor;

class ManualReader final : public SessionReader {
public:
    struct Summaries {
        PowerSession session;
        std::function<void(PowerSessionSummary)> done;
    };
    struct Reports {
        PowerSession session;
        std::function<void(PowerSessionReport)> done;
    };
    std::vector<Summaries> summaries;
    std::vector<Reports> reports;

    void summary(const PowerSession& session, std::function<void(PowerSessionSummary)> done) override {
        summaries.push_back({session, std::move(done)});
    }
    void report(const PowerSession& session, std::function<void(PowerSessionReport)> done) override {
        reports.push_back({session, std::move(done)});
    }
    // The titles of the summaries asked for since the last call.
    std::vector<std::string> askedSummaries() {
        std::vector<std::string> titles;
        for (std::size_t i = answeredUpTo; i < summaries.size(); ++i) titles.push_back(summaries[i].session.title);
        answeredUpTo = summaries.size();
        return titles;
    }
    // Answers every summary asked for, each lasting `seconds`.
    void answerSummaries(double seconds) {
        auto pending = std::move(summaries);
        summaries.clear();
        answeredUpTo = 0;
        for (auto& request : pending) {
            auto s = PowerSessionSummary::empty();
            s.durationSeconds = seconds;
            request.done(s);
        }
    }
    std::size_t answeredUpTo = 0;
    // Answers the oldest report request with a report of its session.
    PowerSession completeReport(double averageWatts = 5) {
        auto request = std::move(reports.front());
        reports.erase(reports.begin());
        PowerSessionReport r;
        r.sessionID = request.session.id;
        r.title = request.session.title;
        r.status = std::string(rawValue(request.session.status()));
        r.source = "app";
        r.summary.averageWatts = averageWatts;
        request.done(r);
        return request.session;
    }
};

// Calls `seen` for every event its watched objects receive.
class EventRecorder final : public QObject {
public:
    explicit EventRecorder(std::function<void(QObject*, QEvent*)> seen) : seen_(std::move(seen)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        seen_(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> seen_;
};

PowerSession session(std::string title, PowerSessionStatus status = PowerSessionStatus::completed) {
    PowerSession s;
    s.id = Uuid::random();
    s.title = std::move(title);
    setStatus(s, status);
    return s;
}

class SessionHistoryViewTest : public ::testing::Test {
protected:
    SessionHistoryViewTest() {
        auto reader = std::make_unique<ManualReader>();
        reader_ = reader.get();
        auto timer = std::make_unique<FakeTimer>();
        timer_ = timer.get();
        view_ = std::make_unique<SessionHistoryView>(
            std::move(reader), std::move(timer),
            SessionHistoryView::Actions{[this] {
                                            ++refreshes_;
                                            view_->setSessions(sessions_, selected_);
                                        },
                                        [this](const PowerSession& s, auto done) {
                                            exported_.push_back(s.title);
                                            if (hold_)
                                                heldExport_ = std::move(done);
                                            else
                                                done(outcome_);
                                        },
                                        [this](const PowerSession& s, auto done) {
                                            deleted_.push_back(s.title);
                                            if (hold_)
                                                heldDelete_ = std::move(done);
                                            else
                                                done(deleteOutcome_);
                                        },
                                        [this](const std::optional<Uuid>& id) { selected_ = id; }});
        view_->resize(440, 700);
        view_->show();
    }

    QString text(const char* name) const { return view_->findChild<QLabel*>(name)->text(); }
    void type(const QString& search) { view_->findChild<QLineEdit*>("sessionSearch")->setText(search); }
    void click(const char* name) { view_->findChild<QPushButton*>(name)->click(); }
    // The report's message line as the user sees it: empty while hidden.
    QString reportMessage() const {
        const QWidget* report = view_->reportViewForTesting();
        const auto* label = report->findChild<QLabel*>("exportMessage");
        return label->isVisibleTo(report) ? label->text() : QString();
    }

    std::vector<PowerSession> sessions_;
    std::optional<Uuid> selected_;
    int refreshes_ = 0;
    SessionExportOutcome outcome_;
    std::vector<std::string> exported_;
    std::vector<std::string> deleted_;
    // Holds the dashboard's answers, as an export or delete still running.
    bool hold_ = false;
    std::function<void(SessionExportOutcome)> heldExport_;
    std::function<void(SessionDeleteOutcome)> heldDelete_;
    SessionDeleteOutcome deleteOutcome_;
    ManualReader* reader_ = nullptr;
    FakeTimer* timer_ = nullptr;
    std::unique_ptr<SessionHistoryView> view_;
};

TEST_F(SessionHistoryViewTest, EmptyStoreShowsNoSessions) {
    view_->appear();
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(text("sessionCount"), "0 sessions");
    auto* empty = view_->findChild<EmptyStateView*>("noSessions");
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->findChild<QLabel*>("emptyStateDescription")->text(), "Recorded sessions will appear here.");
    EXPECT_FALSE(selected_);
    EXPECT_TRUE(reader_->reports.empty());
}

TEST_F(SessionHistoryViewTest, SearchIgnoresCaseButNotAccents) {
    EXPECT_TRUE(SessionHistoryView::titleContains("Power Session 3", "power"));
    EXPECT_TRUE(SessionHistoryView::titleContains("POWERLINE", "power"));
    EXPECT_TRUE(SessionHistoryView::titleContains("\u00C9t\u00E9", "\u00E9T\u00C9"));
    EXPECT_FALSE(SessionHistoryView::titleContains("\u00C9t\u00E9", "ete"));
    EXPECT_FALSE(SessionHistoryView::titleContains("Idle", "idle "));

    sessions_ = {session("Power Session 3"), session("Idle"), session("POWERLINE")};
    view_->appear();
    EXPECT_EQ(text("sessionCount"), "3 sessions");
    EXPECT_EQ(selected_, sessions_[0].id);
    view_->setSessions(sessions_, sessions_[1].id);
    selected_ = sessions_[1].id;

    // The search hides the selected session: the first match takes over.
    type("power");
    EXPECT_EQ(text("sessionCount"), "2 matches");
    EXPECT_EQ(selected_, sessions_[0].id);
    EXPECT_EQ(view_->listForTesting()->model()->rowCount(), 2);
    EXPECT_EQ(view_->listForTesting()->currentIndex().row(), 0);
    // Clearing it keeps that session.
    type("");
    EXPECT_EQ(selected_, sessions_[0].id);

    type("zzz");
    EXPECT_EQ(text("sessionCount"), "0 matches");
    EXPECT_EQ(view_->findChild<EmptyStateView*>("noSessions")->findChild<QLabel*>("emptyStateDescription")->text(),
              "No sessions match that search.");
    EXPECT_FALSE(selected_);
}

TEST_F(SessionHistoryViewTest, ReportIsReadInTheBackgroundAndTheLatestSelectionWins) {
    sessions_ = {session("First"), session("Second")};
    view_->appear();
    auto* loading = view_->findChild<EmptyStateView*>("reportLoading");
    EXPECT_TRUE(loading->isVisible());
    EXPECT_FALSE(view_->reportViewForTesting()->isVisible());
    ASSERT_EQ(reader_->reports.size(), 1u);

    // Picking another row before the first report arrives: only its report is shown.
    view_->listForTesting()->setCurrentIndex(view_->listForTesting()->model()->index(1, 0));
    EXPECT_EQ(selected_, sessions_[1].id);
    ASSERT_EQ(reader_->reports.size(), 2u);
    reader_->completeReport();
    EXPECT_FALSE(view_->reportViewForTesting()->isVisible());
    reader_->completeReport();
    EXPECT_TRUE(view_->reportViewForTesting()->isVisible());
    EXPECT_FALSE(loading->isVisible());
    EXPECT_EQ(view_->reportViewForTesting()->report().sessionID, sessions_[1].id);
    EXPECT_EQ(view_->findChild<QLabel*>("reportTitle")->text(), "Second");
    // A completed session is not read again on its own.
    EXPECT_FALSE(timer_->pendingDelay());
}

TEST_F(SessionHistoryViewTest, RecordingSessionIsReadAgainEveryFewSecondsWhileShown) {
    sessions_ = {session("Live", PowerSessionStatus::active)};
    view_->appear();
    reader_->completeReport();
    ASSERT_EQ(timer_->pendingDelay(), SessionHistoryView::liveRefreshSeconds);
    EXPECT_TRUE(reader_->reports.empty());
    timer_->fire();
    ASSERT_EQ(reader_->reports.size(), 1u);
    // The shown report stays on screen while the next one is read.
    EXPECT_TRUE(view_->reportViewForTesting()->isVisible());
    EXPECT_FALSE(timer_->pendingDelay());  // the next wait counts from the result
    reader_->completeReport(9);
    EXPECT_TRUE(timer_->pendingDelay());

    view_->disappear();
    EXPECT_FALSE(timer_->pendingDelay());
}

TEST_F(SessionHistoryViewTest, RowsAskForTheirSummariesWhenDrawn) {
    for (int i = 0; i < 200; ++i) sessions_.push_back(session("Session " + std::to_string(i)));
    view_->appear();
    QApplication::processEvents();
    view_->listForTesting()->viewport()->repaint();
    // Only the rows in view were asked for, not all 200.
    EXPECT_GT(reader_->summaries.size(), 0u);
    EXPECT_LT(reader_->summaries.size(), 10u);
    const auto asked = reader_->summaries.size();
    view_->listForTesting()->viewport()->repaint();
    EXPECT_EQ(reader_->summaries.size(), asked);  // pending ones are not asked again
}

// The tab opens on its list: row figures that came before the report are
// drawn before the report is set, though the report came before any redraw.
TEST_F(SessionHistoryViewTest, RowsAreDrawnWithTheirFiguresBeforeTheReportIsSet) {
    for (int i = 0; i < 20; ++i) sessions_.push_back(session("Session " + std::to_string(i)));
    view_->appear();
    EXPECT_FALSE(reader_->summaries.empty());  // the rows in view asked for with the report, not after it
    QApplication::processEvents();
    view_->listForTesting()->viewport()->repaint();
    ASSERT_FALSE(reader_->summaries.empty());
    ASSERT_EQ(reader_->reports.size(), 1u);
    std::vector<std::string> order;
    EventRecorder recorder([&](QObject* watched, QEvent* event) {
        if (watched == view_->listForTesting()->viewport() && event->type() == QEvent::Paint) order.push_back("rows");
        if (watched == view_->reportViewForTesting() && event->type() == QEvent::Show) order.push_back("report");
    });
    view_->listForTesting()->viewport()->installEventFilter(&recorder);
    view_->reportViewForTesting()->installEventFilter(&recorder);
    reader_->answerSummaries(90);
    reader_->completeReport();
    QApplication::processEvents();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "rows");
    EXPECT_EQ(order[1], "report");
}

// A row's texts are shaped, elided and measured once: drawn again unchanged
// it lays out nothing, and after its title, status, figures or the list's
// width change it shows exactly what a view made afresh shows.
TEST_F(SessionHistoryViewTest, RowTextsAreLaidOutOnceAndFollowTheirRow) {
    for (int i = 0; i < 5; ++i) sessions_.push_back(session("Session " + std::to_string(i)));
    double seconds = 90;
    int width = 760;
    const auto settle = [&](SessionHistoryView& view, ManualReader& reader) {
        QApplication::processEvents();
        view.listForTesting()->viewport()->repaint();
        reader.answerSummaries(seconds);
        QApplication::processEvents();
        view.listForTesting()->viewport()->repaint();
        return view.listForTesting()->viewport()->grab().toImage();
    };
    // The same sessions, figures and width in a view whose rows are first
    // drawn with their figures already there.
    const auto fresh = [&] {
        auto owned = std::make_unique<ManualReader>();
        auto& reader = *owned;
        const auto sessions = sessions_;
        const auto selected = selected_;
        SessionHistoryView view(std::move(owned), std::make_unique<FakeTimer>(), {});
        view.resize(width, 700);
        view.show();
        view.setSessions(sessions, selected);
        view.appear();  // asks for the rows in view
        reader.answerSummaries(seconds);
        return settle(view, reader);
    };
    view_->resize(width, 700);
    view_->appear();
    settle(*view_, *reader_);
    const int laidOut = view_->rowLayoutsForTesting();
    EXPECT_GT(laidOut, 0);
    view_->listForTesting()->viewport()->repaint();
    view_->listForTesting()->viewport()->repaint();
    EXPECT_EQ(view_->rowLayoutsForTesting(), laidOut);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"title", [&] { sessions_[0].title = "Renamed while shown"; view_->setSessions(sessions_, selected_); }},
        {"status", [&] { setStatus(sessions_[1], PowerSessionStatus::interrupted); view_->setSessions(sessions_, selected_); }},
        {"figures", [&] { seconds = 4000; click("refreshSessionsButton"); }},
        {"width", [&] { width = 440; view_->resize(width, 700); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        const QImage shown = settle(*view_, *reader_);
        EXPECT_GT(view_->rowLayoutsForTesting(), laidOut);
        EXPECT_EQ(shown, fresh());
    }
}

// Rows follow the store: each notice of a change (the dashboard's reload of
// its list) and each sample this app records re-read the sessions still
// recording and those whose record changed, never the others; a read
// overtaken by a change is made again once it is back.
TEST_F(SessionHistoryViewTest, RowsFollowTheStoreReadingOnlyWhatChanged) {
    sessions_ = {session("Live", PowerSessionStatus::active), session("Old"), session("Older")};
    view_->appear();
    const auto drawn = [&] {
        QApplication::processEvents();
        view_->listForTesting()->viewport()->repaint();
        return reader_->askedSummaries();
    };
    const auto row = [&](int i) {
        return view_->listForTesting()->model()->index(i, 0).data(Qt::AccessibleDescriptionRole).toString().toStdString();
    };
    EXPECT_EQ(drawn(), (std::vector<std::string>{"Live", "Old", "Older"}));
    reader_->answerSummaries(5);
    EXPECT_EQ(row(0), "Active, Duration 5s, Battery --, Power --");

    struct Step {
        const char* change;
        std::function<void()> apply;
        std::vector<std::string> reread;
        double answer;  // the duration the re-read finds
        std::string firstRow;
    };
    const Step steps[] = {
        {"a commit elsewhere", [&] { view_->setSessions(sessions_, selected_); }, {"Live"}, 35,
         "Active, Duration 35s, Battery --, Power --"},
        {"a sample recorded here", [&] { view_->activeSessionsChanged(); }, {"Live"}, 40,
         "Active, Duration 40s, Battery --, Power --"},
        {"the recording ends",
         [&] {
             setStatus(sessions_[0], PowerSessionStatus::completed);
             sessions_[0].endedAt = dateFromSecondsSinceEpoch(1'800'000'042);
             view_->setSessions(sessions_, selected_);
         },
         {"Live"}, 42, "Completed, Duration 42s, Battery --, Power --"},
        {"a commit elsewhere, nothing recording", [&] { view_->setSessions(sessions_, selected_); }, {}, 0,
         "Completed, Duration 42s, Battery --, Power --"},
        {"a session deleted elsewhere",
         [&] {
             sessions_.pop_back();
             view_->setSessions(sessions_, selected_);
         },
         {}, 0, "Completed, Duration 42s, Battery --, Power --"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        EXPECT_EQ(drawn(), step.reread);
        reader_->answerSummaries(step.answer);
        drawn();
        EXPECT_EQ(row(0), step.firstRow);
    }

    // A change while the read is under way: its answer is shown, and the
    // session is read again.
    setStatus(sessions_[0], PowerSessionStatus::active);
    view_->setSessions(sessions_, selected_);
    EXPECT_EQ(drawn(), std::vector<std::string>{"Live"});
    view_->setSessions(sessions_, selected_);
    EXPECT_TRUE(drawn().empty());  // not asked twice at once
    reader_->answerSummaries(50);
    EXPECT_EQ(drawn(), std::vector<std::string>{"Live"});
    EXPECT_EQ(row(0), "Active, Duration 50s, Battery --, Power --");
    reader_->answerSummaries(50);

    // One ends as another starts: the list's sessions change too, and the
    // one that ended is read again all the same.
    setStatus(sessions_[0], PowerSessionStatus::completed);
    sessions_.insert(sessions_.begin(), session("Next", PowerSessionStatus::active));
    view_->setSessions(sessions_, selected_);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"Next", "Live"}));
}

TEST_F(SessionHistoryViewTest, ExportOutcomeShownWhereExportWasClicked) {
    sessions_ = {session("Evening")};
    view_->appear();
    reader_->completeReport();
    auto* message = view_->findChild<QLabel*>("exportMessage");

    outcome_ = {SessionExportOutcome::Kind::cancelled, {}, {}};
    click("exportSessionButton");
    EXPECT_EQ(exported_, std::vector<std::string>{"Evening"});
    EXPECT_TRUE(reportMessage().isEmpty());

    outcome_ = {SessionExportOutcome::Kind::failed, {}, "Session export failed: Permission denied"};
    click("exportSessionButton");
    EXPECT_EQ(reportMessage(), "Session export failed: Permission denied");
    EXPECT_EQ(message->palette().color(QPalette::WindowText), toneColor(Tone::orange, nullptr));
    // It stays through later reports until dismissed.
    view_->findChild<QPushButton*>("refreshSessionsButton")->click();
    reader_->completeReport();
    EXPECT_EQ(reportMessage(), "Session export failed: Permission denied");
    click("dismissExportMessage");
    EXPECT_TRUE(reportMessage().isEmpty());

    outcome_ = {SessionExportOutcome::Kind::written, "/tmp/Evening.jsonl", "Exported to /tmp/Evening.jsonl"};
    click("exportSessionButton");
    EXPECT_EQ(reportMessage(), "Exported to /tmp/Evening.jsonl");
}

// While an export or a delete runs elsewhere, the report says so and takes
// no second click; the answer puts the buttons back. An answer arriving
// after the view has gone touches nothing.
TEST_F(SessionHistoryViewTest, ButtonsWaitForTheWorkUnderWay) {
    sessions_ = {session("Evening")};
    view_->appear();
    reader_->completeReport();
    auto* exportButton = view_->findChild<QPushButton*>("exportSessionButton");
    auto* deleteButton = view_->findChild<QPushButton*>("deleteSessionButton");
    hold_ = true;

    struct Step {
        const char* clicked;
        QPushButton* busy;
        QString busyText;
        std::function<void()> answer;
    };
    const Step steps[] = {
        {"exportSessionButton", exportButton, QString::fromUtf8("Exporting\u2026"),
         [&] { heldExport_({SessionExportOutcome::Kind::written, "/tmp/Evening.jsonl", "Exported to /tmp/Evening.jsonl"}); }},
        {"deleteSessionButton", deleteButton, QString::fromUtf8("Deleting\u2026"), [&] { heldDelete_({}); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.clicked);
        click(step.clicked);
        EXPECT_EQ(step.busy->text(), step.busyText);
        EXPECT_FALSE(exportButton->isEnabled());
        EXPECT_FALSE(deleteButton->isEnabled());
        click("exportSessionButton");  // disabled: nothing more starts
        click("deleteSessionButton");
        step.answer();
        EXPECT_EQ(exportButton->text(), "Export");
        EXPECT_EQ(deleteButton->text(), "Delete");
        EXPECT_TRUE(exportButton->isEnabled());
        EXPECT_TRUE(deleteButton->isEnabled());
    }
    EXPECT_EQ(exported_.size(), 1u);
    EXPECT_EQ(deleted_.size(), 1u);
    EXPECT_EQ(reportMessage(), "Exported to /tmp/Evening.jsonl");

    click("exportSessionButton");
    view_.reset();
    heldExport_({SessionExportOutcome::Kind::failed, {}, "Session export failed: gone"});
    heldDelete_({SessionDeleteOutcome::Kind::refused, "recorded elsewhere"});
}

// A delete another process refuses is told in the report where Delete was
// clicked, in orange, and goes as the recorder's refusal goes: once that
// recording ends. A delete that failed otherwise stays until dismissed.
TEST_F(SessionHistoryViewTest, ARefusedDeleteIsToldWhereDeleteWasClicked) {
    sessions_ = {session("cli del", PowerSessionStatus::active), session("Older")};
    selected_ = sessions_[0].id;
    view_->appear();
    reader_->completeReport();
    auto* message = view_->findChild<QLabel*>("exportMessage");
    const std::string refusal =
        "The session cli del is being recorded. Stop it before deleting it.\n"
        "It is recorded by `pylonix session record`: press Ctrl-C in the terminal that records it.";

    deleteOutcome_ = {SessionDeleteOutcome::Kind::refused, refusal};
    click("deleteSessionButton");
    EXPECT_EQ(deleted_, std::vector<std::string>{"cli del"});
    EXPECT_EQ(reportMessage().toStdString(), refusal);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), toneColor(Tone::orange, nullptr));
    // Still recorded there: the reloads after the refusal keep it.
    view_->setSessions(sessions_, selected_);
    view_->recordingElsewhere(sessions_[0].id);
    EXPECT_EQ(reportMessage().toStdString(), refusal);
    // That recording ended: the refusal goes.
    setStatus(sessions_[0], PowerSessionStatus::completed);
    view_->setSessions(sessions_, selected_);
    view_->recordingElsewhere(std::nullopt);
    EXPECT_TRUE(reportMessage().isEmpty());

    struct Case {
        const char* what;
        SessionDeleteOutcome outcome;
        std::optional<Uuid> recordingAfter;
        QString shownAfter;
    };
    const Case cases[] = {
        {"deleted: nothing to tell", {}, std::nullopt, {}},
        {"failed: stays when no recording goes on", {SessionDeleteOutcome::Kind::failed, "disk I/O error"}, std::nullopt,
         "disk I/O error"},
        {"refused, another session recording there", {SessionDeleteOutcome::Kind::refused, "refused"}, Uuid::random(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        click("dismissExportMessage");
        deleteOutcome_ = c.outcome;
        click("deleteSessionButton");
        EXPECT_EQ(reportMessage().toStdString(), c.outcome.message);
        view_->recordingElsewhere(c.recordingAfter);
        EXPECT_EQ(reportMessage(), c.shownAfter);
    }
}

// A message about one session's export is not left under another's title,
// nor brought back when its own session is shown again later.
TEST_F(SessionHistoryViewTest, ExportMessageGoesWhenAnotherSessionIsSelected) {
    sessions_ = {session("Evening"), session("Morning")};
    selected_ = sessions_[0].id;
    view_->appear();
    reader_->completeReport();
    outcome_ = {SessionExportOutcome::Kind::failed, {}, "Session export failed: Permission denied"};
    click("exportSessionButton");
    ASSERT_EQ(reportMessage(), "Session export failed: Permission denied");

    view_->listForTesting()->setCurrentIndex(view_->listForTesting()->model()->index(1, 0));
    ASSERT_EQ(reader_->completeReport().title, "Morning");
    EXPECT_EQ(view_->reportViewForTesting()->report().title, "Morning");
    EXPECT_TRUE(reportMessage().isEmpty());

    view_->listForTesting()->setCurrentIndex(view_->listForTesting()->model()->index(0, 0));
    ASSERT_EQ(reader_->completeReport().title, "Evening");
    EXPECT_TRUE(reportMessage().isEmpty());
}

// The report's start line and its dense-window times stand side by side:
// in every locale they write a time of day the same way (the C locale's
// short format has seconds, which neither shows).
TEST(SessionReportDates, OneTimeOfDayStyleInEveryLocale) {
    const QLocale before;
    for (const auto& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        PowerSessionReport r;
        r.title = "Evening";
        r.source = "app";
        r.startedAt = dateFromSecondsSinceEpoch(1'800'000'000 + 21);  // 21 s past a minute
        PowerSessionDenseWindow window;
        window.startedAt = r.startedAt;
        window.endedAt = addSeconds(r.startedAt, 600);
        window.sampleCount = 300;
        window.confidence = "dense";
        r.summary.samplingConfidence.denseWindows = {window};
        SessionReportView view({});
        view.setReport(r, false);

        QString windowStart;
        for (auto* label : view.findChildren<QLabel*>()) {
            const QString text = label->text();  // "14:05-14:15"
            if (text.contains(':') && text.count('-') == 1 && !text.contains(" - ")) windowStart = text.section('-', 0, 0);
        }
        ASSERT_FALSE(windowStart.isEmpty());
        EXPECT_FALSE(windowStart.contains(":21"));
        const QString started = view.findChild<QLabel*>("reportStarted")->text();
        EXPECT_TRUE(started.endsWith(" " + windowStart + " - App")) << started.toStdString() << " / "
                                                                    << windowStart.toStdString();
    }
    QLocale::setDefault(before);
}

TEST_F(SessionHistoryViewTest, DeleteIsOneClickOnTheShownSession) {
    sessions_ = {session("Keep"), session("Drop")};
    selected_ = sessions_[1].id;
    view_->appear();
    reader_->completeReport();
    click("deleteSessionButton");
    EXPECT_EQ(deleted_, std::vector<std::string>{"Drop"});
    // The dashboard reloads without it: the first session is selected.
    sessions_.pop_back();
    view_->setSessions(sessions_, selected_);
    EXPECT_EQ(selected_, sessions_[0].id);
}

}  // namespace
}  // namespace pylonix::history
