/*
 * A Qt layout that flows its visible items, in order, into rows of equal-width columns, as many
 * columns as the width allows. Measuring and placing share place(): heightForWidth runs it without
 * moving anything, and setGeometry runs it to set each item's rectangle. The layout owns its items
 * and deletes them when destroyed.
 */
#include "UI/Components/AdaptiveGridLayout.h"

#include <QWidget>
#include <algorithm>

namespace pylonix::dashboard {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget* parent)
    : QLayout(parent), minimumColumnWidth_(minimumColumnWidth) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

// takeAt removes each item from items_ before it is deleted, so the loop ends once the list is
// empty.
AdaptiveGridLayout::~AdaptiveGridLayout() {
    while (auto* item = takeAt(0)) delete item;
}

// Example: width 500, column 150, spacing 10 gives 510 / 160 = 3 columns. A width below one column
// still gives 1.
int AdaptiveGridLayout::columnsFor(int width, int minimumColumnWidth, int spacing) {
    return std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int AdaptiveGridLayout::columnWidthFloor() const {
    // Never narrower than the widest item wants: fewer columns rather than
    // items that cut their texts.
    int widest = minimumColumnWidth_;
    for (auto* item : items_)
        if (!item->isEmpty()) widest = std::max(widest, item->sizeHint().width());
    return widest;
}

QSize AdaptiveGridLayout::sizeHint() const {
    // Two columns read best where the width is free to choose.
    const int width = 2 * columnWidthFloor() + spacing();
    return {width, heightForWidth(width)};
}

// The minimum is one column as wide as the widest item.
QSize AdaptiveGridLayout::minimumSize() const {
    const int width = columnWidthFloor();
    return {width, heightForWidth(width)};
}

int AdaptiveGridLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int AdaptiveGridLayout::place(const QRect& rect, bool apply) const {
    const int gap = spacing();
    QList<QLayoutItem*> shown;
    for (auto* item : items_)
        if (!item->isEmpty()) shown.append(item);
    // With nothing visible the layout takes no height.
    if (shown.isEmpty()) return 0;
    const int columns = columnsFor(rect.width(), columnWidthFloor(), gap);
    // With the numbers above, (500 − 2·10) / 3 = 160 pixels per column.
    const int columnWidth = std::max(1, (rect.width() - (columns - 1) * gap) / columns);
    int y = rect.y();
    for (qsizetype first = 0; first < shown.size(); first += columns) {
        const qsizetype last = std::min<qsizetype>(first + columns, shown.size());
        int rowHeight = 0;
        for (qsizetype i = first; i < last; ++i) {
            auto* item = shown[i];
            // Each row is as tall as its tallest item at the column width, so items that wrap text
            // grow their row.
            const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        // A last row with fewer items keeps them at the left and leaves the remaining cells empty.
        if (apply)
            for (qsizetype i = first; i < last; ++i)
                shown[i]->setGeometry(QRect(rect.x() + static_cast<int>(i - first) * (columnWidth + gap), y,
                                            columnWidth, rowHeight));
        y += rowHeight + gap;
    }
    // Each row adds a gap after itself, so the final one is taken off again.
    return y - gap - rect.y();
}

}  // namespace pylonix::dashboard
