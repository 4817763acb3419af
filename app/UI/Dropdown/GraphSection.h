#pragma once
// The dropdown's history graph: the mode selector, the legend with the
// peak, and the sparkline (or a text while there is nothing to draw).
#include <QWidget>
#include <array>
#include <functional>
#include <string_view>

#include "UI/ViewModels/DropdownModel.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace pylonix {
class SparklineView;
}  // namespace pylonix

namespace pylonix::DropdownParts {
class Dot;
}  // namespace pylonix::DropdownParts

namespace pylonix::DropdownSections {

class GraphSection final : public QWidget {
public:
    // `chooseMode` gets the raw value of the mode button clicked.
    GraphSection(QWidget* parent, std::function<void(std::string_view raw)> chooseMode);

    // Returns whether the peak appeared or disappeared.
    bool apply(const Dropdown::Model& model);

private:
    std::array<QToolButton*, 3> modeButtons_{};
    DropdownParts::Dot* legendDot_ = nullptr;
    QLabel* legend_ = nullptr;
    QLabel* peak_ = nullptr;
    QStackedWidget* chartStack_ = nullptr;
    QLabel* emptyText_ = nullptr;
    SparklineView* sparkline_ = nullptr;
};

}  // namespace pylonix::DropdownSections
