#pragma once
// The app's own icons, drawn with QPainter at any size (no platform icon set,
// no theme lookup: themes are missing under Xvfb and differ by desktop).
#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace pylonix::Icons {

enum class Symbol {
    boltFill,                     // the app's mark
    power,                        // launch at login
    exclamationmarkTriangleFill,  // warnings
};

// A square pixmap of `size` logical pixels in `color`, sharp at `ratio`.
QPixmap pixmap(Symbol symbol, int size, const QColor& color, qreal ratio = 1.0);
QIcon icon(Symbol symbol, const QColor& color);
// The tray's bolt: a light fill with a dark outline, legible on light and
// dark panels alike.
QIcon trayIcon();

}  // namespace pylonix::Icons
