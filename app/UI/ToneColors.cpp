/*
 * Maps each view-model tone to a colour. The hierarchical tones are the palette's window text at
 * falling opacity, and the accent follows the palette's highlight. The named hues are fixed RGB
 * values that stay the same under any palette.
 */
#include "UI/ToneColors.h"

namespace pylonix {

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

QColor toneColor(Tone tone, const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    switch (tone) {
        case Tone::primary: return text;
        case Tone::secondary: return withAlpha(text, 0.6);
        case Tone::tertiary: return withAlpha(text, 0.4);
        case Tone::quaternary: return withAlpha(text, 0.12);
        case Tone::accent: return palette.color(QPalette::Highlight);
        case Tone::green: return QColor(52, 168, 83);
        case Tone::yellow: return QColor(214, 168, 0);
        case Tone::orange: return QColor(240, 128, 0);
        case Tone::red: return QColor(224, 49, 49);
        case Tone::blue: return QColor(10, 122, 255);
        case Tone::purple: return QColor(165, 80, 220);
        case Tone::teal: return QColor(40, 170, 190);
        case Tone::gray: return QColor(142, 142, 147);
    }
    // Reached only by a tone value outside the listed cases, which then gets the plain text
    // colour.
    return text;
}

}  // namespace pylonix
