// The session history's small widgets: the shrinking one-line value, the
// phase strip's legend updating in place, and outside text kept plain.
#include <QLabel>

#include <gtest/gtest.h>

#include "UI/Sessions/PowerSourcePhaseStrip.h"
#include "UI/Sessions/ReportTiles.h"

namespace pylonix::history {
namespace {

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

std::vector<QLabel*> visibleLabels(QWidget* root) {
    std::vector<QLabel*> out;
    for (auto* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) out.push_back(label);
    return out;
}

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
        const double scale = label.shownFont().pointSizeF() / label.font().pointSizeF();
        EXPECT_GE(scale, c.minScale - 1e-9) << c.widthFraction;
        EXPECT_LE(scale, c.maxScale + 1e-9) << c.widthFraction;
        EXPECT_EQ(label.shownText() != label.text(), c.cut) << c.widthFraction;
        if (!c.cut) {
            EXPECT_LE(QFontMetrics(label.shownFont()).horizontalAdvance(label.shownText()), label.width())
                << c.widthFraction;
        }
    }
}

TEST(PhaseStripWidget, LegendRowsFollowThePhasesInPlace) {
    PowerSourcePhaseStrip strip({phase("batteryDischarge", false, 600, "<b>Battery</b>", -5),
                                 phase("batteryChargeInput", true, 60, "Charging"),
                                 phase("batteryDischarge", false, 300, "ignored", -2)},
                                true);
    strip.resize(300, 80);
    auto* legend = strip.findChild<QWidget*>("phaseLegend");
    ASSERT_NE(legend, nullptr);
    auto texts = [&] {
        QStringList out;
        for (auto* l : visibleLabels(legend)) out << l->text();
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{"<b>Battery</b>", "15m 0s", "-7%", "Charging", "1m 0s"}));
    for (auto* l : visibleLabels(legend)) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    const auto before = legend->findChildren<QLabel*>().size();

    strip.setPhases({phase("other", true, 10, "Adapter")});
    EXPECT_EQ(texts(), (QStringList{"Adapter", "10s"}));
    EXPECT_EQ(legend->findChildren<QLabel*>().size(), before);  // rows reused, not rebuilt
    EXPECT_FALSE(strip.grab().isNull());

    PowerSourcePhaseStrip bare({phase("other", true, 10, "Adapter")}, false);
    EXPECT_EQ(bare.findChild<QWidget*>("phaseLegend"), nullptr);
    EXPECT_TRUE(visibleLabels(&bare).empty());
}

}  // namespace
}  // namespace pylonix::history
