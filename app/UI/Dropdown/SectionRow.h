#pragma once
// What the dropdown's sections share: the column's side padding, text and
// icon conversions, and colours as style sheets take them.
#include <QApplication>
#include <QBoxLayout>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <string_view>

#include "UI/Components/SymbolIcon.h"
#include "UI/Components/Theme.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::DropdownSections {

inline constexpr int rowInset = 12;

inline QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A row container padded as the column asks: 12 at the sides.
template <class Layout>
Layout* row(QWidget* widget, int top, int bottom, int spacing) {
    auto* layout = new Layout(widget);
    layout->setContentsMargins(rowInset, top, rowInset, bottom);
    layout->setSpacing(spacing);
    return layout;
}

inline QIcon symbolIcon(std::string_view name, Tone tone, const QPalette& palette, int size) {
    return QIcon(SymbolIcon::pixmap(name, Theme::color(tone, palette), size, qApp->devicePixelRatio()));
}

inline QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

inline QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

}  // namespace pylonix::DropdownSections
