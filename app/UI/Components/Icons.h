#pragma once
// The app's own icons, drawn with QPainter at any size (no platform icon set,
// no theme lookup: themes are missing under Xvfb and differ by desktop).
#include <QColor>
#include <QIcon>
#include <QImage>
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
// The app's bolt: a light fill with a dark outline, legible on light and
// dark panels alike; `size` pixels square. It needs no application object
// (the build renders the installed icons with it).
QImage appIcon(int size);
// The tray's icon: the bolt at the usual panel sizes.
QIcon trayIcon();

}  // namespace pylonix::Icons
