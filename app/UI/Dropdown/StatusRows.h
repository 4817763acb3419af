#pragma once
// The dropdown's status rows: the battery, secondary and fan cells, the
// sensor strip, and the Low Power Mode line.
#include <QWidget>
#include <array>
#include <vector>

#include "UI/ViewModels/DropdownModel.h"

class QLabel;

namespace pylonix::DropdownSections {

class StatsRow final : public QWidget {
public:
    explicit StatsRow(QWidget* parent);
    // Returns whether a cell or fan line appeared or disappeared.
    bool apply(const Dropdown::Model& model);

private:
    struct StatCell {
        QWidget* box = nullptr;
        QLabel* icon = nullptr;
        QLabel* value = nullptr;
        QLabel* label = nullptr;
        QLabel* notice = nullptr;  // shown instead of `label` for a notice; only where one may come
    };
    // `nameElides`: the label names a sensor or reading (any length) and is
    // cut when the row is short of room; a notice in its place wraps instead.
    static StatCell makeStatCell(QWidget* parent, bool nameElides = false);
    // Returns whether the cell's label changed between a name and a notice (its height may change).
    static bool applyStatCell(StatCell& cell, const Dropdown::StatCellModel& model);

    StatCell batteryCell_;
    StatCell secondaryCell_;
    QLabel* fanIcon_ = nullptr;
    QWidget* fanColumn_ = nullptr;
    std::vector<QLabel*> fanLines_;  // grown as fans appear, never shrunk
    QLabel* fanLabel_ = nullptr;
};

class SensorStrip final : public QWidget {
public:
    explicit SensorStrip(QWidget* parent);
    // Returns whether the strip appeared or disappeared.
    bool apply(const Dropdown::Model& model);

private:
    struct SensorCell {
        QWidget* box = nullptr;
        QLabel* value = nullptr;
        QLabel* label = nullptr;
    };
    std::array<SensorCell, 3> sensors_{};
};

class LowPowerRow final : public QWidget {
public:
    explicit LowPowerRow(QWidget* parent);
    // Returns whether the row appeared or disappeared.
    bool apply(const Dropdown::Model& model);
};

}  // namespace pylonix::DropdownSections
