/*
 * Paints a checkable button as a pill-shaped track with a round knob that sits at the right end
 * when checked. The constructor makes it checkable, focusable and fixed at a 34 x 20 hint.
 * paintEvent redraws from the checked, enabled and focus states each time.
 */
#include "UI/Components/SwitchToggle.h"

#include <QPainter>

#include "UI/Components/Theme.h"

namespace pylonix {

SwitchToggle::SwitchToggle(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const { return {34, 20}; }

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the focus ring, drawn half a pixel outside the track, stays inside the
    // widget. A radius of half the height makes the ends fully round.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? Theme::color(Tone::accent, palette()) : Theme::color(Tone::quaternary, palette());
    // Disabled keeps the tone but at 45% of its alpha.
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal inset = 2;
    // At the default 20 px height the track is 18 tall and the knob 14, leaving 2 on every side.
    const qreal knob = track.height() - 2 * inset;
    const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xf2, 0xf2, 0xf2));
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.8));
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::color(Tone::accent, palette()), 1.5));
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}

}  // namespace pylonix
