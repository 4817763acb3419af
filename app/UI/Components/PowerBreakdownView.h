/*
 * Declares the dashboard's power section as a SectionBox whose setModel takes the section model
 * and, optionally, the advanced metrics model. Each kind of row is a small struct of widget
 * pointers made by a static factory. The component bars and both process-activity lists are fixed
 * arrays of five rows. The source and pro metric rows are vectors kept next to the layout they are
 * placed in.
 */
#pragma once
// The "Power" section: headline reading and bar, component or helper bars,
// the total-power trend, and (when switched on) the advanced block.
#include <array>
#include <vector>
#include "UI/Components/DashboardPainted.h"
#include "UI/ViewModels/PowerAdvancedModel.h"
#include "UI/ViewModels/PowerSectionModel.h"

class QStackedWidget;

namespace pylonix {
class SparklineView;
}

namespace pylonix::dashboard {

class PowerBreakdownView final : public SectionBox {
public:
    explicit PowerBreakdownView(QWidget* parent = nullptr);
    // `advanced` absent: the advanced block is hidden.
    void setModel(const PowerSectionModel& model, const AdvancedMetricsModel* advanced);

private:
    struct BarRow {
        QWidget* widget;
        QLabel* label;
        FillBar* bar;
        QLabel* value;
    };
    struct MetricRowWidgets {
        QWidget* widget;
        QLabel* label;
        QLabel* value;
    };
    struct ActivityRow {
        QWidget* widget;
        ElidedLabel* name;
        QLabel* energy;
        QLabel* cpu;
        QLabel* wake;
    };
    static BarRow makeBarRow();
    static MetricRowWidgets makeMetricRow();
    static ActivityRow makeActivityRow();
    static void setBar(BarRow& row, const PowerBar& bar);
    // Gets the target layout along with the row vector, because metric rows sit in a vector of no
    // fixed length, unlike the five-row arrays.
    static void setMetricRows(std::vector<MetricRowWidgets>& rows, QLayout* into,
                              const std::vector<MetricRow>& model);
    void setAdvanced(const AdvancedMetricsModel& model);
    void setActivityRows(const std::vector<ProcessActivityRow>& rows);
    void setProTelemetry(const std::optional<ProTelemetryBlock>& block);

    QLabel* title_;
    QLabel* summary_;
    QLabel* value_;
    BarRow headlineBar_;
    QWidget* bars_;
    // Fixed at five, so at most five component or helper bars can be shown at once.
    std::array<BarRow, 5> barRows_;
    QWidget* attribution_;
    QLabel* attributionNote_;
    SparklineView* sparkline_;

    QWidget* advanced_;
    std::vector<MetricRowWidgets> sourceRows_;
    QLayout* sourceLayout_;
    QStackedWidget* activityStack_;  // the status or the rows
    QLabel* activityPlaceholder_;
    // Five rows here and in proProcessRows_, which caps each process list at five entries.
    std::array<ActivityRow, 5> activityRows_;
    QWidget* proBlock_;
    std::vector<MetricRowWidgets> proRows_;
    QLayout* proRowLayout_;
    QLabel* proError_;
    std::array<ActivityRow, 5> proProcessRows_;
    QLabel* proEmpty_;
};

}  // namespace pylonix::dashboard
