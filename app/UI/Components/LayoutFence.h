#pragma once
// A holder that keeps a widget's inner layout changes inside it.
#include <array>
#include <optional>
#include <QWidget>

namespace pylonix::dashboard {

// Holds one widget. A change inside it (a figure's new text, a status shown
// in place of rows) is laid out within the widget alone; the window around
// it is laid out again only when a size it was given for the widget no
// longer holds. Without it every such change re-measures each word-wrapped
// label of the window, and a scroll area tries many widths for it before it
// settles.
class LayoutFence final : public QWidget {
public:
    explicit LayoutFence(QWidget* inner, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Listener;
    friend class Listener;

    // Asks the window for a new layout when an answer given is out of date.
    void follow();

    QWidget* inner_;
    // The answers the window's layout holds, until it is told they changed.
    mutable QSize toldSize_;
    mutable QSize toldMinimum_;
    mutable std::optional<bool> toldHasHeightForWidth_;
    mutable std::array<QSize, 4> toldHeights_{};  // (width, height); a layout keeps up to 3
    mutable std::size_t nextHeight_ = 0;
};

}  // namespace pylonix::dashboard
