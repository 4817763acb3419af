#pragma once
// The "Thermal" section: state badge, pressure, Low Power Mode, the
// representative reading and the curated sensor list.
#include <array>
#include "UI/Components/DashboardPainted.h"
#include "UI/ViewModels/ThermalSectionModel.h"

namespace pylonix::dashboard {

class ThermalSectionView final : public SectionBox {
public:
    explicit ThermalSectionView(QWidget* parent = nullptr);
    void setModel(const ThermalSectionModel& model);

private:
    struct SensorRow {
        QWidget* widget;
        QLabel* label;
        QLabel* value;
    };
    CapsuleLabel* badge_;
    QLabel* pressure_;
    QLabel* pressureLevel_;
    QWidget* lowPower_;
    QWidget* representative_;
    QLabel* representativeLabel_;
    QLabel* note_;
    QWidget* sensors_;
    std::array<SensorRow, 12> sensorRows_{};
    QLabel* curatedFrom_;
};

}  // namespace pylonix::dashboard
