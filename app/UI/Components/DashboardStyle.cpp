#include "UI/Components/DashboardStyle.h"

#include <QApplication>
#include <QPalette>

namespace pylonix::dashboard {

QColor toneColor(Tone tone, const QWidget* widget) {
    return Theme::color(tone, widget ? widget->palette() : QApplication::palette());
}

QFont roleFont(FontRole role, std::optional<QFont::Weight> weight) {
    QFont font = Theme::font(role, QApplication::font());
    if (weight) font.setWeight(*weight);
    return font;
}

QLabel* makeLabel(FontRole role, Tone tone, std::optional<QFont::Weight> weight, QWidget* parent) {
    auto* label = Theme::plainLabel({}, parent);
    label->setFont(roleFont(role, weight));
    setTone(label, tone);
    return label;
}

void setTone(QLabel* label, Tone tone) {
    const QColor color = Theme::color(tone, QApplication::palette());
    QPalette palette = label->palette();
    if (palette.color(QPalette::WindowText) == color) return;
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void setLabelText(QLabel* label, const std::string& text) {
    const QString q = qs(text);
    if (label->text() != q) label->setText(q);
}

}  // namespace pylonix::dashboard
