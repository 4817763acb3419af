/*
 * Draws named one-colour glyphs into a box. Most come from a table of vector drawing functions
 * laid out in a 16 x 16 square; three names are drawn as Icons pixmaps instead. paint checks the
 * shared Icons names first, then the table, and draws nothing for an unknown name. Table glyphs
 * are drawn by translating and scaling the painter so the 16-unit square fills the largest square
 * centred in the box. pixmap renders through paint into a transparent image and caches the result
 * per name, colour, size and pixel ratio.
 */
#include "UI/Components/SymbolIcon.h"

#include "UI/Components/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <optional>

namespace pylonix::SymbolIcon {

namespace {

// Every glyph is drawn in a 16 x 16 design square.
using Draw = void (*)(QPainter&, const QColor&);

// Round caps and joins for every stroked glyph, at 1.5 design units unless given.
QPen stroke(const QColor& color, qreal width = 1.5) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Together with lineOnly, sets both pen and brush, so each glyph step decides outline or fill
// explicitly; glyphs that switch mode call one of them again.
void fillOnly(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
}

void lineOnly(QPainter& p, const QColor& color, qreal width = 1.5) {
    p.setPen(stroke(color, width));
    p.setBrush(Qt::NoBrush);
}

// Draws the shape in clear, punching it out of what is already painted.
template <class F>
void cutOut(QPainter& p, F shape) {
    // save/restore put the composition mode back so later drawing paints normally again. Clear
    // ignores the source colour, so the shape's pen and brush only decide coverage, and any left
    // over from before stay in effect unless the shape sets its own.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    shape();
    p.restore();
}

// The six points are authored around (8, 8). Each is taken relative to that point, scaled, then
// moved to `centre`; at scale 0.5, (9.5, 1) becomes (8.75, 4.5).
QPolygonF boltShape(qreal scale = 1.0, QPointF centre = {8, 8}) {
    const QPointF points[] = {{9.5, 1}, {3, 9.2}, {7.4, 9.2}, {6.3, 15}, {13, 6.6}, {8.6, 6.6}};
    QPolygonF polygon;
    for (const auto& point : points) polygon << centre + (point - QPointF(8, 8)) * scale;
    return polygon;
}

void boltSlash(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.2);
    p.drawPolygon(boltShape(0.9));
    p.setPen(stroke(c, 1.5));
    p.drawLine(QPointF(2, 2), QPointF(14, 14));
}

void thermometer(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.3);
    QPainterPath tube;
    tube.addRoundedRect(QRectF(6, 1, 4, 10), 2, 2);
    p.drawPath(tube);
    fillOnly(p, c);
    p.drawEllipse(QPointF(8, 12.2), 3.2, 3.2);
    p.drawRect(QRectF(7.2, 6, 1.6, 5));
}

void network(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.2);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.drawEllipse(QPointF(8, 8), 2.8, 6.5);
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(2.6, 4.5), QPointF(13.4, 4.5));
    p.drawLine(QPointF(2.6, 11.5), QPointF(13.4, 11.5));
}

void infoCircle(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.3);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.drawLine(QPointF(8, 7), QPointF(8, 11.5));
    fillOnly(p, c);
    p.drawEllipse(QPointF(8, 4.6), 0.95, 0.95);
}

// A clock face with a question mark badge at the lower right.
void clockBadgeQuestionmark(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.3);
    // Arc angles are in sixteenths of a degree. 270 degrees counter-clockwise from 3 o'clock
    // leaves the lower-right quarter open for the badge.
    p.drawArc(QRectF(1, 1, 12, 12), 0, 270 * 16);
    p.drawPolyline(QPolygonF{{7, 3.8}, {7, 7}, {9.4, 8.4}});
    lineOnly(p, c, 1.2);
    QPainterPath hook;
    hook.moveTo(10.6, 11.2);
    hook.cubicTo(10.6, 9.4, 14.6, 9.4, 14.6, 11.2);
    hook.cubicTo(14.6, 12.6, 12.6, 12.6, 12.6, 14);
    p.drawPath(hook);
    fillOnly(p, c);
    p.drawEllipse(QPointF(12.6, 15.5), 0.7, 0.7);
}

// Axes with a rising line.
void chartLineUptrend(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.3);
    p.drawPolyline(QPolygonF{{2, 1.5}, {2, 14}, {14.5, 14}});
    p.drawPolyline(QPolygonF{{4.5, 11}, {7.5, 7.5}, {10, 9.5}, {14, 4}});
}

// Vertical arrow about y = 8. The shaft runs 12 * scale between tail and tip, and the head's arms
// end 4.5 * scale back from the tip. Pointing down at scale 1, the shaft runs y 2 to 14 and the
// arms are (3.5, 9.5)-(8, 14)-(12.5, 9.5).
void arrow(QPainter& p, const QColor& c, bool down, qreal scale = 1.0) {
    lineOnly(p, c, 1.7 * scale);
    const qreal tip = down ? 8 + 6 * scale : 8 - 6 * scale;
    const qreal tail = down ? 8 - 6 * scale : 8 + 6 * scale;
    const qreal back = down ? tip - 4.5 * scale : tip + 4.5 * scale;
    p.drawLine(QPointF(8, tail), QPointF(8, tip));
    p.drawPolyline(QPolygonF{{8 - 4.5 * scale, back}, {8, tip}, {8 + 4.5 * scale, back}});
}

void arrowDown(QPainter& p, const QColor& c) { arrow(p, c, true); }
void arrowUp(QPainter& p, const QColor& c) { arrow(p, c, false); }

void arrowCircle(QPainter& p, const QColor& c, bool down) {
    fillOnly(p, c);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    // The smaller arrow is cleared out of the filled disc, so whatever lies behind the icon shows
    // through it.
    cutOut(p, [&] { arrow(p, Qt::black, down, 0.6); });
}

void arrowDownCircle(QPainter& p, const QColor& c) { arrowCircle(p, c, true); }
void arrowUpCircle(QPainter& p, const QColor& c) { arrowCircle(p, c, false); }

QPainterPath leafShape() {
    QPainterPath leaf;
    leaf.moveTo(2.5, 13.5);
    leaf.cubicTo(1.5, 5, 7, 2, 14, 2);
    leaf.cubicTo(14, 9, 10, 14.5, 2.5, 13.5);
    return leaf;
}

void leaf(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.3);
    p.drawPath(leafShape());
    p.drawLine(QPointF(2.5, 13.5), QPointF(10, 6));
}

void leafFill(QPainter& p, const QColor& c) {
    fillOnly(p, c);
    p.drawPath(leafShape());
    cutOut(p, [&] {
        p.setPen(stroke(Qt::black, 1.0));
        p.drawLine(QPointF(4, 12), QPointF(10, 6));
    });
}

void arrowClockwise(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.5);
    // A negative span sweeps clockwise: from 70 degrees through 300 degrees to 130 degrees,
    // leaving a gap near the top where the arrowhead triangle sits.
    p.drawArc(QRectF(2, 2.5, 12, 12), 70 * 16, -300 * 16);
    fillOnly(p, c);
    p.drawPolygon(QPolygonF{{8.5, 0.2}, {12.5, 3}, {8.5, 5.6}});
}

void recordCircle(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.3);
    p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
    fillOnly(p, c);
    p.drawEllipse(QPointF(8, 8), 3.6, 3.6);
}

void playFill(QPainter& p, const QColor& c) {
    fillOnly(p, c);
    p.drawPolygon(QPolygonF{{4, 2}, {14, 8}, {4, 14}});
}

void stopFill(QPainter& p, const QColor& c) {
    fillOnly(p, c);
    p.drawRoundedRect(QRectF(3, 3, 10, 10), 2, 2);
}

void rectangleInset(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.3);
    p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 2, 2);
    fillOnly(p, c);
    p.drawRoundedRect(QRectF(4, 5.5, 8, 5), 1, 1);
}

void docOnDoc(QPainter& p, const QColor& c) {
    lineOnly(p, c, 1.3);
    p.drawRoundedRect(QRectF(2, 1.5, 8.5, 10.5), 1.5, 1.5);
    // The cut clears a rectangle slightly larger than the front sheet, erasing the back sheet's
    // outline where they overlap, before the front sheet is outlined.
    p.setBrush(Qt::NoBrush);
    cutOut(p, [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(4.8, 3.8, 10, 12), 1.5, 1.5);
    });
    lineOnly(p, c, 1.3);
    p.drawRoundedRect(QRectF(5.5, 4.5, 8.5, 10.5), 1.5, 1.5);
}

void gearshape(QPainter& p, const QColor& c) {
    fillOnly(p, c);
    QPainterPath gear;
    gear.addEllipse(QPointF(8, 8), 5.2, 5.2);
    // Eight teeth, one per 45 degrees. Each is a rounded rectangle above the origin, rotated and
    // then moved to (8, 8), and added to the disc path.
    for (int i = 0; i < 8; ++i) {
        QTransform t;
        t.translate(8, 8);
        t.rotate(i * 45.0);
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-1.4, -7.5, 2.8, 3.5), 0.6, 0.6);
        gear.addPath(t.map(tooth));
    }
    // Winding fill plus simplified() merge the disc and the overlapping teeth into one outline, so
    // the overlaps fill solidly; the hub hole is cleared afterwards.
    gear.setFillRule(Qt::WindingFill);
    p.drawPath(gear.simplified());
    cutOut(p, [&] { p.drawEllipse(QPointF(8, 8), 2.2, 2.2); });
}

// Outlined body, filled terminal on the right, and an inner bar 9.8 * level wide (level 0.5 gives
// 4.9 units); a level of 0 or less draws no bar. With `bolt`, a bolt scaled 0.62 around x 7.3 is
// cleared out of the bar and body.
void battery(QPainter& p, const QColor& c, double level, bool bolt) {
    lineOnly(p, c, 1.2);
    const QRectF body(0.8, 4, 13, 8);
    p.drawRoundedRect(body, 2, 2);
    fillOnly(p, c);
    p.drawRoundedRect(QRectF(14.4, 6.3, 1.4, 3.4), 0.6, 0.6);
    if (level > 0) p.drawRoundedRect(QRectF(2.4, 5.6, 9.8 * level, 4.8), 1, 1);
    if (bolt) {
        cutOut(p, [&] { p.drawPolygon(boltShape(0.62, QPointF(7.3, 8))); });
    }
}

void battery25(QPainter& p, const QColor& c) { battery(p, c, 0.25, false); }
void battery50(QPainter& p, const QColor& c) { battery(p, c, 0.5, false); }
void battery75(QPainter& p, const QColor& c) { battery(p, c, 0.75, false); }
void battery100(QPainter& p, const QColor& c) { battery(p, c, 1.0, false); }
void battery100Bolt(QPainter& p, const QColor& c) { battery(p, c, 1.0, true); }

void fanFill(QPainter& p, const QColor& c) {
    fillOnly(p, c);
    // Three blades 120 degrees apart. save/restore around each blade undo its translate and
    // rotate, so each turn starts from the unrotated painter.
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(8, 8);
        p.rotate(i * 120.0);
        QPainterPath blade;
        blade.moveTo(0, 0);
        blade.cubicTo(-1, -3, -4, -6.5, -0.5, -7.2);
        blade.cubicTo(3, -7.5, 3.2, -3, 0, 0);
        p.drawPath(blade);
        p.restore();
    }
    p.drawEllipse(QPointF(8, 8), 1.9, 1.9);
}

struct Entry {
    std::string_view name;
    Draw draw;
};

// Searched in order by find with exact name matches.
constexpr std::array<Entry, 25> glyphs{{
    {"clock.badge.questionmark", clockBadgeQuestionmark},
    {"chart.line.uptrend.xyaxis", chartLineUptrend},
    {"bolt.slash", boltSlash},
    {"thermometer.medium", thermometer},
    {"network", network},
    {"arrow.down", arrowDown},
    {"arrow.up", arrowUp},
    {"arrow.down.circle.fill", arrowDownCircle},
    {"arrow.up.circle.fill", arrowUpCircle},
    {"leaf", leaf},
    {"leaf.fill", leafFill},
    {"arrow.clockwise", arrowClockwise},
    {"record.circle", recordCircle},
    {"play.fill", playFill},
    {"stop.fill", stopFill},
    {"rectangle.inset.filled", rectangleInset},
    {"doc.on.doc", docOnDoc},
    {"gearshape", gearshape},
    {"battery.25", battery25},
    {"battery.50", battery50},
    {"battery.75", battery75},
    {"battery.100", battery100},
    {"battery.100.bolt", battery100Bolt},
    {"fan.fill", fanFill},
    {"info.circle", infoCircle},
}};

// The app's own marks, shared with the tray and the settings window.
std::optional<Icons::Symbol> shared(std::string_view name) {
    // These names are drawn by Icons rather than the table. paint checks them first, so a table
    // entry with the same name would never be used.
    if (name == "bolt.fill") return Icons::Symbol::boltFill;
    if (name == "power") return Icons::Symbol::power;
    if (name == "exclamationmark.triangle.fill") return Icons::Symbol::exclamationmarkTriangleFill;
    return std::nullopt;
}

// Linear scan; nullptr for any name missing from the table.
Draw find(std::string_view name) {
    for (const auto& entry : glyphs) {
        if (entry.name == name) return entry.draw;
    }
    return nullptr;
}

}  // namespace

// True when either source knows the name.
bool isKnownForTesting(std::string_view name) { return shared(name) || find(name) != nullptr; }

void paint(QPainter& painter, const QRectF& box, std::string_view name, const QColor& color) {
    if (const auto symbol = shared(name)) {
        // Shared symbols become a pixmap of the box's shorter side, rounded and at least 1 px, at
        // the target device's pixel ratio, centred. A 20 x 12 box gives a 12 px image drawn at its
        // centre minus 6.
        const qreal side = std::min(box.width(), box.height());
        const int size = std::max(1, qRound(side));
        painter.drawPixmap(box.center() - QPointF(side / 2, side / 2),
                           Icons::pixmap(*symbol, size, color, painter.device()->devicePixelRatioF()));
        return;
    }
    const Draw draw = find(name);
    if (!draw) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(box.width(), box.height());
    // Maps the design square onto the largest centred square: a 32 x 24 box at the origin gives
    // side 24, scale 1.5 and an origin at (4, 0).
    painter.translate(box.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 16.0, side / 16.0);
    draw(painter, color);
    painter.restore();
}

QPixmap pixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio) {
    // Entries are never removed, so every distinct name, colour, size and ratio combination adds
    // one that lives until exit.
    static QHash<QString, QPixmap> cache;
    // The key joins name, colour with alpha as hex ARGB, logical size and ratio, separated by '|'.
    const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + '|' +
                        QString::number(color.rgba(), 16) + '|' + QString::number(size) + '|' +
                        QString::number(devicePixelRatio);
    if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
    // The image is sized in device pixels; size 16 at ratio 2 gives 32 x 32. Setting the ratio
    // lets paint keep working in 16-unit logical coordinates.
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own scope so painting has ended before the image is cached and
        // returned. An unknown name still yields and caches a transparent pixmap.
        QPainter painter(&image);
        paint(painter, QRectF(0, 0, size, size), name, color);
    }
    cache.insert(key, image);
    return image;
}

}  // namespace pylonix::SymbolIcon
