#pragma once
// The small trend chart: a smoothed line through every value with a fading
// area under it; no axes, legend or labels. One series (`values`, drawn in
// the accent colour) or several coloured series. Callers give it its size.
#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

namespace pylonix {

class SparklineView final : public QWidget {
public:
    struct Series {
        QString label;  // the value's name; not drawn (a rebuilt series is compared by value, not identity)
        std::vector<double> values;
        QColor color;
    };

    explicit SparklineView(QWidget* parent = nullptr);

    // Each setter repaints only when the data changed.
    void setValues(std::vector<double> values, QString label = {});
    void setSeries(std::vector<Series> series);
    // Written in place of a single series with fewer than two values;
    // empty for "Collecting data...".
    void setEmptyText(QString text);

    const std::vector<double>& values() const { return values_; }
    const std::vector<Series>& series() const { return series_; }
    // The text drawn in place of a chart, its lines as wrapped and elided to
    // the chart's size; empty while a chart is drawn.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> values_;
    QString label_;
    std::vector<Series> series_;
    QString emptyText_;
};

}  // namespace pylonix
