#pragma once
// Small label helpers of the dashboard's sections, over the app's theme.
#include <optional>
#include <string>
#include <QFont>
#include <QLabel>
#include <QString>
#include "UI/Theme.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::dashboard {

using Theme::FontRole;

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QColor toneColor(Tone tone, const QWidget* widget);
QFont roleFont(FontRole role, std::optional<QFont::Weight> weight = std::nullopt);

// A plain-text label (outside text never renders as markup) in a font role
// and tone; the weight overrides the role's own.
QLabel* makeLabel(FontRole role, Tone tone = Tone::primary, std::optional<QFont::Weight> weight = std::nullopt,
                  QWidget* parent = nullptr);
// Both change the label only when the value differs, so a refresh that
// changes nothing costs no relayout or repaint.
void setTone(QLabel* label, Tone tone);
void setLabelText(QLabel* label, const std::string& text);

}  // namespace pylonix::dashboard
