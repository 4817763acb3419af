/*
 * Declares the section together with handle structs that group the widgets of each repeated piece,
 * so setModel can address a badge or a row as one unit.
 */
#pragma once
// The "Network" section: rate badges, data since start, the collapsible
// interface list, the throughput trend and the busiest processes.
#include <array>
#include <vector>
#include "UI/Components/DashboardPainted.h"
#include "UI/ViewModels/NetworkSectionModel.h"

class QToolButton;

namespace pylonix {
class SparklineView;
}

namespace pylonix::dashboard {

class NetworkSectionView final : public SectionBox {
public:
    explicit NetworkSectionView(QWidget* parent = nullptr);
    void setModel(const NetworkSectionModel& model);

private:
    struct Badge {
        QWidget* widget;
        SymbolView* icon;
        QLabel* rate;
    };
    // Held in a vector that only grows, so hidden rows stay in it.
    struct InterfaceRowWidgets {
        QWidget* widget;
        QLabel* name;
        FillBar* bar;
        QLabel* in;
        QLabel* out;
    };
    struct ProcessRowWidgets {
        QWidget* widget;
        ElidedLabel* name;
        QLabel* rates;
    };
    // Static because these helpers touch only the badge they are given, never the section's own
    // members.
    static Badge makeBadge(const char* icon);
    static void setBadge(Badge& badge, const ThroughputBadge& model);

    Badge download_;
    Badge upload_;
    QLabel* totalIn_;
    QLabel* totalOut_;
    QToolButton* disclosure_;
    QWidget* interfaceList_;
    std::vector<InterfaceRowWidgets> interfaceRows_;
    SparklineView* sparkline_;
    QWidget* processes_;
    // Fixed at five, with pointers value-initialised to null until the constructor fills each row.
    std::array<ProcessRowWidgets, 5> processRows_{};
};

}  // namespace pylonix::dashboard
