/*
 * Checks the Sparkline helpers. catmullRomPath turns points into one cubic segment per gap,
 * passing through each point with matching tangents and no backward step in x. areaPath closes a
 * line down to a baseline, and valueRange, place and baselineY map values into a Frame. The tests
 * also check which Content value content returns for sample arguments. The local bezier evaluates
 * a segment so the curve can be sampled between its points.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "UI/ViewModels/SparklinePath.h"

namespace pylonix::Sparkline {
namespace {

// Bernstein form of a cubic: t = 0 gives p0 and t = 1 gives s.end, since a + b + c + d is always
// 1.
Point bezier(Point p0, const CubicSegment& s, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * s.control1.x + c * s.control2.x + d * s.end.x,
            a * p0.y + b * s.control1.y + c * s.control2.y + d * s.end.y};
}

TEST(SparklinePath, PassesThroughEveryPointAndStaysSmooth) {
    const std::vector<Point> points{{0, 40}, {10, 5}, {20, 48}, {30, 47}, {40, 10}, {50, 30}};
    const Path path = catmullRomPath(points);
    ASSERT_EQ(path.segments.size(), points.size() - 1);
    EXPECT_EQ(path.start, points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_EQ(path.segments[i - 1].end, points[i]);
    // At each inner point the incoming and outgoing tangents are parallel (no kink).
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        // in runs from the previous segment's second control into point i; out runs from point i
        // to the next segment's first control.
        const Point in{points[i].x - path.segments[i - 1].control2.x, points[i].y - path.segments[i - 1].control2.y};
        const Point out{path.segments[i].control1.x - points[i].x, path.segments[i].control1.y - points[i].y};
        // A cross product near zero means in and out are parallel; the positive dot product below
        // rules out opposite directions, which would be a cusp.
        EXPECT_NEAR(in.x * out.y - in.y * out.x, 0, 1e-9) << i;
        EXPECT_GT(in.x * out.x + in.y * out.y, 0) << i;
    }
    // The curve moves forward in x everywhere (centripetal: no loops back).
    Point previous = path.start;
    for (const auto& segment : path.segments) {
        Point from = previous;
        // Twenty samples per segment; each may trail the previous x by at most 1e-9.
        for (int k = 1; k <= 20; ++k) {
            const Point p = bezier(from, segment, k / 20.0);
            EXPECT_GE(p.x, previous.x - 1e-9);
            previous = p;
        }
        // The next segment starts at this endpoint, which bezier takes as its p0.
        previous = segment.end;
    }
}

TEST(SparklinePath, FlatTwoPointAndDegenerateInputs) {
    const Path flat = catmullRomPath({{0, 7}, {5, 7}, {10, 7}});
    for (const auto& s : flat.segments) {
        EXPECT_DOUBLE_EQ(s.control1.y, 7);
        EXPECT_DOUBLE_EQ(s.control2.y, 7);
    }
    const Path two = catmullRomPath({{0, 0}, {30, 9}});
    ASSERT_EQ(two.segments.size(), 1u);
    EXPECT_EQ(two.segments[0].end, (Point{30, 9}));
    // With two points the first control sits a third along the chord, (30, 9) / 3 = (10, 3), so
    // the segment is a straight line.
    EXPECT_DOUBLE_EQ(two.segments[0].control1.x, 10);  // on the chord: one straight segment
    EXPECT_DOUBLE_EQ(two.segments[0].control1.y, 3);

    EXPECT_TRUE(catmullRomPath({}).segments.empty());
    EXPECT_TRUE(catmullRomPath({{1, 2}}).segments.empty());
    // A zero-length gap between the first two points must still yield finite controls.
    const Path repeated = catmullRomPath({{0, 0}, {0, 0}, {5, 5}});
    for (const auto& s : repeated.segments) {
        EXPECT_TRUE(std::isfinite(s.control1.x) && std::isfinite(s.control1.y));
        EXPECT_TRUE(std::isfinite(s.control2.x) && std::isfinite(s.control2.y));
    }
}

TEST(SparklinePath, AreaTopIsTheLineClosedToTheBaseline) {
    const Path line = catmullRomPath({{0, 10}, {10, 2}, {20, 6}});
    const AreaPath area = areaPath(line, 50);
    EXPECT_EQ(area.top, line);
    // The baseline runs from below the last point (x 20) back to below the first (x 0), both at y
    // 50.
    EXPECT_EQ(area.baselineEnd, (Point{20, 50}));
    EXPECT_EQ(area.baselineStart, (Point{0, 50}));
}

TEST(SparklineGeometry, RangeHoldsZeroAndPlacesPointsByIndex) {
    const std::vector<double> positive{3, 9, 6};
    const std::vector<double> negative{-2, 4};
    const std::vector<double> zeros{0, 0};
    const std::vector<double> nan{std::nan(""), 5};
    // The range always includes zero, so {3, 9, 6} gives 0…9. All zeros or no series gives 0…1,
    // never a zero span, and NaN is skipped.
    EXPECT_EQ(valueRange({&positive}), (Range{0, 9}));
    EXPECT_EQ(valueRange({&positive, &negative}), (Range{-2, 9}));
    EXPECT_EQ(valueRange({&zeros}), (Range{0, 1}));
    EXPECT_EQ(valueRange({&nan}), (Range{0, 5}));
    EXPECT_EQ(valueRange({}), (Range{0, 1}));

    const Frame frame{10, 20, 100, 50};
    const auto points = place(positive, 5, valueRange({&positive}), frame);
    ASSERT_EQ(points.size(), 3u);
    // Five slots across width 100 give a step of 100 / 4 = 25, so index 1 sits at x 35. The value
    // 3 in 0…9 lies 6/9 of the height down from the top at 20; the value 9 lies at the top.
    EXPECT_EQ(points[0], (Point{10, 20 + 50 * 6.0 / 9}));
    EXPECT_EQ(points[1], (Point{35, 20}));
    // baselineY is the y of value zero: for 0…9 that is the frame's bottom, 70; for -2…8, zero is
    // 2/10 of 50 above the bottom, giving 60.
    EXPECT_DOUBLE_EQ(baselineY(Range{0, 9}, frame), 70);
    EXPECT_DOUBLE_EQ(baselineY(Range{-2, 8}, frame), 60);
    EXPECT_DOUBLE_EQ(place(nan, 2, Range{0, 5}, frame)[0].y, 70);  // not finite: on the baseline
}

TEST(SparklineGeometry, ContentByCase) {
    // With second argument 0, first arguments 0 and 1 give collecting and 2 gives single; a
    // nonzero second argument gives series in both cases shown.
    EXPECT_EQ(content(0, 0), Content::collecting);
    EXPECT_EQ(content(1, 0), Content::collecting);
    EXPECT_EQ(content(2, 0), Content::single);
    EXPECT_EQ(content(10, 1), Content::series);
    EXPECT_EQ(content(0, 2), Content::series);  // never the collecting text with series
}

}  // namespace
}  // namespace pylonix::Sparkline
