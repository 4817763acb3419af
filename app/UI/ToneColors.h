#pragma once
// The fixed palette behind the view models' tones.
#include <QColor>
#include <QPalette>

#include "UI/ViewModels/Tone.h"

namespace pylonix {

// Hierarchical tones are the palette's text colour at decreasing opacity;
// the accent is the palette's highlight.
QColor toneColor(Tone tone, const QPalette& palette);

}  // namespace pylonix
