#pragma once
// The "Battery" section: capacity ring beside the status rows.
#include <array>
#include "UI/Components/DashboardPainted.h"
#include "UI/ViewModels/BatterySectionModel.h"

namespace pylonix::dashboard {

class BatteryGaugeView final : public SectionBox {
public:
    explicit BatteryGaugeView(QWidget* parent = nullptr);
    void setModel(const BatterySectionModel& model);

private:
    struct Row {
        QWidget* widget;
        QLabel* label;
        QLabel* value;
    };
    CapacityRing* ring_;
    QWidget* weakCharger_;
    std::array<Row, 6> rows_{};  // status, time, health, cycles, power, temperature
};

}  // namespace pylonix::dashboard
