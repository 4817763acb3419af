#pragma once
// A grid of as many equal columns at least `minimumColumnWidth` wide (and at
// least as wide as its widest item wants) as fit the width, `spacing` apart;
// each row as tall as its tallest item.
#include <QLayout>
#include <QList>

namespace pylonix::dashboard {

class AdaptiveGridLayout final : public QLayout {
public:
    AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    static int columnsFor(int width, int minimumColumnWidth, int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int columnWidthFloor() const;
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int minimumColumnWidth_;
};

}  // namespace pylonix::dashboard
