/*
 * Builds the dropdown's painted widgets and label helpers. Setters keep the last state and repaint
 * only on a change, and setTone and setIcon store what they last applied as dynamic properties on
 * the widget, so a repeated call returns early. ElidingLabel keeps the full text apart from the
 * shown text and elides it again on each resize. setText routes such labels to setFullText, so the
 * comparison is made on the full text.
 */
#include "UI/Components/DropdownParts.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "UI/Components/SymbolIcon.h"
#include "UI/Components/Theme.h"

namespace pylonix::DropdownParts {

namespace {

const char* const toneProperty = "pylonixTone";
const char* const iconProperty = "pylonixIcon";

}  // namespace

QFont roleFont(FontRole role) {
    // The text styles come from the app's theme; figures use the monospaced
    // design at the sizes the dropdown fixes.
    const auto mono = [](QFont f, QFont::Weight weight) {
        // The style hint lets Qt fall back to another monospaced family where this one is missing.
        f.setFamily(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::Monospace);
        f.setWeight(weight);
        return f;
    };
    const auto weighted = [](QFont f, QFont::Weight weight) {
        f.setWeight(weight);
        return f;
    };
    // Figure sizes are in pixels, so they stay fixed whatever point size the theme's fonts use.
    const auto pixels = [](int size) {
        QFont f;
        f.setPixelSize(size);
        return f;
    };
    switch (role) {
        case FontRole::figure: return mono(pixels(28), QFont::Bold);
        case FontRole::unit: return mono(Theme::font(Theme::FontRole::title2), QFont::Normal);
        case FontRole::smallFigure: return mono(pixels(18), QFont::DemiBold);
        case FontRole::captionMono: return mono(Theme::font(Theme::FontRole::caption), QFont::Bold);
        case FontRole::caption: return Theme::font(Theme::FontRole::caption);
        case FontRole::captionMedium: return weighted(Theme::font(Theme::FontRole::caption), QFont::Medium);
        case FontRole::captionSemibold: return weighted(Theme::font(Theme::FontRole::caption), QFont::DemiBold);
        case FontRole::caption2: return Theme::font(Theme::FontRole::caption2);
        case FontRole::caption2Medium: return weighted(Theme::font(Theme::FontRole::caption2), QFont::Medium);
    }
    // Reached only for a value outside the enumerators.
    return Theme::font(Theme::FontRole::body);
}

RoundedPanel::RoundedPanel(Tone tone, qreal opacity, qreal radius, QWidget* parent)
    : QWidget(parent), tone_(tone), opacity_(opacity), radius_(radius) {}

void RoundedPanel::setFill(Tone tone, qreal opacity) {
    if (tone == tone_ && opacity == opacity_) return;
    tone_ = tone;
    opacity_ = opacity;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::color(tone_, palette());
    fill.setAlphaF(static_cast<float>(fill.alphaF() * opacity_));
    // A capsule's radius is half the current height, 10 for a 20-pixel panel. setCapsule does not
    // repaint by itself, so the change shows at the next paint.
    const qreal radius = capsule_ ? height() / 2.0 : radius_;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, fill);
}

Dot::Dot(int diameter, QWidget* parent) : QWidget(parent) { setFixedSize(diameter, diameter); }

void Dot::setTone(Tone tone) {
    if (tone == tone_) return;
    tone_ = tone;
    update();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(tone_, palette()));
    painter.drawEllipse(QRectF(rect()));
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(Tone::quaternary, palette()));
}

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // An Ignored horizontal policy lets the row give the label any width, whatever its size hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidingLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    // A new text drops any tooltip set for the old one.
    setToolTip(QString());
    elide();
    // The size hint is measured from full_, so the layout is told it may have changed.
    updateGeometry();
}

QSize ElidingLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Rounded up, as the eliding measures the text to the fraction of a pixel.
    const int text = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
    return {text + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ElidingLabel::minimumSizeHint() const {
    // Leaves room for at least one letter and the ellipsis.
    return {fontMetrics().horizontalAdvance(QStringLiteral("W\u2026")), QLabel::minimumSizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(width(), 1));
    // The base setText is called directly, and only when the shown text changes, so full_ stays
    // untouched.
    if (shown != text()) QLabel::setText(shown);
}

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QSize WrappingLabel::sizeHint() const {
    // As wide as its longest line, where a wrapping label would guess a
    // narrower box and wrap even with room to spare.
    const QMargins margins = contentsMargins();
    // Flag 0 measures without wrapping, so the width is that of the longest line; the height is
    // then asked at that width.
    const int width = fontMetrics().boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), 0, text()).width() +
                      margins.left() + margins.right() + 2 * margin();
    return {width, heightForWidth(width)};
}

QLabel* label(FontRole role, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(roleFont(role));
    return l;
}

QLabel* iconLabel(int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedSize(size, size);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

void setText(QLabel* label, const std::string& text) {
    const QString value = QString::fromStdString(text);
    // Eliding labels compare against their full text, not the elided one they show.
    if (auto* eliding = dynamic_cast<ElidingLabel*>(label)) {
        eliding->setFullText(value);
    } else if (label->text() != value) {
        label->setText(value);
    }
}

void setTone(QWidget* widget, Tone tone) {
    const QVariant current = widget->property(toneProperty);
    // An unset property is invalid, so the first call always applies the tone.
    if (current.isValid() && current.toInt() == static_cast<int>(tone)) return;
    widget->setProperty(toneProperty, static_cast<int>(tone));
    QPalette palette = widget->palette();
    // The colour is resolved against the parent's palette when there is a parent, and against the
    // application palette otherwise.
    palette.setColor(QPalette::WindowText, Theme::color(tone, widget->parentWidget() ? widget->parentWidget()->palette()
                                                                                    : QApplication::palette()));
    widget->setPalette(palette);
}

void setIcon(QLabel* label, std::string_view symbol, Tone tone) {
    // The key joins symbol and tone, for example "arrow.down|2"; the label's size is not part of
    // it.
    const QString key = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) + '|' +
                        QString::number(static_cast<int>(tone));
    if (label->property(iconProperty).toString() == key) return;
    label->setProperty(iconProperty, key);
    const QPalette base = label->parentWidget() ? label->parentWidget()->palette() : QApplication::palette();
    // The pixmap fits the label's shorter side at its device pixel ratio.
    label->setPixmap(SymbolIcon::pixmap(symbol, Theme::color(tone, base), std::min(label->width(), label->height()),
                                        label->devicePixelRatioF()));
}

bool setShown(QWidget* widget, bool shown) {
    // When isHidden() already equals !shown nothing changes: shown true on a widget that is not
    // hidden returns false without calling setVisible.
    if (widget->isHidden() != shown) return false;
    widget->setVisible(shown);
    return true;
}

}  // namespace pylonix::DropdownParts
