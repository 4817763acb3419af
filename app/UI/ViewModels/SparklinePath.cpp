/*
 * Builds a sparkline's drawing geometry in steps run in order. valueRange picks a y range holding
 * every finite value and zero, and place maps each series into the frame. catmullRomPath turns the
 * placed points into cubic Bézier pieces, which areaPath closes down to baselineY. Each piece's
 * controls come from its two end points and their outer neighbours; at either end of a series, the
 * end point stands in for the missing neighbour.
 */
#include "UI/ViewModels/SparklinePath.h"

#include <algorithm>
#include <cmath>

namespace pylonix::Sparkline {

namespace {

Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

double knotDistance(Point a, Point b, double alpha) {
    const Point d = b - a;
    // Raising the squared length to alpha / 2 gives length^alpha: for d = (3, 4) and alpha 0.5
    // that is 25^0.25, about 2.24.
    return std::pow(d.x * d.x + d.y * d.y, alpha / 2);
}

// The Bézier control next to `near` on the Catmull-Rom piece near -> far,
// whose neighbour beyond `near` is `outer`; dOuter = |outer near|^a and
// dChord = |near far|^a. Without that neighbour (dOuter 0) the tangent
// points along the chord.
Point control(Point near, Point far, Point outer, double dOuter, double dChord) {
    // The fallback control sits a third of the way along the chord: near (0, 0), far (3, 6) gives
    // (1, 2).
    if (dOuter <= 0) return {near.x + (far.x - near.x) / 3, near.y + (far.y - near.y) / 3};
    const double a = 2 * dOuter * dOuter + 3 * dOuter * dChord + dChord * dChord;
    const double n = 3 * dOuter * (dOuter + dChord);
    return {(dOuter * dOuter * far.x - dChord * dChord * outer.x + a * near.x) / n,
            (dOuter * dOuter * far.y - dChord * dChord * outer.y + a * near.y) / n};
}

CubicSegment piece(Point p0, Point p1, Point p2, Point p3, double alpha) {
    const double chord = knotDistance(p1, p2, alpha);
    // A zero-length chord yields a piece with both controls on its end point, so the curve does
    // not move.
    if (chord <= 0) return {p1, p2, p2};
    return {control(p1, p2, p0, knotDistance(p0, p1, alpha), chord),
            control(p2, p1, p3, knotDistance(p2, p3, alpha), chord), p2};
}

}  // namespace

Path catmullRomPath(const std::vector<Point>& points, double alpha) {
    Path path;
    if (points.empty()) return path;
    path.start = points.front();
    const std::size_t n = points.size();
    // n is at least 1 here, so n - 1 cannot wrap; a single point gives a path with a start and no
    // segments.
    path.segments.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Point p1 = points[i];
        const Point p2 = points[i + 1];
        // At either end the missing neighbour repeats the point itself, so its knot distance is 0
        // and control falls back to the chord direction.
        const Point p0 = i > 0 ? points[i - 1] : p1;
        const Point p3 = i + 2 < n ? points[i + 2] : p2;
        path.segments.push_back(piece(p0, p1, p2, p3, alpha));
    }
    return path;
}

AreaPath areaPath(const Path& curve, double baseline) {
    // An empty curve drops to the baseline from its start point.
    const Point end = curve.segments.empty() ? curve.start : curve.segments.back().end;
    return {curve, {end.x, baseline}, {curve.start.x, baseline}};
}

Range valueRange(const std::vector<const std::vector<double>*>& series) {
    // Starting both bounds at 0 keeps zero inside the range: values {3, 8} give 0...8, and {-2, 5}
    // give -2...5.
    double low = 0;
    double high = 0;
    for (const auto* values : series) {
        for (double v : *values) {
            if (!std::isfinite(v)) continue;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    // Since low <= 0 <= high always holds, this only triggers when every finite value is 0 or none
    // is finite, giving 0...1.
    if (!(high > low)) high = low + 1;
    return {low, high};
}

std::vector<Point> place(const std::vector<double>& values, std::size_t pointCount, Range range, Frame frame) {
    std::vector<Point> points;
    points.reserve(values.size());
    // The step comes from pointCount, not from this series' length, so a shorter series ends left
    // of the frame's right edge. With a single position every point sits at the left edge.
    const double stepX = pointCount > 1 ? frame.width / static_cast<double>(pointCount - 1) : 0;
    const double span = range.high - range.low;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = std::isfinite(values[i]) ? std::clamp(values[i], range.low, range.high) : 0.0;
        // y is flipped so that high values sit near the top: range 0...10, height 100 and a value
        // of 7 give top + 30.
        points.push_back({frame.left + stepX * static_cast<double>(i),
                          frame.top + frame.height * (range.high - v) / span});
    }
    return points;
}

double baselineY(Range range, Frame frame) {
    // valueRange always includes zero, so the clamp only changes ranges built elsewhere.
    const double zero = std::clamp(0.0, range.low, range.high);
    return frame.top + frame.height * (range.high - zero) / (range.high - range.low);
}

Content content(std::size_t valueCount, std::size_t seriesCount) {
    if (seriesCount > 0) return Content::series;
    // Any named series wins whatever valueCount is; otherwise the single line needs two values to
    // be drawn.
    return valueCount < 2 ? Content::collecting : Content::single;
}

}  // namespace pylonix::Sparkline
