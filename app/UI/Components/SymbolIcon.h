#pragma once
// Our own small glyphs for the symbol names the view models use
// ("bolt.fill", "battery.50", ...), painted in one colour.
#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <string_view>

class QPainter;

namespace pylonix::SymbolIcon {

// Paints `name` into `box` (a square reads best); an unknown name paints
// nothing.
void paint(QPainter& painter, const QRectF& box, std::string_view name, const QColor& color);
// A cached pixmap of `size` logical pixels at the device pixel ratio.
QPixmap pixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
bool isKnownForTesting(std::string_view name);

}  // namespace pylonix::SymbolIcon
