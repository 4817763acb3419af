#pragma once
// The "Fans" section: each fan's speed over a linear gauge of its range.
#include <vector>
#include "UI/Components/DashboardPainted.h"
#include "UI/ViewModels/FanSectionModel.h"

namespace pylonix::dashboard {

class FanSectionView final : public SectionBox {
public:
    explicit FanSectionView(QWidget* parent = nullptr);
    void setModel(const std::vector<FanRow>& fans);

private:
    struct Row {
        QWidget* widget;
        QLabel* name;
        QLabel* rpm;
        FillBar* gauge;
        QLabel* min;
        QLabel* max;
    };
    Row makeRow();
    std::vector<Row> rows_;
};

}  // namespace pylonix::dashboard
