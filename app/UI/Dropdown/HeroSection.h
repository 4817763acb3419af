#pragma once
// The dropdown's top row: the figure of the graph's mode (or the two network
// rates), the adapter pill and context lines, and the copy-report and
// dashboard buttons.
#include <QWidget>
#include <array>
#include <functional>

#include "UI/ViewModels/DropdownModel.h"

class QLabel;
class QStackedLayout;
class QToolButton;

namespace pylonix::DropdownParts {
class Dot;
class RoundedPanel;
}  // namespace pylonix::DropdownParts

namespace pylonix::DropdownSections {

class HeroSection final : public QWidget {
public:
    HeroSection(QWidget* parent, std::function<void()> copyReport, std::function<void()> openDashboard);

    // Returns whether a line appeared or disappeared.
    bool apply(const Dropdown::HeroModel& hero);
    void applyCopyButton(const Dropdown::CopyButtonModel& copy);

private:
    QStackedLayout* heroFace_ = nullptr;
    QWidget* heroFigure_ = nullptr;
    QLabel* heroIcon_ = nullptr;
    QLabel* heroValue_ = nullptr;
    QLabel* heroUnit_ = nullptr;
    QWidget* heroRates_ = nullptr;
    std::array<QLabel*, 2> rateIcons_{};
    std::array<QLabel*, 2> rateTexts_{};
    DropdownParts::RoundedPanel* pill_ = nullptr;
    QLabel* pillIcon_ = nullptr;
    QLabel* pillText_ = nullptr;
    struct ContextRow {
        QWidget* row = nullptr;
        DropdownParts::Dot* dot = nullptr;
        QLabel* text = nullptr;
    };
    std::array<ContextRow, 3> context_{};
    QToolButton* copyButton_ = nullptr;
    QToolButton* dashboardButton_ = nullptr;
};

}  // namespace pylonix::DropdownSections
