/*
 * Paints the dashboard's own widgets with QPainter. Each setter compares the new state with the
 * stored one and calls update() only on a change, and each paintEvent draws from the stored state,
 * turning tones into colours at paint time. SectionBox builds a header row over a content layout
 * that its users fill. It paints its frame in bands, so that only the corner rows are smoothed and
 * translucent.
 */
#include "UI/Components/DashboardPainted.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "UI/Components/SymbolIcon.h"

namespace pylonix::dashboard {
namespace {

// Scales the colour's own alpha instead of replacing it, so an already translucent tone stays
// fainter: alpha 0.5 at 0.22 gives 0.11.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

}  // namespace

FillBar::FillBar(Look look, QWidget* parent) : QWidget(parent), look_(look) {
    setFixedHeight(look_.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FillBar::set(double fraction, Tone tone) {
    // NaN is mapped to 0 before clamping, since std::clamp passes NaN through; 1.3 becomes 1 and
    // -0.2 becomes 0.
    fraction = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    if (fraction == fraction_ && tone == tone_) return;
    fraction_ = fraction;
    tone_ = tone;
    update();
}

void FillBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The bar's box is centred vertically in case the widget is taller than the look's height.
    const QRectF full(0, (height() - look_.height) / 2.0, width(), look_.height);
    if (look_.track) {
        p.setBrush(withAlpha(toneColor(look_.trackTone, this), look_.trackAlpha));
        p.drawRoundedRect(full, look_.radius, look_.radius);
    }
    const double w = full.width() * fraction_;
    if (w <= 0) return;
    p.setBrush(withAlpha(toneColor(tone_, this), look_.fillAlpha));
    // The horizontal radius is capped at half the fill's width so a short fill keeps round ends:
    // with radius 3 and a 4-pixel fill it is 2.
    p.drawRoundedRect(QRectF(full.left(), full.top(), w, full.height()), std::min(look_.radius, w / 2),
                      look_.radius);
}

SymbolView::SymbolView(std::string name, int size, Tone tone, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), tone_(tone) {
    setFixedSize(size, size);
}

void SymbolView::set(const std::string& name, Tone tone) {
    if (name == name_ && tone == tone_) return;
    name_ = name;
    tone_ = tone;
    update();
}

QSize SymbolView::sizeHint() const {
    return {size_, size_};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SymbolIcon::paint(p, QRectF(rect()), name_, toneColor(tone_, this));
}

CapacityRing::CapacityRing(QWidget* parent) : QWidget(parent) {
    setFixedSize(80, 80);
}

void CapacityRing::set(double value, Tone tone, const std::string& icon, const std::string& text) {
    const QString q = qs(text);
    if (value == value_ && tone == tone_ && icon == icon_ && q == text_) return;
    value_ = std::clamp(value, 0.0, 100.0);
    tone_ = tone;
    icon_ = icon;
    text_ = q;
    update();
}

void CapacityRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double line = 7;
    // Inset by half the 7-pixel pen plus one, so the stroke, which is centred on the ellipse,
    // stays inside the widget: at 80 by 80 the ring runs from 4.5 to 75.5.
    const QRectF ring = QRectF(rect()).adjusted(line / 2 + 1, line / 2 + 1, -line / 2 - 1, -line / 2 - 1);
    const QColor color = toneColor(tone_, this);
    p.setPen(QPen(withAlpha(color, 0.22), line, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);
    p.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap));
    // Qt angles count sixteenths of a degree, the start 90*16 is twelve o'clock and a negative
    // span runs clockwise: value 25 gives -1440, a quarter turn.
    const int span = static_cast<int>(std::lround(-value_ / 100.0 * 360 * 16));
    if (span != 0) p.drawArc(ring, 90 * 16, span);

    const QPointF c = ring.center();
    // The 18-pixel symbol ends 6 pixels above the centre, where the text box below it begins.
    SymbolIcon::paint(p, QRectF(c.x() - 9, c.y() - 24, 18, 18), icon_, toneColor(Tone::secondary, this));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(roleFont(FontRole::title3, QFont::DemiBold));
    p.drawText(QRectF(ring.left(), c.y() - 6, ring.width(), 24), Qt::AlignHCenter | Qt::AlignTop, text_);
}

CapsuleLabel::CapsuleLabel(FontRole style, QFont::Weight weight, int padX, int padY, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(roleFont(style, weight));
    setContentsMargins(padX, padY, padX, padY);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::set(const std::string& text, Tone textTone, Tone fillTone, double fillAlpha) {
    setLabelText(this, text);
    setTone(this, textTone);
    if (fillTone != fillTone_ || fillAlpha != fillAlpha_) {
        fillTone_ = fillTone;
        fillAlpha_ = fillAlpha;
        update();
    }
}

// The painter lives in its own block so it ends before QLabel::paintEvent opens another painter on
// the same widget.
void CapsuleLabel::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The fill tone is resolved against the application palette, not the label's own.
        p.setBrush(withAlpha(toneColor(fillTone_, nullptr), fillAlpha_));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    QLabel::paintEvent(event);
}

ElidedLabel::ElidedLabel(FontRole style, Tone tone, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(roleFont(style));
    setTone(this, tone);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    // Asks for only about four average characters, so a layout may squeeze the label far below its
    // text; paintEvent then elides what is drawn while text() keeps the whole string.
    return {fontMetrics().averageCharWidth() * 4, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect r = contentsRect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

SectionBox::SectionBox(const QString& title, const std::string& symbol, QWidget* parent) : QFrame(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 12);
    outer->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    if (!symbol.empty()) header->addWidget(new SymbolView(symbol, 14, Tone::primary));
    // A title with a symbol uses the headline role, and one without a symbol uses the subheadline
    // role.
    auto* titleLabel = makeLabel(symbol.empty() ? FontRole::subheadline : FontRole::headline, Tone::primary,
                                 QFont::DemiBold);
    titleLabel->setText(title);
    header->addWidget(titleLabel);
    header->addStretch();
    outer->addLayout(header);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 4, 0, 4);
    outer->addLayout(content_);
}

void SectionBox::paintEvent(QPaintEvent*) {
    // A lightly filled frame with round corners, drawn over the window's
    // colour. Qt's raster engine hands a translucent or smoothed fill taller
    // than about a hundred rows to its thread pool, and the window is repainted
    // whole at every step of a resize: so only the corner rows are drawn
    // smoothed and translucent, and the straight part between them in the
    // opaque colours that blending gives there.
    constexpr int radius = 8;
    QPainter p(this);
    const QColor text = palette().color(QPalette::WindowText);
    QColor fill = text;
    fill.setAlphaF(0.045f);
    QColor edge = text;
    edge.setAlphaF(0.10f);
    const auto frame = [&](const QRect& band, const QRectF& shape) {
        p.save();
        p.setClipRect(band);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        p.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.restore();
    };
    const int corner = radius + 1;  // the rows the rounding reaches, with the edge
    // A box no taller than four corner bands (36 pixels) is drawn smoothed in one pass.
    if (height() <= 4 * corner) {
        frame(rect(), QRectF(rect()));
        return;
    }
    // Each corner band from a short frame of its own: the same rows, a small shape.
    frame(QRect(0, 0, width(), corner), QRectF(0, 0, width(), 2 * corner));
    frame(QRect(0, height() - corner, width(), corner), QRectF(0, height() - 2 * corner, width(), 2 * corner));
    // Between them, in device pixels: the edge's columns over the fill's
    // start (the one-pixel pen and the fill both begin half a pixel in),
    // then the fill.
    const QColor window = palette().color(QPalette::Window);
    // Blends `top`, at its alpha times `coverage`, over an opaque colour, and the result is
    // opaque: a white window under black at 0.1 gives 0.9 in each channel.
    const auto over = [](QColor under, const QColor& top, double coverage) {
        const double a = top.alphaF() * coverage;
        return QColor::fromRgbF(static_cast<float>(under.redF() + (top.redF() - under.redF()) * a),
                                static_cast<float>(under.greenF() + (top.greenF() - under.greenF()) * a),
                                static_cast<float>(under.blueF() + (top.blueF() - under.blueF()) * a));
    };
    const double ratio = devicePixelRatioF();
    // One device column for each started pixel of the pen: 1 at ratio 1, and 2 at ratios 1.5 and
    // 2.
    const int edgeColumns = static_cast<int>(std::ceil(ratio));
    const QRectF straight(0, corner, width(), height() - 2 * corner);
    for (int column = 0; column < edgeColumns; ++column) {
        // The one-pixel pen, centred half a pixel in, covers device columns 0 to ratio, and the
        // fill starts at ratio/2. At ratio 1.5, column 0 is all edge over a quarter of fill, and
        // column 1 is half edge over full fill.
        const double stroke = std::clamp(ratio - column, 0.0, 1.0);
        const double filled = std::clamp(column + 1 - ratio / 2, 0.0, 1.0);
        const QColor colour = over(over(window, fill, filled), edge, stroke);
        // Positions are in logical units, with one device column 1/ratio wide; the right edge
        // mirrors the left.
        const double x = column / ratio;
        p.fillRect(QRectF(x, straight.top(), 1 / ratio, straight.height()), colour);
        p.fillRect(QRectF(width() - x - 1 / ratio, straight.top(), 1 / ratio, straight.height()), colour);
    }
    // The interior starts past the edge columns: at ratio 1.5 that is 2/1.5, about 1.33 logical
    // pixels.
    const double inset = edgeColumns / ratio;
    p.fillRect(straight.adjusted(inset, 0, -inset, 0), over(window, fill, 1));
}

}  // namespace pylonix::dashboard
