#pragma once
// The frameless window the tray icon opens: it holds the dropdown, sits
// beside the icon, stays on screen and scrolls when taller than the screen.
#include <QElapsedTimer>
#include <QWidget>

class QScrollArea;

namespace pylonix {

// Top-left corner for a popup of `size` next to `anchor` (the tray icon, or
// a 1 x 1 rectangle at the cursor): below it when the anchor is in the upper
// half of `screen`, above it otherwise, centred on it horizontally, and
// moved inside `screen` where it would leave it.
QPoint popupPosition(const QRect& anchor, const QSize& size, const QRect& screen);
// The popup's place for content that asks for `wanted` (its frame included):
// beside `anchor` as above, never over it (the tray's panel, when the
// window manager does not keep it out of `screen`), as tall as the room on
// that side allows, and `scrollBar` wider when the content has to scroll.
QRect popupGeometry(const QRect& anchor, const QSize& wanted, const QRect& screen, int scrollBar);

class TrayPopup final : public QWidget {
    Q_OBJECT

public:
    explicit TrayPopup(QWidget* content, QWidget* parent = nullptr);

    // Shows it at `anchor` or hides it. A click on the icon that has just
    // closed the popup (by clicking outside it) does not reopen it.
    void toggle(const QRect& anchor);
    void showAt(const QRect& anchor);
    // Fits the popup to its content again while shown. Runs by itself after
    // every change of the content's layout.
    void refit();

signals:
    // First thing on opening, before the popup measures its content: content
    // that does not follow its data while hidden brings itself up to date, so
    // the popup opens at the size of what it shows.
    void aboutToShow();

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Fit {
        QRect geometry;
        bool scrolls = false;  // the content is taller than the room
    };
    Fit fitted(const QRect& anchor);
    // Sets the scroll bar as the fit measured it (the content's width depends on it).
    void scrollAsFitted(bool scrolls);
    int widthFor(int contentWidth);

    QScrollArea* scroll_;
    QElapsedTimer sinceHidden_;
    QRect anchor_;
    int width_ = 0;
    bool refitPending_ = false;
};

}  // namespace pylonix
