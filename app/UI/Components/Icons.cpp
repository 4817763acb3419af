/*
 * Draws the app's symbols as vector paths in a 24-unit box and rasterises them at any size by
 * scaling the painter by size/24. pixmap is the core: it makes a transparent canvas that honours
 * the device pixel ratio and hands the painter to paintSymbol. icon bundles several pixmap sizes.
 * appIcon paints the outlined bolt into a QImage, and trayIcon converts one image per panel size.
 */
#include "UI/Components/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace pylonix::Icons {
namespace {

// All shapes are drawn in a 24 x 24 box.
QPainterPath boltPath() {
    QPainterPath path;
    path.moveTo(14.5, 1.5);
    path.lineTo(4.5, 13.5);
    path.lineTo(11.0, 13.5);
    path.lineTo(9.5, 22.5);
    path.lineTo(19.5, 10.0);
    path.lineTo(13.0, 10.0);
    path.closeSubpath();
    return path;
}

void paintSymbol(QPainter& painter, Symbol symbol, const QColor& color) {
    switch (symbol) {
        case Symbol::boltFill:
            painter.fillPath(boltPath(), color);
            break;
        case Symbol::power: {
            QPen pen(color, 2.4, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(pen);
            // Angles are in sixteenths of a degree. Starting at 55° and sweeping 290° clockwise
            // leaves a 70° gap from 55° to 125°, centred on the top, which is where the vertical
            // stroke goes.
            painter.drawArc(QRectF(4, 4.5, 16, 16), 55 * 16, -290 * 16);
            painter.drawLine(QPointF(12, 2.5), QPointF(12, 11.5));
            break;
        }
        case Symbol::exclamationmarkTriangleFill: {
            QPainterPath triangle;
            triangle.moveTo(12, 2.5);
            triangle.lineTo(22.5, 21);
            triangle.lineTo(1.5, 21);
            triangle.closeSubpath();
            painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(color);
            painter.drawPath(triangle);
            // The mark is cut out of the fill.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(12, 8.5), QPointF(12, 14));
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawEllipse(QPointF(12, 17.6), 1.4, 1.4);
            break;
        }
    }
}

QPixmap canvas(int size, qreal ratio) {
    // The backing store is size × ratio device pixels. For example, 14 logical pixels at ratio 2
    // gives 28 × 28, and the ratio set here keeps the logical size at 14.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QPixmap pixmap(Symbol symbol, int size, const QColor& color, qreal ratio) {
    QPixmap result = canvas(size, ratio);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit drawing box onto the canvas. Size 36 scales by 1.5, so the point (12, 12)
    // lands at (18, 18).
    painter.scale(size / 24.0, size / 24.0);
    paintSymbol(painter, symbol, color);
    return result;
}

QIcon icon(Symbol symbol, const QColor& color) {
    QIcon result;
    // Each entry is painted at ratio 1, and QIcon picks among these sizes when asked for one.
    for (int size : {16, 24, 32, 48}) result.addPixmap(pixmap(symbol, size, color));
    return result;
}

QImage appIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    painter.setPen(QPen(QColor(0x30, 0x2a, 0x10), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xff, 0xd2, 0x3c));
    painter.drawPath(boltPath());
    return image;
}

QIcon trayIcon() {
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64}) result.addPixmap(QPixmap::fromImage(appIcon(size)));
    return result;
}

}  // namespace pylonix::Icons
