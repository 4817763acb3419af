/*
 * Maps tones to colours and font roles to fonts, and applies both to labels. Text tones are the
 * palette's window-text colour at falling opacity. Accent follows the palette highlight, and the
 * named colour tones are fixed RGB values that ignore the palette. Font roles rescale and reweight
 * a copy of a base font's point size.
 */
#include "UI/Components/Theme.h"

#include <QLabel>

namespace pylonix::Theme {

QColor color(Tone tone, const QPalette& palette) {
    // Window text at 60%, 40% and 20% opacity gives the secondary, tertiary and quaternary steps.
    const auto faded = [&](double alpha) {
        QColor text = palette.color(QPalette::WindowText);
        text.setAlphaF(alpha);
        return text;
    };
    switch (tone) {
        case Tone::primary: return palette.color(QPalette::WindowText);
        case Tone::secondary: return faded(0.6);
        case Tone::tertiary: return faded(0.4);
        case Tone::quaternary: return faded(0.2);
        case Tone::accent: return palette.color(QPalette::Highlight);
        case Tone::green: return QColor(0x2e, 0xb8, 0x5c);
        case Tone::yellow: return QColor(0xe0, 0xb0, 0x00);
        case Tone::orange: return QColor(0xf0, 0x8a, 0x1c);
        case Tone::red: return QColor(0xe0, 0x44, 0x38);
        case Tone::blue: return QColor(0x2f, 0x7f, 0xe0);
        case Tone::purple: return QColor(0x9a, 0x5b, 0xd6);
        case Tone::teal: return QColor(0x2a, 0xa7, 0xbf);
        case Tone::mint: return QColor(0x1f, 0xbf, 0xb0);
        case Tone::gray: return QColor(0x8a, 0x8a, 0x90);
    }
    // Reached only for a value that matches none of the cases.
    return palette.color(QPalette::WindowText);
}

QFont font(FontRole role, QFont base) {
    // A base without a point size (pointSizeF of 0 or less, as with a pixel-sized font) counts as
    // 10 pt, so caption becomes 8.5 pt.
    const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    // Changes the by-value copy of `base`; each case returns at once, so only one role's change is
    // applied.
    const auto scaled = [&](double factor, QFont::Weight weight = QFont::Normal) {
        base.setPointSizeF(size * factor);
        base.setWeight(weight);
        return base;
    };
    switch (role) {
        // body returns the base untouched, even when it had no point size.
        case FontRole::body: return base;
        case FontRole::title2: return scaled(1.3, QFont::DemiBold);
        case FontRole::title3: return scaled(1.15, QFont::DemiBold);
        case FontRole::headline: return scaled(1.0, QFont::Bold);
        case FontRole::subheadline: return scaled(0.95);
        case FontRole::callout: return scaled(0.95);
        case FontRole::caption: return scaled(0.85);
        case FontRole::caption2: return scaled(0.78);
    }
    return base;
}

void style(QLabel* label, Tone tone, FontRole role) {
    QPalette palette = label->palette();
    // The tone is resolved against a default QPalette, not the label's own palette. The font role
    // scales a default QFont.
    palette.setColor(QPalette::WindowText, color(tone, QPalette()));
    label->setPalette(palette);
    label->setFont(font(role, QFont()));
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so markup inside outside text shows literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace pylonix::Theme
