/*
 * Runs the History tab. The dashboard pushes its sessions and selection through setSessions; the
 * view filters them by the search into listed_ (indices into sessions_), hands both to
 * SessionListModel and keeps the selection valid with repairedSelection. updateContent syncs what
 * is visible: empty states, the list's current row and, once the tab has appeared, the report
 * request. requestReport asks the SessionReader asynchronously and tags each request with a
 * generation so only the latest result is shown, and a recording session's report schedules its
 * own re-read on the DelayTimer. arrange picks a side-by-side or stacked layout from the width
 * alone.
 */
#include "UI/Sessions/SessionHistoryView.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Sessions/Analysis/PowerSessionReport.h"
#include "UI/Components/DateTexts.h"
#include "UI/Components/EmptyStateView.h"
#include "UI/Components/PowerSourcePhaseStrip.h"
#include "UI/ViewModels/PhaseStripModel.h"
#include "UI/Sessions/SessionListModel.h"
#include "UI/Sessions/SessionReportView.h"
#include "UI/Sessions/SessionRowDelegate.h"
#include "UI/ViewModels/SessionHistoryModel.h"

namespace pylonix::history {

using namespace dashboard;
namespace {

// Side by side needs listWidth + spacing + reportMinimumWidth = 612 pixels of content width, after
// the 24 that arrange subtracts.
constexpr int listWidth = 240;
constexpr int spacing = 12;
constexpr int reportMinimumWidth = 360;

}  // namespace


int SessionHistoryView::rowLayoutsForTesting() const {
    return delegate_->rowLayoutsForTesting();
}

bool SessionHistoryView::titleContains(std::string_view title, std::string_view search) {
    // Both sides are decoded as UTF-8 before comparing; an empty search is contained in every
    // title.
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()))
        .contains(QString::fromUtf8(search.data(), static_cast<qsizetype>(search.size())), Qt::CaseInsensitive);
}

SessionHistoryView::SessionHistoryView(std::unique_ptr<SessionReader> reader, std::unique_ptr<DelayTimer> timer,
                                       Actions actions, QWidget* parent)
    : SectionBox("Session History", {}, parent),
      reader_(std::move(reader)),
      timer_(std::move(timer)),
      actions_(std::move(actions)) {
    setObjectName("sessionHistory");
    auto* content = this->content();
    content->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    searchField_ = new QLineEdit;
    searchField_->setObjectName("sessionSearch");
    searchField_->setPlaceholderText("Search sessions");
    searchField_->setClearButtonEnabled(true);
    count_ = makeLabel(FontRole::caption, Tone::secondary);
    count_->setObjectName("sessionCount");
    count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh_ = new QPushButton("Refresh");
    refresh_->setObjectName("refreshSessionsButton");
    refresh_->setFont(roleFont(FontRole::caption));
    header->addWidget(searchField_, 1);
    header->addWidget(count_);
    header->addWidget(refresh_);
    content->addLayout(header);

    noSessions_ = new EmptyStateView("clock.badge.questionmark", "No Sessions", 220);
    noSessions_->setObjectName("noSessions");
    content->addWidget(noSessions_);

    body_ = new QWidget;
    arrangement_ = new QBoxLayout(QBoxLayout::TopToBottom, body_);
    arrangement_->setContentsMargins(0, 0, 0, 0);
    arrangement_->setSpacing(spacing);
    list_ = new QListView;
    list_->setObjectName("sessionList");
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    model_ = new SessionListModel(*reader_, this);
    list_->setModel(model_);
    delegate_ = new SessionRowDelegate(*model_, list_);
    list_->setItemDelegate(delegate_);
    // Each wheel or arrow step scrolls a third of a row.
    list_->verticalScrollBar()->setSingleStep(delegate_->rowHeight() / 3);
    arrangement_->addWidget(list_, 0, Qt::AlignTop);

    auto* detail = new QWidget;
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    noSelection_ = new EmptyStateView("chart.line.uptrend.xyaxis", "Select a Session", 280);
    noSelection_->setDescription("Choose a recorded benchmark to inspect.");
    loading_ = new EmptyStateView("chart.line.uptrend.xyaxis", "Reading Session", 280);
    loading_->setObjectName("reportLoading");
    report_ = new SessionReportView(SessionReportView::Actions{
        [this](std::function<void(SessionExportOutcome)> done) {
            const auto* session = shownSession();
            if (session && actions_.exportSession)
                actions_.exportSession(*session, std::move(done));
            else
                done({});
        },
        [this](std::function<void(SessionDeleteOutcome)> done) {
            // One click deletes, as in the list; the dashboard reloads after it.
            if (const auto* session = shownSession(); session && actions_.deleteSession) {
                // The action gets a copy because setSessions replaces sessions_, which would leave
                // a reference into it dangling if a reload came during the deletion.
                const PowerSession doomed = *session;
                actions_.deleteSession(doomed, std::move(done));
            } else {
                done({});
            }
        }});
    // All three start hidden; updateContent and the report callback decide which are shown.
    for (auto* w : std::initializer_list<QWidget*>{noSelection_, loading_, report_}) {
        w->hide();
        detailColumn->addWidget(w);
    }
    detailColumn->addStretch();
    arrangement_->addWidget(detail, 1);
    content->addWidget(body_);

    connect(searchField_, &QLineEdit::textChanged, this, [this] { searchChanged(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { reloadAll(); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // updateContent moves the current index with these signals blocked, so this handler only
        // runs for the user's own picks.
        if (current.isValid()) select(model_->session(current.row()).id);
    });
    updateContent();
}

SessionHistoryView::~SessionHistoryView() {
    // A pending live re-read captures this, so it is cancelled before the view goes away.
    timer_->cancel();
}

void SessionHistoryView::setSessions(std::vector<PowerSession> sessions, const std::optional<Uuid>& selected) {
    // True when the ordered id lists differ in length or at any position; only then is the model
    // reset and the default selection reconsidered, otherwise rows are only marked changed.
    const bool idsChanged = !std::equal(sessions.begin(), sessions.end(), sessions_.begin(), sessions_.end(),
                                        [](const auto& a, const auto& b) { return a.id == b.id; });
    // A reload follows a change to the store. Its sessions still recording
    // may have new samples, and a session whose record changed has ended or
    // been marked: their rows are read again, the others keep theirs.
    std::unordered_map<Uuid, const PowerSession*> before;
    for (const auto& s : sessions_) before.emplace(s.id, &s);
    std::unordered_set<Uuid> changed;
    for (const auto& s : sessions) {
        const auto old = before.find(s.id);
        // Active sessions are always re-read, others only when they were listed before and their
        // record now compares unequal; new sessions have no summary entry yet, so they need no
        // marking.
        if (s.status() == PowerSessionStatus::active || (old != before.end() && *old->second != s))
            changed.insert(s.id);
    }
    // Marked before set, so the redraw that set triggers asks the reader again for the changed
    // rows.
    model_->invalidate(changed);
    sessions_ = std::move(sessions);
    selected_ = selected;
    listed_ = filterSessions(sessions_, search_, titleContains);
    model_->set(&sessions_, listed_, idsChanged);
    if (idsChanged) selectDefaultIfNeeded();
    updateContent();
}

void SessionHistoryView::setUseFahrenheit(bool on) {
    if (on == useFahrenheit_) return;
    useFahrenheit_ = on;
    // The report already held is set again in the new unit, without a read.
    if (reportShown_) report_->setReport(report_->report(), useFahrenheit_);
}

void SessionHistoryView::recordingElsewhere(const std::optional<Uuid>& recording) {
    report_->recordingElsewhere(recording);
}

void SessionHistoryView::appear() {
    appeared_ = true;
    reloadAll();
}

void SessionHistoryView::disappear() {
    appeared_ = false;
    timer_->cancel();
}

void SessionHistoryView::activeSessionsChanged() {
    std::unordered_set<Uuid> active;
    for (const auto& s : sessions_)
        if (s.status() == PowerSessionStatus::active) active.insert(s.id);
    // Only row summaries are marked; the shown report of a recording session keeps to its own
    // timer.
    if (!active.empty()) model_->invalidate(active);
}

void SessionHistoryView::reloadAll() {
    model_->invalidateAll();
    reportFor_.reset();  // read the shown report again, keeping it on screen meanwhile
    // The refreshed list comes back through setSessions; meanwhile the current list repairs the
    // selection and, since reportFor_ was cleared, updateContent requests the report again.
    if (actions_.refresh) actions_.refresh();
    selectDefaultIfNeeded();
    updateContent();
}

void SessionHistoryView::searchChanged() {
    search_ = searchField_->text().toStdString();
    listed_ = filterSessions(sessions_, search_, titleContains);
    // A new filter changes which rows exist, so the model is always reset here.
    model_->set(&sessions_, listed_, true);
    selectDefaultIfNeeded();
    updateContent();
}

void SessionHistoryView::select(const std::optional<Uuid>& id) {
    if (id == selected_) return;
    selected_ = id;
    if (actions_.select) actions_.select(id);
    updateContent();
}

void SessionHistoryView::selectDefaultIfNeeded() {
    // repairedSelection picks the selection to keep for the listed rows; the dashboard is told
    // only when it differs.
    const auto repaired = repairedSelection(sessions_, listed_, selected_);
    if (repaired != selected_) {
        selected_ = repaired;
        if (actions_.select) actions_.select(repaired);
    }
}

const PowerSession* SessionHistoryView::shownSession() const {
    const auto shown = history::shownSession(sessions_, listed_, selected_);
    // The position in listed_ maps to an index into sessions_; the pointer stays valid only until
    // sessions_ is replaced.
    return shown ? &sessions_[listed_[*shown]] : nullptr;
}

void SessionHistoryView::updateContent() {
    setLabelText(count_, sessionCountText(listed_.size(), !search_.empty()));
    const bool empty = listed_.empty();
    noSessions_->setVisible(empty);
    noSessions_->setDescription(search_.empty() ? "Recorded sessions will appear here."
                                                : "No sessions match that search.");
    body_->setVisible(!empty);

    model_->setSelected(selected_);
    const auto shown = history::shownSession(sessions_, listed_, selected_);
    // Moved with the selection model's signals blocked, so this sync never comes back through
    // select.
    if (shown && list_->currentIndex().row() != static_cast<int>(*shown)) {
        const QSignalBlocker block(list_->selectionModel());
        list_->setCurrentIndex(model_->index(static_cast<int>(*shown)));
        list_->scrollTo(list_->currentIndex());
    }
    // After setSelected the viewport is repainted, so rows reflect the selection even when the
    // current index did not move.
    list_->viewport()->update();

    const auto* session = shownSession();
    noSelection_->setVisible(!session);
    if (!session) {
        loading_->hide();
        report_->hide();
        reportShown_ = false;
        reportFor_.reset();
        timer_->cancel();
        return;
    }
    // Reports are read only while the tab is shown: the dashboard reloads its
    // list on the Live tab too, which must not start a read.
    if (appeared_ && reportFor_ != session->id) {
        // A different session: its report replaces the old one once read.
        if (!reportShown_ || report_->report().sessionID != session->id) {
            // The loading view, titled with the session, replaces the report only when the report
            // on screen belongs to another session; a re-read of the same session leaves it
            // visible.
            report_->hide();
            reportShown_ = false;
            loading_->setDescription(session->title);
            loading_->show();
        }
        // The rows in view are asked for first, so that their figures come
        // before the report: the tab opens on its list.
        arrange();
        // Rows are uniform, so row 0's height finds the rows in view. Example: scroll value 300
        // with 60-pixel rows and a 420-pixel viewport prefetches rows 5 to 12.
        const int rowHeight = list_->sizeHintForRow(0);
        if (rowHeight > 0) {
            const int top = list_->verticalScrollBar()->value() / rowHeight;
            model_->prefetch(top, top + list_->viewport()->height() / rowHeight);
        }
        requestReport();
    }
    // The arrange before the prefetch makes the measured viewport height current; this one covers
    // every path.
    arrange();
}

void SessionHistoryView::requestReport() {
    const auto* session = shownSession();
    if (!session) return;
    timer_->cancel();
    reportFor_ = session->id;
    // Each request bumps the generation and a result from an older one is dropped, so a slow read
    // for an earlier session never replaces a newer report.
    const unsigned generation = ++reportGeneration_;
    reader_->report(*session, [this, generation](PowerSessionReport report) {
        if (generation != reportGeneration_) return;
        // Whether to keep re-reading follows the report's own status, not the list's copy of the
        // session.
        const bool recording = report.status == rawValue(PowerSessionStatus::active);
        // The rows' figures that came before it are drawn first: the tab
        // opens on its list, and setting a report takes a few milliseconds.
        if (model_->figuresUndrawn()) list_->viewport()->repaint();
        loading_->hide();
        report_->setReport(report, useFahrenheit_);
        report_->show();
        reportShown_ = true;
        // While the session records, read it again now and then, counted
        // from this result so slow reads never pile up.
        if (recording && appeared_)
            timer_->start(liveRefreshSeconds, [this] { requestReport(); });
    });
}

void SessionHistoryView::resizeEvent(QResizeEvent* event) {
    SectionBox::resizeEvent(event);
    arrange();
}

void SessionHistoryView::arrange() {
    // The choice depends on the width alone, so it cannot oscillate.
    const int available = contentsRect().width() - 24;
    // Example: a 700-wide contents rect leaves 676, at least 612, so list and report sit side by
    // side; at 630 it leaves 606 and they stack.
    const bool wide = available >= listWidth + spacing + reportMinimumWidth;
    const int rows = model_->rowCount({});
    // An empty model gives zero height, and both branches below then hold the list at 180.
    const int rowHeight = rows ? list_->sizeHintForRow(0) : 0;
    if (wide) {
        arrangement_->setDirection(QBoxLayout::LeftToRight);
        list_->setFixedWidth(listWidth);
        list_->setMinimumHeight(180);
        list_->setMaximumHeight(QWIDGETSIZE_MAX);
        // As tall as the report beside it, and no taller than its rows.
        const int content = rows * rowHeight + 4;
        // Example: 20 rows of 44 give 884; with a report hint of 500 the list is min(884, 500) =
        // 500 tall, never under 180.
        list_->setFixedHeight(std::max(180, std::min(content, std::max(report_->sizeHint().height(), 260))));
    } else {
        arrangement_->setDirection(QBoxLayout::TopToBottom);
        // Undoes the wide layout's fixed width so the list spans the column.
        list_->setMinimumWidth(0);
        list_->setMaximumWidth(QWIDGETSIZE_MAX);
        // Stacked, the list grows with its rows up to 260 and scrolls beyond: 3 rows of 44 give
        // 136, raised to 180.
        list_->setFixedHeight(std::clamp(rows * rowHeight + 4, 180, 260));
    }
}

}  // namespace pylonix::history
