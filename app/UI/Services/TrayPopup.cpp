#include "UI/Services/TrayPopup.h"

#include <QCursor>
#include <QEvent>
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

QPoint popupPosition(const QRect& anchor, const QSize& size, const QRect& screen) {
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.center().y() < screen.center().y() ? anchor.bottom() + 1 + gap
                                                      : anchor.top() - gap - size.height();
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
    return {x, y};
}

QRect popupGeometry(const QRect& anchor, const QSize& wanted, const QRect& screen, int scrollBar) {
    // The side popupPosition picks: below the anchor in the upper half.
    const bool below = anchor.center().y() < screen.center().y();
    const int room = std::clamp(below ? screen.bottom() - anchor.bottom() - gap : anchor.top() - gap - screen.top(), 1,
                                screen.height());
    const bool scrolls = wanted.height() > room;
    const QSize size(std::min(wanted.width() + (scrolls ? scrollBar : 0), screen.width()),
                     std::min(wanted.height(), room));
    return {popupPosition(anchor, size, screen), size};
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
    // Any change of the content's size (rows, texts) refits the popup once
    // the content has laid itself out again.
    content->installEventFilter(this);
}

bool TrayPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest && !refitPending_) {
        refitPending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            refitPending_ = false;
            refit();
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

int TrayPopup::widthFor(int contentWidth) {
    // One width in every mode and state, so nothing under the pointer moves:
    // the width the content asks for, which it keeps whatever it shows;
    // content that needs more all the same widens it for good.
    width_ = std::max(width_, contentWidth);
    return width_;
}

void TrayPopup::toggle(const QRect& anchor) {
    if (isVisible()) {
        hide();
    } else if (!sinceHidden_.isValid() || sinceHidden_.elapsed() > reopenGuardMilliseconds) {
        showAt(anchor);
    }
}

void TrayPopup::refit() {
    if (!isVisible()) return;
    const Fit fit = fitted(anchor_);
    scrollAsFitted(fit.scrolls);
    if (fit.geometry != geometry()) setGeometry(fit.geometry);
}

void TrayPopup::showAt(const QRect& anchor) {
    emit aboutToShow();
    anchor_ = anchor;
    const Fit fit = fitted(anchor);
    scrollAsFitted(fit.scrolls);
    setGeometry(fit.geometry);
    show();
    raise();
    activateWindow();
}

void TrayPopup::scrollAsFitted(bool scrolls) {
    // Not left to the scroll area: one that showed its bar while the content
    // grew (before this fit) measures the content at the narrower width, a
    // wrapped text a line taller there, and keeps the bar in a popup fitted
    // to the full width, cutting the last row off.
    const Qt::ScrollBarPolicy policy = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (scroll_->verticalScrollBarPolicy() != policy) scroll_->setVerticalScrollBarPolicy(policy);
}

TrayPopup::Fit TrayPopup::fitted(const QRect& anchor) {
    const QRect at = anchor.isValid() ? anchor : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(at.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

    QWidget* content = scroll_->widget();
    const int frame = 2 * scroll_->frameWidth();
    const int scrollBar = scroll_->verticalScrollBar()->sizeHint().width();
    const int contentWidth =
        widthFor(std::max(content->sizeHint().width(), content->minimumSizeHint().width()) + frame) - frame;
    // The height that the content needs at the width it gets.
    const int wanted = content->hasHeightForWidth() ? content->heightForWidth(contentWidth)
                                                   : content->sizeHint().height();
    const int height = std::max(wanted, content->minimumSizeHint().height()) + frame;
    const QRect geometry = popupGeometry(at, QSize(contentWidth + frame, height), available, scrollBar);
    return {geometry, geometry.height() < height};
}

void TrayPopup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    sinceHidden_.start();
}

}  // namespace pylonix
