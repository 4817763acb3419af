#pragma once
// A session's power phases as a 12-point bar of coloured segments, with an
// optional legend of the phases merged by source and AC state. It takes the
// width its parent gives it.
#include <vector>

#include <QWidget>

#include "Sessions/Analysis/PowerSessionReport.h"

class QLabel;
class QPainter;
class QRectF;
class QVBoxLayout;

namespace pylonix::DropdownParts {
class Dot;
}

namespace pylonix::history {

// The bar alone, painted into `bar` (the session list draws it for each
// visible row); colours follow `widget`'s palette.
void paintPhaseBar(QPainter& painter, const QRectF& bar, const std::vector<PowerSessionPhaseDigest>& phases,
                   const QWidget* widget);

class PowerSourcePhaseStrip final : public QWidget {
public:
    PowerSourcePhaseStrip(std::vector<PowerSessionPhaseDigest> phases, bool showsLegend, QWidget* parent = nullptr);

    // Updates the bar and the legend in place; nothing when the phases are
    // unchanged.
    void setPhases(std::vector<PowerSessionPhaseDigest> phases);
    const std::vector<PowerSessionPhaseDigest>& phases() const { return phases_; }
    bool showsLegend() const { return showsLegend_; }

private:
    class Bar;
    struct LegendRow {
        QWidget* widget;
        DropdownParts::Dot* dot;
        QLabel* label;
        QLabel* duration;
        QLabel* delta;
    };
    void updateLegend();

    std::vector<PowerSessionPhaseDigest> phases_;
    bool showsLegend_;
    Bar* bar_;
    QWidget* legend_ = nullptr;
    std::vector<LegendRow> legendRows_;
};

}  // namespace pylonix::history
