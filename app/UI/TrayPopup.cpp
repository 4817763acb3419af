/*
 * Shows the tray content in a frameless popup beside the tray icon, sized to its content and kept
 * inside the screen's available area. toggle shows or hides it, and refit places it again at the
 * last anchor while it is visible. hideEvent times each hide so toggle can ignore a click that
 * comes right after a close. popupPosition holds the geometry that showAt uses.
 */
#include "UI/TrayPopup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace pylonix {
namespace {

constexpr int gap = 4;                       // between the icon and the popup
constexpr qint64 reopenGuardMilliseconds = 250;

}  // namespace

// Centres the popup on the anchor, below it when the anchor is in the screen's upper half and
// above it otherwise, then clamps it to the screen. For example, an anchor centred at x 100 with
// width 380 gives x -90, which is clamped to screen.left(). The +1 is needed because QRect's
// right() and bottom() are inclusive.
QPoint popupPosition(const QRect& anchor, const QSize& size, const QRect& screen) {
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.center().y() < screen.center().y() ? anchor.bottom() + 1 + gap
                                                      : anchor.top() - gap - size.height();
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
    return {x, y};
}

TrayPopup::TrayPopup(QWidget* content, QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName("trayPopup");
    setWindowTitle("Pylonix");
    // The click that closes the popup must not reach the tray icon as well.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::StyledPanel);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(content);
    layout->addWidget(scroll_);
}

void TrayPopup::toggle(const QRect& anchor) {
    if (isVisible()) {
        hide();
    } else if (!sinceHidden_.isValid() || sinceHidden_.elapsed() > reopenGuardMilliseconds) {
        showAt(anchor);
    }
}

void TrayPopup::refit() {
    if (isVisible()) showAt(anchor_);
}

void TrayPopup::showAt(const QRect& anchor) {
    anchor_ = anchor;
    // An invalid anchor, meaning no icon geometry, falls back to a 1x1 rect at the cursor for both
    // choosing the screen and placing the popup.
    const QRect at = anchor.isValid() ? anchor : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(at.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

    QWidget* content = scroll_->widget();
    content->adjustSize();
    const QSize wanted = content->sizeHint().expandedTo(content->minimumSizeHint()).expandedTo(content->minimumSize());
    const int frame = 2 * scroll_->frameWidth();
    // The scroll bar's width is added only when the content is taller than the available height.
    // Both dimensions are then capped to the available area.
    const bool scrolls = wanted.height() + frame > available.height();
    const int width = wanted.width() + frame + (scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0);
    const QSize size(std::min(width, available.width()), std::min(wanted.height() + frame, available.height()));
    resize(size);
    move(popupPosition(at, size, available));
    show();
    raise();
    activateWindow();
}

void TrayPopup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    sinceHidden_.start();
}

}  // namespace pylonix
