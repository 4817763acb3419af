#pragma once
// The dropdown's network rows: the live rates with the busiest process, and
// the data used since monitoring started.
#include <QWidget>
#include <array>

#include "UI/ViewModels/DropdownModel.h"

class QLabel;

namespace pylonix::DropdownParts {
class ElidingLabel;
}  // namespace pylonix::DropdownParts

namespace pylonix::DropdownSections {

class NetworkRow final : public QWidget {
public:
    explicit NetworkRow(QWidget* parent);
    // Returns whether the row appeared or disappeared.
    bool apply(const Dropdown::Model& model);

private:
    std::array<QLabel*, 2> networkArrows_{};
    std::array<QLabel*, 2> networkTexts_{};
    DropdownParts::ElidingLabel* networkProcess_ = nullptr;
};

class DataUsedRow final : public QWidget {
public:
    explicit DataUsedRow(QWidget* parent);
    // Returns whether the row appeared or disappeared.
    bool apply(const Dropdown::Model& model);

private:
    std::array<QLabel*, 2> dataUsedTexts_{};
};

}  // namespace pylonix::DropdownSections
