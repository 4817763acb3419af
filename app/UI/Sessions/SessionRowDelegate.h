#pragma once
// How a row of the History tab's list is painted.
#include <QFont>
#include <QPixmap>
#include <QRgb>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include "Sessions/Records/PowerSession.h"
#include "UI/ViewModels/SessionHistoryModel.h"
#include "Utilities/Date.h"
#include "Utilities/Uuid.h"

namespace pylonix::history {

class SessionListModel;

// Draws each visible row straight onto the list: a title line with the
// status, the start, the phase bar and three figures, on a rounded card
// tinted when selected. No widget per row, so scrolling 1000 sessions only
// ever draws the handful in view.
class SessionRowDelegate final : public QStyledItemDelegate {
public:
    SessionRowDelegate(SessionListModel& model, QWidget* list);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int rowHeight() const { return rowHeight_; }
    int rowLayoutsForTesting() const { return rowLayouts_; }

private:
    static constexpr int padding = 9;

    // A row's texts shaped, elided and measured once, with what they were
    // made of: that is most of what drawing a row costs, and it changes only
    // with the row's session, its figures or the list's width.
    struct RowTexts {
        std::string title;
        std::string status;
        Date startedAt{};
        double width = -1;
        std::optional<SessionRowFigures> figures;
        QStaticText titleText{}, statusText{}, startedText{};
        std::array<QStaticText, 3> values{};
        std::array<double, 3> columns{};  // each figure's column: its value or label, at least 52
        double statusWidth = 0;
    };

    const RowTexts& rowTexts(const PowerSession& session, const std::string& status, const SessionRowFigures& figures,
                             double width) const;
    // The rounded card behind a row, drawn once per look: filling an
    // antialiased rounded rectangle costs far more than copying it, and
    // every row of a list has the same size.
    const QPixmap& cardPixmap(QSize size, bool selected) const;

    struct CardLook {
        QSize size;
        qreal ratio = 0;
        QRgb text = 0;
        QRgb accent = 0;
        bool operator==(const CardLook&) const = default;
    };
    mutable CardLook cardLook_;
    mutable std::array<QPixmap, 2> cards_;

    SessionListModel& model_;
    QWidget* list_;
    QFont title_;
    QFont small_;
    QFont value_;
    double titleHeight_;
    double smallHeight_;
    double valueHeight_;
    int rowHeight_ = 0;
    struct FigureLabel {
        QStaticText text;
        double width = 0;
    };
    std::array<FigureLabel, 3> figureLabels_;
    mutable std::unordered_map<Uuid, RowTexts> texts_;
    mutable int rowLayouts_ = 0;
};

}  // namespace pylonix::history
