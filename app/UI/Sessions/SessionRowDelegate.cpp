/*
 * Paints each list row from the model's session and summary, using several cached pieces. The
 * constructor makes the fonts, their heights and the three figure labels once. Each selection
 * state has one card pixmap, redrawn only when the size, pixel ratio or colours change, and a
 * per-session map holds shaped texts. paint asks the model for the row's session, summary,
 * selection and figures, fetches the card and the texts, then draws top to bottom: title with
 * status at the right, start time, phase bar, and three value-over-label columns. The painter's
 * state is saved and restored around all of this.
 */
#include "UI/Sessions/SessionRowDelegate.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <vector>

#include "UI/Components/DashboardPainted.h"
#include "UI/Components/DateTexts.h"
#include "UI/Components/PowerSourcePhaseStrip.h"
#include "UI/Sessions/SessionListModel.h"
#include "UI/ViewModels/PhaseStripModel.h"

namespace pylonix::history {

namespace {

// Space left under each card: sizeHint adds it to the row height and paint trims it off, so
// neighbouring cards never touch.
constexpr int rowGap = 8;

// Scales the colour's existing alpha. For example, an opaque colour at 0.55 becomes 55% opaque,
// and one already at 50% becomes 27.5%.
QColor faded(const QColor& color, double alpha) {
    QColor c = color;
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

// Laid out as it is first drawn, with the painter's font and scale (a
// high-density screen draws scaled).
QStaticText laidOut(const QString& text) {
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);  // titles are the user's: never markup
    return laid;
}

}  // namespace

// paint places its lines with the fractional heights, while rowHeight_ sums the integer heights.
// With title 16, small 13 and value 13, the row height is 9+16+2+13+7+bar+7+13+1+13+9, which is 90
// plus the phase bar's height.
SessionRowDelegate::SessionRowDelegate(SessionListModel& model, QWidget* list)
    : QStyledItemDelegate(list),
      model_(model),
      list_(list),
      title_(dashboard::roleFont(dashboard::FontRole::caption, QFont::DemiBold)),
      small_(dashboard::roleFont(dashboard::FontRole::caption2)),
      value_(dashboard::roleFont(dashboard::FontRole::caption2, QFont::DemiBold)),
      titleHeight_(QFontMetricsF(title_).height()),
      smallHeight_(QFontMetricsF(small_).height()),
      valueHeight_(QFontMetricsF(value_).height()) {
    const int titleHeight = QFontMetrics(title_).height();
    const int smallHeight = QFontMetrics(small_).height();
    const int valueHeight = QFontMetrics(value_).height();
    rowHeight_ = padding + titleHeight + 2 + smallHeight + 7 + static_cast<int>(PhaseStrip::barHeight) + 7 +
                 valueHeight + 1 + smallHeight + padding;
    const QFontMetricsF smallMetrics(small_);
    // The three labels, in the order the figures are drawn, are shaped and measured once; each
    // label's width is a lower bound for its column.
    for (std::size_t i = 0; i < figureLabels_.size(); ++i) {
        const QString label = QString::fromLatin1(std::array{"Duration", "Battery", "Power"}[i]);
        figureLabels_[i] = {laidOut(label), smallMetrics.horizontalAdvance(label)};
    }
}

// Every row has the same height, the card plus the gap; the width is whatever the list offers.
QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight_ + rowGap};
}

void SessionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // A row whose summary has not come draws an empty bar; the phases of one
    // that has are drawn where the model keeps them, never copied.
    static const std::vector<PowerSessionPhaseDigest> noPhases;
    const int row = index.row();
    const auto& session = model_.session(row);
    const auto* summary = model_.summary(row);
    const bool selected = model_.isSelected(row);
    // The card area is inset 2 on each side and stops rowGap short of the bottom. card then moves
    // in by half a pixel, and inner by padding more, to give the text area.
    const QRect cardArea = option.rect.adjusted(2, 0, -2, -rowGap);
    const QRectF card = QRectF(cardArea).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor text = list_->palette().color(QPalette::WindowText);

    // save and restore keep the fonts and pens set here from leaking into the list's other
    // drawing.
    painter->save();
    painter->drawPixmap(cardArea.topLeft(), cardPixmap(cardArea.size(), selected));

    const QRectF inner = card.adjusted(padding, padding, -padding, -padding);
    const auto status = sessionRowStatus(session);
    const RowTexts& texts = rowTexts(session, status.text, model_.rowFigures(session.id), inner.width());
    double y = inner.top();
    painter->setFont(title_);
    painter->setPen(text);
    painter->drawStaticText(QPointF(inner.left(), y), texts.titleText);
    // The status is right-aligned by its measured width; with a title height of 16 and a small
    // height of 13, it sits 1.5 below the title's top.
    painter->setFont(small_);
    painter->setPen(dashboard::toneColor(status.tone, list_));
    // Centred on the title's line.
    painter->drawStaticText(QPointF(inner.right() - texts.statusWidth, y + (titleHeight_ - smallHeight_) / 2),
                            texts.statusText);
    y += titleHeight_ + 2;
    painter->setPen(dashboard::toneColor(Tone::secondary, list_));
    painter->drawStaticText(QPointF(inner.left(), y), texts.startedText);
    y += smallHeight_ + 7;
    paintPhaseBar(*painter, QRectF(inner.left(), y, inner.width(), PhaseStrip::barHeight),
                  summary ? summary->phases : noPhases, list_);
    y += PhaseStrip::barHeight + 7;

    // Columns run left to right, each texts.columns[i] wide plus a gap of 10, so a 52-wide column
    // starts the next one 62 further on. Each value sits 1 above its label.
    double x = inner.left();
    for (std::size_t i = 0; i < figureLabels_.size(); ++i) {
        painter->setFont(value_);
        painter->setPen(text);
        painter->drawStaticText(QPointF(x, y), texts.values[i]);
        painter->setFont(small_);
        painter->setPen(dashboard::toneColor(Tone::tertiary, list_));
        painter->drawStaticText(QPointF(x, y + valueHeight_ + 1), figureLabels_[i].text);
        x += texts.columns[i] + 10;
    }
    painter->restore();
}

const SessionRowDelegate::RowTexts& SessionRowDelegate::rowTexts(const PowerSession& session, const std::string& status,
                                                                 const SessionRowFigures& figures, double width) const {
    // Rows scrolled past are dropped now and then rather than kept for
    // every session of a long list.
    if (texts_.size() > 256) texts_.clear();
    // The whole cache is dropped once it holds more than 256 sessions, so the reference returned
    // is valid only until the next call. A new entry starts with width -1 and no figures, so both
    // parts below are laid out.
    RowTexts& t = texts_[session.id];
    // The figures come after the row is first drawn: its title line is
    // kept through that.
    if (t.width != width || t.title != session.title || t.status != status || t.startedAt != session.startedAt) {
        // The title part and the figures part are checked separately. New figures do not re-elide
        // the title, and a change of width or title does not reshape the figures.
        ++rowLayouts_;
        const QFontMetricsF titleMetrics(title_), smallMetrics(small_);
        t.title = session.title;
        t.status = status;
        t.startedAt = session.startedAt;
        t.width = width;
        const QString statusText = QString::fromStdString(status);
        t.statusWidth = smallMetrics.horizontalAdvance(statusText);
        t.statusText = laidOut(statusText);
        // The title gets what the status and an 8 gap leave, never less than zero; a width of 300
        // and a status 60 wide leave 232.
        const double titleWidth = std::max(0.0, width - t.statusWidth - 8);
        t.titleText = laidOut(titleMetrics.elidedText(QString::fromStdString(session.title), Qt::ElideRight, titleWidth));
        const QString started = dashboard::dateText(session.startedAt) + " " + dashboard::timeOfDayText(session.startedAt);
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
            // Each column is at least 52 wide, and at least as wide as both its value and its
            // label.
            t.columns[i] = std::max({52.0, valueMetrics.horizontalAdvance(v), figureLabels_[i].width});
        }
    }
    return t;
}

const QPixmap& SessionRowDelegate::cardPixmap(QSize size, bool selected) const {
    const QColor text = list_->palette().color(QPalette::WindowText);
    const QColor accent = dashboard::toneColor(Tone::accent, list_);
    const qreal ratio = list_->devicePixelRatioF();
    CardLook look{size, ratio, text.rgba(), accent.rgba()};
    // A change of size, pixel ratio, text colour or accent colour redraws both pixmaps, plain and
    // selected.
    if (!(look == cardLook_)) {
        cardLook_ = look;
        for (bool s : {false, true}) {
            // The pixmap is backed at device pixels with its ratio set, so it draws at logical
            // size and stays sharp on high-density screens.
            QPixmap pixmap(size * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(s ? faded(accent, 0.55) : faded(text, 0.1), 1));
            painter.setBrush(s ? faded(accent, 0.16) : faded(text, 0.07));
            painter.drawRoundedRect(QRectF(QPointF(), size).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            // Index 0 holds the plain card and index 1 the selected one, matching the bool that is
            // passed in.
            cards_[s] = std::move(pixmap);
        }
    }
    return cards_[selected];
}

}  // namespace pylonix::history
