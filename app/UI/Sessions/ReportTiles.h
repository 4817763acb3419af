#pragma once
// The small blocks of the session history views: a figure on a tinted tile,
// a titled trend card, and a bare value over its label. They show the texts
// their users format, unchanged.
#include <string>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "UI/Components/SparklineView.h"
#include "UI/ViewModels/Tone.h"

class QVBoxLayout;

namespace pylonix::dashboard {
class ElidedLabel;
}

namespace pylonix::history {

// One line of plain text that shrinks to fit its width, down to
// `minimumScale` of its font size, and is then cut with an ellipsis.
class FittingLabel final : public QLabel {
public:
    explicit FittingLabel(const QFont& font, double minimumScale = 0.75, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // What is drawn at the current width.
    QFont shownFont() const;
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double minimumScale_;
};

// The background of the report's tiles and cards: a padded column on a
// rounded rectangle (radius 8) tinted with a tone at an opacity. A full-width
// card fills its row; the others keep the width of their content, at the left.
class ReportCard : public QWidget {
public:
    struct Look {
        int padding = 9;
        int spacing = 4;
        bool fullWidth = true;
        Tone tint = Tone::secondary;
        double opacity = 0.07;
    };
    explicit ReportCard(Look look, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }

private:
    QVBoxLayout* content_;
};

class MetricTile final : public ReportCard {
public:
    MetricTile(const std::string& label, const std::string& value, const std::string& detail,
               QWidget* parent = nullptr);
    void set(const std::string& label, const std::string& value, const std::string& detail);

private:
    QLabel* label_;
    FittingLabel* value_;
    dashboard::ElidedLabel* detail_;
};

class TraceCard final : public ReportCard {
public:
    // `values` draws one unnamed line, `series` several named ones; users
    // pass an empty list for the other.
    TraceCard(const std::string& title, const std::string& value, std::vector<double> values,
              std::vector<SparklineView::Series> series, QWidget* parent = nullptr);
    // `emptyText` is written in place of a chart with too little to draw;
    // empty for the chart's own waiting text.
    void set(const std::string& title, const std::string& value, std::vector<double> values,
             std::vector<SparklineView::Series> series, const std::string& emptyText = {});
    const SparklineView* sparkline() const { return sparkline_; }

private:
    QLabel* title_;
    FittingLabel* value_;
    SparklineView* sparkline_;
};

// A value over its label, at least 52 wide; no padding, no background.
class MiniValue final : public QWidget {
public:
    MiniValue(const std::string& value, const std::string& label, QWidget* parent = nullptr);
    void set(const std::string& value, const std::string& label);

private:
    FittingLabel* value_;
    QLabel* label_;
};

}  // namespace pylonix::history
