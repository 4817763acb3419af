#include "UI/Components/DropdownParts.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "UI/Components/SymbolIcon.h"
#include "UI/ToneColors.h"

namespace pylonix::DropdownParts {

namespace {

const char* const toneProperty = "pylonixTone";
const char* const iconProperty = "pylonixIcon";

}  // namespace

QFont roleFont(FontRole role) {
    QFont f = QApplication::font();
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    switch (role) {
        case FontRole::figure: mono.setPixelSize(28); mono.setBold(true); return mono;
        case FontRole::unit: mono.setPixelSize(17); return mono;
        case FontRole::smallFigure: mono.setPixelSize(18); mono.setWeight(QFont::DemiBold); return mono;
        case FontRole::captionMono: mono.setPixelSize(11); mono.setBold(true); return mono;
        case FontRole::caption: f.setPixelSize(11); return f;
        case FontRole::captionMedium: f.setPixelSize(11); f.setWeight(QFont::Medium); return f;
        case FontRole::captionSemibold: f.setPixelSize(11); f.setWeight(QFont::DemiBold); return f;
        case FontRole::caption2: f.setPixelSize(10); return f;
        case FontRole::caption2Medium: f.setPixelSize(10); f.setWeight(QFont::Medium); return f;
        case FontRole::body: f.setPixelSize(13); return f;
    }
    return f;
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
    QColor fill = toneColor(tone_, palette());
    fill.setAlphaF(static_cast<float>(fill.alphaF() * opacity_));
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
    painter.setBrush(toneColor(tone_, palette()));
    painter.drawEllipse(QRectF(rect()));
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toneColor(Tone::quaternary, palette()));
}

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidingLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    setToolTip(QString());
    elide();
    updateGeometry();
}

QSize ElidingLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("W\u2026")), QLabel::minimumSizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(width(), 1));
    if (shown != text()) QLabel::setText(shown);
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
    if (auto* eliding = dynamic_cast<ElidingLabel*>(label)) {
        eliding->setFullText(value);
    } else if (label->text() != value) {
        label->setText(value);
    }
}

void setTone(QWidget* widget, Tone tone) {
    const QVariant current = widget->property(toneProperty);
    if (current.isValid() && current.toInt() == static_cast<int>(tone)) return;
    widget->setProperty(toneProperty, static_cast<int>(tone));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone, widget->parentWidget() ? widget->parentWidget()->palette()
                                                                                    : QApplication::palette()));
    widget->setPalette(palette);
}

void setIcon(QLabel* label, std::string_view symbol, Tone tone) {
    const QString key = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) + '|' +
                        QString::number(static_cast<int>(tone));
    if (label->property(iconProperty).toString() == key) return;
    label->setProperty(iconProperty, key);
    const QPalette base = label->parentWidget() ? label->parentWidget()->palette() : QApplication::palette();
    label->setPixmap(SymbolIcon::pixmap(symbol, toneColor(tone, base), std::min(label->width(), label->height()),
                                        label->devicePixelRatioF()));
}

bool setShown(QWidget* widget, bool shown) {
    if (widget->isHidden() != shown) return false;
    widget->setVisible(shown);
    return true;
}

}  // namespace pylonix::DropdownParts
