#pragma once
// Geometry of the small trend chart: values placed by position, a y range
// that always holds the zero baseline, and a centripetal Catmull-Rom curve
// through every point, shared by the line and the top of the area under it.
#include <cstddef>
#include <vector>

namespace pylonix::Sparkline {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// One cubic Bézier piece from the previous end point.
struct CubicSegment {
    Point control1;
    Point control2;
    Point end;
    bool operator==(const CubicSegment&) const = default;
};

struct Path {
    Point start;
    std::vector<CubicSegment> segments;  // one per pair of neighbouring points
    bool operator==(const Path&) const = default;
};

// The curve through `points` (in drawing coordinates, so the centripetal
// spacing follows what is seen); alpha 0.5 is centripetal. Empty input gives
// an empty path at the origin.
Path catmullRomPath(const std::vector<Point>& points, double alpha = 0.5);

// The filled area: the curve, then straight down to the baseline and back
// along it to the start.
struct AreaPath {
    Path top;
    Point baselineEnd;
    Point baselineStart;
};
AreaPath areaPath(const Path& curve, double baselineY);

// Value range of the chart: the values' range widened to hold 0 (the area's
// baseline); a flat range is widened by 1. Values that are not finite are
// ignored.
struct Range {
    double low = 0;
    double high = 1;
    bool operator==(const Range&) const = default;
};
Range valueRange(const std::vector<const std::vector<double>*>& series);

// Drawing area: x grows to the right, y grows downwards.
struct Frame {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// Value i of a series at x = i, spread over `pointCount` positions (the
// longest series), y by `range`; a value that is not finite sits on 0.
std::vector<Point> place(const std::vector<double>& values, std::size_t pointCount, Range range, Frame frame);
double baselineY(Range range, Frame frame);

// What the chart shows: several series, the collecting text (a single series
// with fewer than two values), or a single series.
enum class Content { series, collecting, single };
Content content(std::size_t valueCount, std::size_t seriesCount);

}  // namespace pylonix::Sparkline
