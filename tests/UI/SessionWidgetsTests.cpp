// The session history's small widgets: the shrinking one-line value, the
// phase strip's legend and the report cards updating in place, and outside
// text (labels, process names, messages) kept plain.
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include "UI/Components/AdaptiveGridLayout.h"
#include "UI/Components/PowerSourcePhaseStrip.h"
#include "UI/Components/SparklineView.h"
#include "UI/Components/Theme.h"
#include "UI/Sessions/ReportCards.h"
#include "UI/Sessions/ReportTiles.h"

namespace pylonix::history {
namespace {

// Builds one phase digest for the strip tests. The delta defaults to nullopt, and the single-phase
// cases below leave it out; their expected legend then has no percent text.
PowerSessionPhaseDigest phase(std::string kind, std::optional<bool> ac, double seconds, std::string label,
                              std::optional<std::int64_t> delta = std::nullopt) {
    PowerSessionPhaseDigest p;
    p.sourceKind = std::move(kind);
    p.sourceLabel = std::move(label);
    p.acConnected = ac;
    p.durationSeconds = seconds;
    p.batteryPercentDelta = delta;
    return p;
}

// isVisibleTo(root) asks whether the label would show if root were shown. Hidden legend rows or
// card lines are left out even while root itself is off screen.
std::vector<QLabel*> visibleLabels(QWidget* root) {
    std::vector<QLabel*> out;
    for (auto* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) out.push_back(label);
    return out;
}

// The visible texts in reading order: by line (centres within a few
// pixels), then left to right. Each must be plain text.
std::vector<std::string> shownTexts(QWidget* root) {
    // Laid out as the report places it: in a column of a given width.
    QWidget host;
    // The layout is parented to the stack-allocated host, so it and the host's child widgets die
    // when this function returns.
    auto* column = new QVBoxLayout(&host);
    column->addWidget(root);
    column->addStretch();
    // The fixed 360-pixel width decides how rows wrap, so expected orders below hold for this
    // width. The stretch and tall height keep the content packed at the top.
    host.resize(360, 900);
    host.show();
    root->show();  // shown again after an earlier call took it out of its host
    // Nested layouts settle over a few rounds of posted layout requests.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    struct Placed {
        QPoint centre;
        QLabel* label;
    };
    std::vector<Placed> placed;
    // Centres are mapped into root's coordinates so labels nested in different sub-widgets can be
    // compared on one grid.
    for (auto* label : visibleLabels(root)) placed.push_back({label->mapTo(root, label->rect().center()), label});
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        // Centres within 3 pixels vertically count as one line and go left to right. For example,
        // y 10 and 12 compare by x, while y 10 and 20 compare by y.
        if (std::abs(a.centre.y() - b.centre.y()) > 3) return a.centre.y() < b.centre.y();
        return a.centre.x() < b.centre.x();
    });
    // Root must be detached before host goes out of scope, since host's destructor deletes its
    // child widgets and root is one of them.
    std::vector<std::string> out;
    root->setParent(nullptr);  // the caller owns it
    for (const auto& p : placed) {
        // Plain text format is what keeps markup in outside strings, such as "<b>Battery</b>",
        // shown literally rather than rendered.
        EXPECT_EQ(p.label->textFormat(), Qt::PlainText) << p.label->text().toStdString();
        out.push_back(p.label->text().toStdString());
    }
    return out;
}

using Texts = std::vector<std::string>;

TEST(FittingLabel, ShrinksToThreeQuartersThenCuts) {
    FittingLabel label(QFont("DejaVu Sans", 10));
    label.setText("1234.5 Wh over 12h 30m");
    const int full = QFontMetrics(label.font()).horizontalAdvance(label.text());
    struct Case {
        double widthFraction;
        double minScale;
        double maxScale;
        bool cut;
    };
    for (const auto& c : std::vector<Case>{{1.2, 1.0, 1.0, false},
                                           {1.0, 1.0, 1.0, false},
                                           {0.9, 0.8, 0.9, false},
                                           {0.6, 0.75, 0.75, true},
                                           {0.1, 0.75, 0.75, true}}) {
        label.resize(static_cast<int>(full * c.widthFraction), 20);
        // The scale is read as the ratio of the shown font's point size to the set font's.
        const double scale = label.shownFont().pointSizeF() / label.font().pointSizeF();
        EXPECT_GE(scale, c.minScale - 1e-9) << c.widthFraction;
        EXPECT_LE(scale, c.maxScale + 1e-9) << c.widthFraction;
        // A cut is detected only as the shown text differing from the set text.
        EXPECT_EQ(label.shownText() != label.text(), c.cut) << c.widthFraction;
        if (!c.cut) {
            // The fit check applies only to uncut cases, where the shrunk font alone must make the
            // whole text fit.
            EXPECT_LE(QFontMetrics(label.shownFont()).horizontalAdvance(label.shownText()), label.width())
                << c.widthFraction;
        }
    }
}

// The report's grids take fewer columns rather than cut a tile's texts: at
// any width from the grid's narrowest, every detail, value and trace value
// shows whole.
TEST(ReportGrids, FewerColumnsRatherThanCutTexts) {
    QWidget host;
    auto* grid = new dashboard::AdaptiveGridLayout(116, 8, &host);
    std::vector<MetricTile*> tiles;
    for (const auto& [label, value, detail] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"Duration", "30m 0s", "180 samples \u00B7 ~10.1s/sample"},
             {"Network", "157.1 MB / 20.7 MB", "Peak 146.5 KB/s / 19.5 KB/s"},
             {"Rate", "-26.0%/h", "Percent per hour"}}) {
        tiles.push_back(new MetricTile(label, value, detail));
        grid->addWidget(tiles.back());
    }
    auto* trace = new TraceCard("Network", "157.1 MB / 20.7 MB", {1, 2, 3}, {});
    grid->addWidget(trace);
    host.show();
    // A FittingLabel may shrink its font and still count as whole, so for it wholeness means its
    // shown text is unchanged. Other labels must have contents at least as wide as their text's
    // advance.
    const auto whole = [](QLabel* label) {
        if (auto* fitting = dynamic_cast<FittingLabel*>(label)) return fitting->shownText() == fitting->text();
        return label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text());
    };
    // Widths step by 23 pixels up to 820, sampling many column counts without testing every pixel.
    for (int width = grid->minimumSize().width(); width <= 820; width += 23) {
        // Each width gets the height the grid asks for at that width, so rows are never squeezed
        // and only the horizontal fit is under test.
        host.resize(width, grid->heightForWidth(width));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        for (QWidget* card : std::initializer_list<QWidget*>{tiles[0], tiles[1], tiles[2], trace})
            for (auto* label : card->findChildren<QLabel*>())
                EXPECT_TRUE(whole(label)) << "width " << width << ": " << label->text().toStdString();
    }
}

// A chart's text in place of the chart is written within it: wrapped at
// spaces while lines fit its height, the last line (or a word wider than the
// chart) elided; never cut at both ends.
TEST(SparklineEmptyText, WrapsOrElidesToTheChart) {
    const QString text = QStringLiteral("No temperature readings");
    // Expected widths come from the caption font's metrics, so the cases are sized for the text as
    // the chart draws it.
    const QFontMetrics metrics(Theme::font(Theme::FontRole::caption));
    const int full = metrics.horizontalAdvance(text);
    const int line = metrics.height();
    struct Case {
        const char* name;
        int width;
        int height;
        int lines;  // expected line count
        bool elided;
    };
    // The narrow cases take the width of "No temperature" plus 4 pixels, so "readings" must go to
    // a second line. With only line + 2 pixels of height there is room for one line, which then
    // carries the ellipsis. At two thirds of "temperature" that word cannot fit on its own line,
    // and three elided-or-wrapped lines are expected.
    for (const auto& c : std::vector<Case>{
             {"wide", full + 8, 58, 1, false},
             {"narrow, two lines", metrics.horizontalAdvance(QStringLiteral("No temperature")) + 4, 58, 2, false},
             {"narrow, one line of room", metrics.horizontalAdvance(QStringLiteral("No temperature")) + 4, line + 2, 1,
              true},
             {"narrower than a word", metrics.horizontalAdvance(QStringLiteral("temperature")) * 2 / 3, 58, 3, true}}) {
        SCOPED_TRACE(c.name);
        SparklineView chart;
        chart.setEmptyText(text);
        chart.resize(c.width, c.height);
        const QStringList shown = chart.shownText().split(QLatin1Char('\n'));
        EXPECT_EQ(shown.size(), c.lines) << chart.shownText().toStdString();
        for (const auto& part : shown) {
            EXPECT_FALSE(part.isEmpty());
            EXPECT_LE(metrics.horizontalAdvance(part), c.width) << part.toStdString();
        }
        // U+2026 is the single ellipsis character, so any elision shows up as that character in
        // the shown text.
        const bool elided = chart.shownText().contains(QChar(0x2026));
        EXPECT_EQ(elided, c.elided) << chart.shownText().toStdString();
        // What is not elided is the text itself, its words whole.
        if (!c.elided) EXPECT_EQ(shown.join(QLatin1Char(' ')), text);
        else EXPECT_TRUE(shown.front().startsWith(QStringLiteral("No"))) << shown.front().toStdString();
    }
}

TEST(PhaseStripWidget, LegendRowsFollowThePhasesInPlace) {
    // The two battery phases share a kind and merge into one legend row. It keeps the first label,
    // sums 600 + 300 s into "15m 0s" and adds -5 and -2 into "-7%", so the "ignored" label never
    // shows. The true argument asks for the legend.
    PowerSourcePhaseStrip strip({phase("batteryDischarge", false, 600, "<b>Battery</b>", -5),
                                 phase("batteryChargeInput", true, 60, "Charging"),
                                 phase("batteryDischarge", false, 300, "ignored", -2)},
                                true);
    auto* legend = strip.findChild<QWidget*>("phaseLegend");
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(shownTexts(&strip), (Texts{"<b>Battery</b>", "15m 0s", "-7%", "Charging", "1m 0s"}));
    const auto before = legend->findChildren<QLabel*>().size();

    strip.setPhases({phase("other", true, 10, "Adapter")});
    EXPECT_EQ(shownTexts(&strip), (Texts{"Adapter", "10s"}));
    EXPECT_EQ(legend->findChildren<QLabel*>().size(), before);  // rows reused, not rebuilt
    // Painting the strip after its phases change still yields an image.
    EXPECT_FALSE(strip.grab().isNull());

    // With false the strip builds no legend and shows no labels at all.
    PowerSourcePhaseStrip bare({phase("other", true, 10, "Adapter")}, false);
    EXPECT_EQ(bare.findChild<QWidget*>("phaseLegend"), nullptr);
    EXPECT_TRUE(visibleLabels(&bare).empty());
}

TEST(ReportCards, StoryShowsEpisodesAndHighlightsOnlyWhenPresent) {
    PowerSessionStory story{"A <b>quiet</b> hour on battery.", {}};
    SessionStoryCard card(story);
    EXPECT_EQ(shownTexts(&card), Texts{"A <b>quiet</b> hour on battery."});

    // Each episode carries a time range, a title, a text and highlights. The second episode's
    // empty highlights add no labels.
    story.episodes = {{"2:05 PM \u2013 2:40 PM", "Battery", "Drew 6 W.", {"peak 12 W", "-8%"}},
                      {"2:40 PM \u2013 3:00 PM", "Charging", "Charged.", {}}};
    card.set(story);
    EXPECT_EQ(shownTexts(&card),
              (Texts{"A <b>quiet</b> hour on battery.", "2:05 PM \u2013 2:40 PM", "Battery", "Drew 6 W.",
                           "peak 12 W", "-8%", "2:40 PM \u2013 3:00 PM", "Charging", "Charged."}));
    // Clearing the episodes through set() must return the card to the summary alone, hiding the
    // earlier episode rows.
    story.episodes.clear();
    card.set(story);
    EXPECT_EQ(shownTexts(&card), Texts{"A <b>quiet</b> hour on battery."});
}

TEST(ReportCards, ThermalAndSamplingLinesFollowTheirRecords) {
    PowerSessionThermalDigest digest;
    digest.peakTemperatureCelsius = 95;
    digest.timeAbove70C = 200;
    digest.thermalPressureWasTriggered = true;
    digest.maxThermalPressure = 2;
    // With true the peak is shown in Fahrenheit: 95 °C × 9/5 + 32 = 203 °F. The 200 s above 70 °C
    // shows as "3 min", with the threshold still written in Celsius.
    ThermalSummaryCard thermal(digest, true);
    EXPECT_EQ(shownTexts(&thermal), (Texts{"Peak 203\u00B0F", "Cool", "3 min above 70\u00B0C",
                                                 "The system reported thermal pressure (level 2)"}));
    // A zero time above 70 °C drops that line. The thermal-pressure line stays because its record
    // is unchanged.
    digest.timeAbove70C = 0;
    thermal.set(digest, false);
    EXPECT_EQ(shownTexts(&thermal), (Texts{"Peak 95\u00B0C", "Cool", "The system reported thermal pressure (level 2)"}));

    PowerSessionSamplingConfidence confidence;
    confidence.sampleCount = 3;
    SamplingConfidenceCard sampling(confidence);
    // With only a sample count set, the durations read "0s" and the median gap "--". Values come
    // before captions because the values sit on the upper line in reading order.
    EXPECT_EQ(shownTexts(&sampling), (Texts{"Sampling Confidence", "Dense", "0s", "0s", "3", "--",
                                                  "Wall clock", "Active sampled", "Samples", "Median gap"}));
    confidence.gapsOver60Seconds = 2;
    // 300 s of gaps shows as "5m 0s".
    confidence.totalGapSeconds = 300;
    // The four windows hold 10 to 13 samples. Only the first three are shown, so "12 samples"
    // appears and "13 samples" does not.
    for (int i = 0; i < 4; ++i) {
        PowerSessionDenseWindow w;
        w.index = i;
        w.sampleCount = 10 + i;
        w.confidence = "dense";
        confidence.denseWindows.push_back(w);
    }
    sampling.set(confidence);
    const auto texts = shownTexts(&sampling);
    const auto contains = [](const Texts& all, const char* text) { return std::ranges::count(all, text) > 0; };
    EXPECT_TRUE(contains(texts, "2 gaps over 60s, 5m 0s unsampled."));
    EXPECT_TRUE(contains(texts, "12 samples"));
    EXPECT_FALSE(contains(texts, "13 samples"));  // the first three windows only
}

TEST(ReportCards, FlagsAndChannelNotesKeepOutsideTextPlain) {
    PowerSessionMeasurementOverhead overhead;
    overhead.observed = true;
    overhead.processNames = {"<img src=x>", "top"};
    // The flag's first field, "flat", does not appear among the shown texts. Its level and sample
    // count show joined as "warning · 12 samples". Process names are joined with ", ", and markup
    // in them stays literal.
    AnalysisFlagsCard flags({{"flat", "warning", "Battery <i>flat</i> under load", 12}}, overhead);
    EXPECT_EQ(shownTexts(&flags), (Texts{"Analysis Flags", "Measurement overhead observed", "--",
                                               "<img src=x>, top", "Battery <i>flat</i> under load",
                                               "warning \u00B7 12 samples"}));
    // With overhead not observed and no flags, only the title remains.
    overhead.observed = false;
    flags.set({}, overhead);
    EXPECT_EQ(shownTexts(&flags), Texts{"Analysis Flags"});

    // The note's third field, "not shown", is absent from the expected texts, while its
    // markup-bearing name stays plain.
    TelemetryChannelNotesCard notes({{"SMC <b>total</b>", "high", "not shown", "Lags by a second."}});
    EXPECT_EQ(shownTexts(&notes), (Texts{"Telemetry Channels", "SMC <b>total</b>", "high", "Lags by a second."}));
}

}  // namespace
}  // namespace pylonix::history
