/*
 * Paints one or several numeric series as smoothed curves with a fading filled area under each, or
 * a wrapped caption in their place. The setters store new data and schedule a repaint only when it
 * differs. paintEvent asks Sparkline::content which case applies. It then either draws the caption
 * or works out a shared value range and inset frame and hands each series to drawSeries.
 * drawSeries turns values into placed points, a Catmull-Rom curve and an area outline through the
 * Sparkline helpers, then fills and strokes them. shownText rebuilds the same caption text that
 * paintEvent draws.
 */
#include "UI/Components/SparklineView.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>

#include "UI/Components/Theme.h"
#include "UI/ViewModels/SparklinePath.h"

namespace pylonix {

namespace {

// Pen width of every curve; paintEvent also uses it as the inset kept from each edge.
constexpr qreal lineWidth = 1.6;

// Each segment adds one cubic from the previous end point, so the result starts at path.start and
// follows the segments in order.
QPainterPath toPainterPath(const Sparkline::Path& path) {
    QPainterPath out(QPointF(path.start.x, path.start.y));
    for (const auto& s : path.segments) {
        out.cubicTo(QPointF(s.control1.x, s.control1.y), QPointF(s.control2.x, s.control2.y),
                    QPointF(s.end.x, s.end.y));
    }
    return out;
}

void drawSeries(QPainter& painter, const std::vector<double>& values, const QColor& color, std::size_t pointCount,
                Sparkline::Range range, const Sparkline::Frame& frame) {
    // An empty series draws nothing at all, neither area nor line.
    if (values.empty()) return;
    // Every series is placed with the same range and frame, so several series drawn into one
    // widget share one vertical scale.
    const auto curve = Sparkline::catmullRomPath(Sparkline::place(values, pointCount, range, frame));
    const auto area = Sparkline::areaPath(curve, Sparkline::baselineY(range, frame));

    // The area is the curve's top path, then down to the baseline end, back along the baseline to
    // its start, then closed.
    QPainterPath fill = toPainterPath(area.top);
    fill.lineTo(area.baselineEnd.x, area.baselineEnd.y);
    fill.lineTo(area.baselineStart.x, area.baselineStart.y);
    fill.closeSubpath();
    // The gradient spans the whole frame height rather than the curve: 30% of the series colour at
    // the frame top, fully transparent at its bottom.
    QLinearGradient gradient(0, frame.top, 0, frame.top + frame.height);
    QColor top = color;
    top.setAlphaF(0.3f);
    QColor clear = color;
    clear.setAlphaF(0.0f);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, clear);
    painter.fillPath(fill, gradient);

    // The stroke comes after the fill so the line sits on top of its own area.
    painter.strokePath(toPainterPath(curve), QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// Words wrapped at spaces into the lines that fit `height`; what does not
// fit, and a word wider than `width`, ends in an ellipsis. A chart is often
// narrower than its text: centred and unwrapped it would lose both ends.
QStringList fitLines(const QString& text, const QFontMetrics& metrics, int width, int height) {
    // Greedy wrap: each word joins the last line if the joined text still fits `width`, otherwise
    // it starts a new line. The first word always starts one, however wide.
    QStringList lines;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty()) {
            const QString longer = lines.back() + QLatin1Char(' ') + word;
            if (metrics.horizontalAdvance(longer) <= width) {
                lines.back() = longer;
                continue;
            }
        }
        lines.push_back(word);
    }
    // Lines that fit are height / lineSpacing, kept at 1 or more even when the height is below one
    // line or the spacing is 0; height 40 with spacing 16 gives 2.
    const auto room = static_cast<qsizetype>(std::max(1, height / std::max(1, metrics.lineSpacing())));
    if (lines.size() > room) {
        // Overflowing lines are merged into the last kept line so the elision below ends it with
        // an ellipsis; with room 2, lines A, B, C become A and "B C".
        const QString rest = lines.mid(room - 1).join(QLatin1Char(' '));
        lines.erase(lines.begin() + (room - 1), lines.end());
        lines.push_back(rest);
    }
    // Every line is cut to `width`, which is also where a single over-wide word gets its ellipsis.
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, width);
    return lines;
}

}  // namespace

SparklineView::SparklineView(QWidget* parent) : QWidget(parent) {
    // Not opaque, so the parent's background shows wherever the chart paints nothing.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void SparklineView::setValues(std::vector<double> values, QString label) {
    // Equal data skips the repaint. label_ takes part in the comparison but is never drawn here.
    if (values == values_ && label == label_) return;
    values_ = std::move(values);
    label_ = std::move(label);
    update();
}

void SparklineView::setSeries(std::vector<Series> series) {
    // The four-iterator std::equal is false when the sizes differ, so adding or removing a series
    // always repaints.
    const bool same = std::equal(series.begin(), series.end(), series_.begin(), series_.end(),
                                 [](const Series& a, const Series& b) {
                                     return a.values == b.values && a.color == b.color && a.label == b.label;
                                 });
    if (same) return;
    series_ = std::move(series);
    update();
}

void SparklineView::setEmptyText(QString text) {
    if (text == emptyText_) return;
    emptyText_ = std::move(text);
    update();
}

QString SparklineView::shownText() const {
    // Text exists only in the collecting state; any drawn chart gives an empty string.
    if (Sparkline::content(values_.size(), series_.size()) != Sparkline::Content::collecting) return {};
    const QString text = emptyText_.isEmpty() ? QStringLiteral("Collecting data...") : emptyText_;
    const QFontMetrics metrics(Theme::font(Theme::FontRole::caption), this);
    // Wrapped with the same caption font paintEvent uses and the widget's full width and height,
    // so the result matches what is drawn.
    return fitLines(text, metrics, width(), height()).join(QLatin1Char('\n'));
}

void SparklineView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto content = Sparkline::content(values_.size(), series_.size());
    if (content == Sparkline::Content::collecting) {
        painter.setFont(Theme::font(Theme::FontRole::caption));
        painter.setPen(Theme::color(Tone::tertiary, palette()));
        painter.drawText(rect(), Qt::AlignCenter, shownText());
        return;
    }
    // Inset by half the line so the curve is never clipped at the edges.
    const qreal inset = lineWidth;
    // A 100 x 40 widget gives a frame at (1.6, 1.6) of 96.8 x 36.8.
    const Sparkline::Frame frame{inset, inset, width() - 2 * inset, height() - 2 * inset};
    if (content == Sparkline::Content::single) {
        // A single series is scaled to its own values only.
        const auto range = Sparkline::valueRange({&values_});
        drawSeries(painter, values_, Theme::color(Tone::accent, palette()), values_.size(), range, frame);
        return;
    }
    // For several series, one range covers all lists and pointCount is the longest list's length,
    // so every series is placed against the same scale.
    std::vector<const std::vector<double>*> lists;
    std::size_t pointCount = 0;
    for (const auto& s : series_) {
        lists.push_back(&s.values);
        pointCount = std::max(pointCount, s.values.size());
    }
    const auto range = Sparkline::valueRange(lists);
    // Series are painted in order, so later series cover earlier ones where they overlap.
    for (const auto& s : series_) drawSeries(painter, s.values, s.color, pointCount, range, frame);
}

}  // namespace pylonix
