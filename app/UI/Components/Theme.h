#pragma once
// Colours and text styles of the windows: one fixed palette for the named
// colours, faded text colours for the hierarchy, and font roles scaled from
// the application font.
#include <QColor>
#include <QFont>
#include <QPalette>

#include "UI/ViewModels/Tone.h"

class QLabel;
class QWidget;

namespace pylonix::Theme {

enum class FontRole { body, title2, title3, headline, subheadline, callout, caption, caption2 };

QColor color(Tone tone, const QPalette& palette);
QFont font(FontRole role, QFont base = {});

// Sets a label's text colour (through its palette, so it survives style
// changes) and font role.
void style(QLabel* label, Tone tone, FontRole role = FontRole::body);
// A label for outside text: never interpreted as rich text.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);

}  // namespace pylonix::Theme
