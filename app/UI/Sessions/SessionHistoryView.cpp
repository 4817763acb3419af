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
#include "UI/Sessions/SessionReportView.h"
#include "UI/ViewModels/SessionHistoryModel.h"

namespace pylonix::history {

using namespace dashboard;
namespace {

constexpr int listWidth = 240;
constexpr int spacing = 12;
constexpr int reportMinimumWidth = 360;
constexpr int rowGap = 8;

QColor faded(const QColor& color, double alpha) {
    QColor c = color;
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

}  // namespace

// The listed sessions and the summaries read so far. A row asks for its
// summary the first time it is drawn, and again once its session changed;
// until it arrives the row shows its previous figures, or placeholders.
class SessionListModel final : public QAbstractListModel {
public:
    SessionListModel(SessionReader& reader, QObject* parent) : QAbstractListModel(parent), reader_(reader) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(listed_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const auto& s = session(index.row());
        if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return QString::fromStdString(s.title);
        // The painted row in words: its status and figures as drawn.
        if (role == Qt::AccessibleDescriptionRole) {
            const auto figures = rowFigures(s.id);
            return QString::fromStdString(sessionRowStatus(s).text + ", Duration " + figures.duration +
                                          ", Battery " + figures.battery + ", Power " + figures.power);
        }
        return {};
    }

    void set(const std::vector<PowerSession>* sessions, std::vector<std::size_t> listed, bool reset) {
        if (reset) beginResetModel();
        sessions_ = sessions;
        listed_ = std::move(listed);
        if (reset) {
            endResetModel();
        } else if (!listed_.empty()) {
            emit dataChanged(index(0), index(rowCount({}) - 1));
        }
    }
    const PowerSession& session(int row) const { return (*sessions_)[listed_[static_cast<std::size_t>(row)]]; }
    void setSelected(const std::optional<Uuid>& id) { selected_ = id; }
    bool isSelected(int row) const { return selected_ == session(row).id; }

    // Marks the summaries of these sessions stale: each is read again when
    // its row is next drawn. One under way when its session changed is read
    // again once it is back.
    void invalidate(const std::unordered_set<Uuid>& ids) {
        for (const auto& id : ids)
            if (const auto found = summaries_.find(id); found != summaries_.end()) invalidate(found->second);
        if (!listed_.empty()) emit dataChanged(index(0), index(rowCount({}) - 1));
    }
    void invalidateAll() {
        for (auto& [id, entry] : summaries_) invalidate(entry);
        if (!listed_.empty()) emit dataChanged(index(0), index(rowCount({}) - 1));
    }

    // What a row draws of its session's summary: kept instead of the summary,
    // so that scrolling through ten thousand sessions keeps little of each.
    struct RowSummary {
        SessionRowFigures figures;
        std::vector<PowerSessionPhaseDigest> phases;
    };

    // The summary read so far, asking for a fresh one when it is missing or
    // stale. Asked by the row as it is drawn.
    const RowSummary* summary(int row) {
        figuresUndrawn_ = false;
        const Entry& entry = ask(row);
        return entry.summary ? &*entry.summary : nullptr;
    }
    // Asks for the summaries of rows about to be drawn, as drawing them would.
    void prefetch(int first, int last) {
        for (int row = std::max(first, 0); row <= last && row < rowCount({}); ++row) ask(row);
    }

    // Figures not read yet show an ellipsis rather than "--", which would
    // claim the figure is absent.
    SessionRowFigures rowFigures(const Uuid& id) const {
        const auto found = summaries_.find(id);
        if (found == summaries_.end() || !found->second.summary) return {"\u2026", "\u2026", "\u2026"};
        return found->second.summary->figures;
    }

    // Whether figures have come since the rows were last drawn.
    bool figuresUndrawn() const { return figuresUndrawn_; }

private:
    struct Entry {
        std::optional<RowSummary> summary;
        bool current = false;   // read since its session last changed
        bool pending = false;   // a read is under way
        bool outdated = false;  // its session changed while that read was under way
    };

    Entry& ask(int row) {
        const auto& s = session(row);
        auto& entry = summaries_[s.id];
        if (!entry.current && !entry.pending) {
            entry.pending = true;
            reader_.summary(s, [this, id = s.id](PowerSessionSummary summary) { arrived(id, std::move(summary)); });
        }
        return entry;
    }

    static void invalidate(Entry& entry) {
        entry.current = false;
        entry.outdated = entry.pending;
    }

    void arrived(const Uuid& id, PowerSessionSummary summary) {
        auto& entry = summaries_[id];
        entry.summary = RowSummary{sessionRowFigures(summary), PowerSessionReportBuilder::phaseDigests(summary)};
        entry.current = !entry.outdated;
        entry.pending = entry.outdated = false;
        figuresUndrawn_ = true;
        for (std::size_t row = 0; row < listed_.size(); ++row)
            if ((*sessions_)[listed_[row]].id == id) emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    }

    SessionReader& reader_;
    const std::vector<PowerSession>* sessions_ = nullptr;
    std::vector<std::size_t> listed_;
    std::optional<Uuid> selected_;
    std::unordered_map<Uuid, Entry> summaries_;
    bool figuresUndrawn_ = false;
};

// Draws each visible row straight onto the list: a title line with the
// status, the start, the phase bar and three figures, on a rounded card
// tinted when selected. No widget per row, so scrolling 1000 sessions only
// ever draws the handful in view.
class SessionRowDelegate final : public QStyledItemDelegate {
public:
    SessionRowDelegate(SessionListModel& model, QWidget* list)
        : QStyledItemDelegate(list),
          model_(model),
          list_(list),
          title_(roleFont(FontRole::caption, QFont::DemiBold)),
          small_(roleFont(FontRole::caption2)),
          value_(roleFont(FontRole::caption2, QFont::DemiBold)),
          titleHeight_(QFontMetricsF(title_).height()),
          smallHeight_(QFontMetricsF(small_).height()),
          valueHeight_(QFontMetricsF(value_).height()) {
        const int titleHeight = QFontMetrics(title_).height();
        const int smallHeight = QFontMetrics(small_).height();
        const int valueHeight = QFontMetrics(value_).height();
        rowHeight_ = padding + titleHeight + 2 + smallHeight + 7 + static_cast<int>(PhaseStrip::barHeight) + 7 +
                     valueHeight + 1 + smallHeight + padding;
        const QFontMetricsF smallMetrics(small_);
        for (std::size_t i = 0; i < figureLabels_.size(); ++i) {
            const QString label = QString::fromLatin1(std::array{"Duration", "Battery", "Power"}[i]);
            figureLabels_[i] = {laidOut(label), smallMetrics.horizontalAdvance(label)};
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), rowHeight_ + rowGap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const auto& session = model_.session(row);
        const auto* summary = model_.summary(row);
        const bool selected = model_.isSelected(row);
        const QRect cardArea = option.rect.adjusted(2, 0, -2, -rowGap);
        const QRectF card = QRectF(cardArea).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor text = list_->palette().color(QPalette::WindowText);

        painter->save();
        painter->drawPixmap(cardArea.topLeft(), cardPixmap(cardArea.size(), selected));

        const QRectF inner = card.adjusted(padding, padding, -padding, -padding);
        const auto status = sessionRowStatus(session);
        const RowTexts& texts = rowTexts(session, status.text, model_.rowFigures(session.id), inner.width());
        double y = inner.top();
        painter->setFont(title_);
        painter->setPen(text);
        painter->drawStaticText(QPointF(inner.left(), y), texts.titleText);
        painter->setFont(small_);
        painter->setPen(toneColor(status.tone, list_));
        // Centred on the title's line.
        painter->drawStaticText(QPointF(inner.right() - texts.statusWidth, y + (titleHeight_ - smallHeight_) / 2),
                                texts.statusText);
        y += titleHeight_ + 2;
        painter->setPen(toneColor(Tone::secondary, list_));
        painter->drawStaticText(QPointF(inner.left(), y), texts.startedText);
        y += smallHeight_ + 7;
        paintPhaseBar(*painter,
                      QRectF(inner.left(), y, inner.width(), PhaseStrip::barHeight),
                      summary ? summary->phases : std::vector<PowerSessionPhaseDigest>{},
                      list_);
        y += PhaseStrip::barHeight + 7;

        double x = inner.left();
        for (std::size_t i = 0; i < figureLabels_.size(); ++i) {
            painter->setFont(value_);
            painter->setPen(text);
            painter->drawStaticText(QPointF(x, y), texts.values[i]);
            painter->setFont(small_);
            painter->setPen(toneColor(Tone::tertiary, list_));
            painter->drawStaticText(QPointF(x, y + valueHeight_ + 1), figureLabels_[i].text);
            x += texts.columns[i] + 10;
        }
        painter->restore();
    }

    int rowHeight() const { return rowHeight_; }
    int rowLayouts() const { return rowLayouts_; }

private:
    static constexpr int padding = 9;

    // A row's texts shaped, elided and measured once, with what they were
    // made of: that is most of what drawing a row costs, and it changes only
    // with the row's session, its figures or the list's width.
    struct RowTexts {
        std::string title;
        std::string status;
        Date startedAt{};
        double width = -1;
        std::optional<SessionRowFigures> figures;
        QStaticText titleText{}, statusText{}, startedText{};
        std::array<QStaticText, 3> values{};
        std::array<double, 3> columns{};  // each figure's column: its value or label, at least 52
        double statusWidth = 0;
    };

    // Laid out as it is first drawn, with the painter's font and scale (a
    // high-density screen draws scaled).
    static QStaticText laidOut(const QString& text) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);  // titles are the user's: never markup
        return laid;
    }

    const RowTexts& rowTexts(const PowerSession& session, const std::string& status, const SessionRowFigures& figures,
                             double width) const {
        // Rows scrolled past are dropped now and then rather than kept for
        // every session of a long list.
        if (texts_.size() > 256) texts_.clear();
        RowTexts& t = texts_[session.id];
        // The figures come after the row is first drawn: its title line is
        // kept through that.
        if (t.width != width || t.title != session.title || t.status != status || t.startedAt != session.startedAt) {
            ++rowLayouts_;
            const QFontMetricsF titleMetrics(title_), smallMetrics(small_);
            t.title = session.title;
            t.status = status;
            t.startedAt = session.startedAt;
            t.width = width;
            const QString statusText = QString::fromStdString(status);
            t.statusWidth = smallMetrics.horizontalAdvance(statusText);
            t.statusText = laidOut(statusText);
            const double titleWidth = std::max(0.0, width - t.statusWidth - 8);
            t.titleText = laidOut(titleMetrics.elidedText(QString::fromStdString(session.title), Qt::ElideRight, titleWidth));
            const QString started = dateText(session.startedAt) + " " + timeOfDayText(session.startedAt);
            t.startedText = laidOut(smallMetrics.elidedText(started, Qt::ElideRight, width));
        }
        if (!t.figures || *t.figures != figures) {
            ++rowLayouts_;
            const QFontMetricsF valueMetrics(value_);
            t.figures = figures;
            const std::array values{&figures.duration, &figures.battery, &figures.power};
            for (std::size_t i = 0; i < values.size(); ++i) {
                const QString v = QString::fromStdString(*values[i]);
                t.values[i] = laidOut(v);
                t.columns[i] = std::max({52.0, valueMetrics.horizontalAdvance(v), figureLabels_[i].width});
            }
        }
        return t;
    }

    // The rounded card behind a row, drawn once per look: filling an
    // antialiased rounded rectangle costs far more than copying it, and
    // every row of a list has the same size.
    const QPixmap& cardPixmap(QSize size, bool selected) const {
        const QColor text = list_->palette().color(QPalette::WindowText);
        const QColor accent = toneColor(Tone::accent, list_);
        const qreal ratio = list_->devicePixelRatioF();
        CardLook look{size, ratio, text.rgba(), accent.rgba()};
        if (!(look == cardLook_)) {
            cardLook_ = look;
            for (bool s : {false, true}) {
                QPixmap pixmap(size * ratio);
                pixmap.setDevicePixelRatio(ratio);
                pixmap.fill(Qt::transparent);
                QPainter painter(&pixmap);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(s ? faded(accent, 0.55) : faded(text, 0.1), 1));
                painter.setBrush(s ? faded(accent, 0.16) : faded(text, 0.07));
                painter.drawRoundedRect(QRectF(QPointF(), size).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
                cards_[s] = std::move(pixmap);
            }
        }
        return cards_[selected];
    }

    struct CardLook {
        QSize size;
        qreal ratio = 0;
        QRgb text = 0;
        QRgb accent = 0;
        bool operator==(const CardLook&) const = default;
    };
    mutable CardLook cardLook_;
    mutable std::array<QPixmap, 2> cards_;

    SessionListModel& model_;
    QWidget* list_;
    QFont title_;
    QFont small_;
    QFont value_;
    double titleHeight_;
    double smallHeight_;
    double valueHeight_;
    int rowHeight_ = 0;
    struct FigureLabel {
        QStaticText text;
        double width = 0;
    };
    std::array<FigureLabel, 3> figureLabels_;
    mutable std::unordered_map<Uuid, RowTexts> texts_;
    mutable int rowLayouts_ = 0;
};

int SessionHistoryView::rowLayouts() const {
    return delegate_->rowLayouts();
}

bool SessionHistoryView::titleContains(std::string_view title, std::string_view search) {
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
        [this](std::function<void()> done) {
            // One click deletes, as in the list; the dashboard reloads after it.
            if (const auto* session = shownSession(); session && actions_.deleteSession) {
                const PowerSession doomed = *session;
                actions_.deleteSession(doomed, std::move(done));
            } else {
                done();
            }
        }});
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
        if (current.isValid()) select(model_->session(current.row()).id);
    });
    updateContent();
}

SessionHistoryView::~SessionHistoryView() {
    timer_->cancel();
}

void SessionHistoryView::setSessions(std::vector<PowerSession> sessions, const std::optional<Uuid>& selected) {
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
        if (s.status() == PowerSessionStatus::active || (old != before.end() && *old->second != s))
            changed.insert(s.id);
    }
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
    if (reportShown_) report_->setReport(report_->report(), useFahrenheit_);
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
    if (!active.empty()) model_->invalidate(active);
}

void SessionHistoryView::reloadAll() {
    model_->invalidateAll();
    reportFor_.reset();  // read the shown report again, keeping it on screen meanwhile
    if (actions_.refresh) actions_.refresh();
    selectDefaultIfNeeded();
    updateContent();
}

void SessionHistoryView::searchChanged() {
    search_ = searchField_->text().toStdString();
    listed_ = filterSessions(sessions_, search_, titleContains);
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
    const auto repaired = repairedSelection(sessions_, listed_, selected_);
    if (repaired != selected_) {
        selected_ = repaired;
        if (actions_.select) actions_.select(repaired);
    }
}

const PowerSession* SessionHistoryView::shownSession() const {
    const auto shown = history::shownSession(sessions_, listed_, selected_);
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
    if (shown && list_->currentIndex().row() != static_cast<int>(*shown)) {
        const QSignalBlocker block(list_->selectionModel());
        list_->setCurrentIndex(model_->index(static_cast<int>(*shown)));
        list_->scrollTo(list_->currentIndex());
    }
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
            report_->hide();
            reportShown_ = false;
            loading_->setDescription(session->title);
            loading_->show();
        }
        // The rows in view are asked for first, so that their figures come
        // before the report: the tab opens on its list.
        arrange();
        const int rowHeight = list_->sizeHintForRow(0);
        if (rowHeight > 0) {
            const int top = list_->verticalScrollBar()->value() / rowHeight;
            model_->prefetch(top, top + list_->viewport()->height() / rowHeight);
        }
        requestReport();
    }
    arrange();
}

void SessionHistoryView::requestReport() {
    const auto* session = shownSession();
    if (!session) return;
    timer_->cancel();
    reportFor_ = session->id;
    const unsigned generation = ++reportGeneration_;
    reader_->report(*session, [this, generation](PowerSessionReport report) {
        if (generation != reportGeneration_) return;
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
    const bool wide = available >= listWidth + spacing + reportMinimumWidth;
    const int rows = model_->rowCount({});
    const int rowHeight = rows ? list_->sizeHintForRow(0) : 0;
    if (wide) {
        arrangement_->setDirection(QBoxLayout::LeftToRight);
        list_->setFixedWidth(listWidth);
        list_->setMinimumHeight(180);
        list_->setMaximumHeight(QWIDGETSIZE_MAX);
        // As tall as the report beside it, and no taller than its rows.
        const int content = rows * rowHeight + 4;
        list_->setFixedHeight(std::max(180, std::min(content, std::max(report_->sizeHint().height(), 260))));
    } else {
        arrangement_->setDirection(QBoxLayout::TopToBottom);
        list_->setMinimumWidth(0);
        list_->setMaximumWidth(QWIDGETSIZE_MAX);
        list_->setFixedHeight(std::clamp(rows * rowHeight + 4, 180, 260));
    }
}

}  // namespace pylonix::history
