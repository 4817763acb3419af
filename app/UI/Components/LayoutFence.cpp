#include "UI/Components/LayoutFence.h"

#include <QEvent>

namespace pylonix::dashboard {

LayoutFence::LayoutFence(QWidget* inner, QWidget* parent) : QWidget(parent), inner_(inner) {
    inner_->setParent(this);
    inner_->installEventFilter(this);
    if (inner_->isHidden()) hide();
    setSizePolicy(inner_->sizePolicy());
}

QSize LayoutFence::sizeHint() const { return toldSize_ = inner_->sizeHint(); }

QSize LayoutFence::minimumSizeHint() const { return toldMinimum_ = inner_->minimumSizeHint(); }

bool LayoutFence::hasHeightForWidth() const {
    toldHasHeightForWidth_ = inner_->hasHeightForWidth();
    return *toldHasHeightForWidth_;
}

int LayoutFence::heightForWidth(int width) const {
    const int height = inner_->heightForWidth(width);
    for (const QSize& told : toldHeights_)
        if (told.width() == width && told.height() == height) return height;
    toldHeights_[nextHeight_++ % toldHeights_.size()] = QSize(width, height);
    return height;
}

void LayoutFence::follow() {
    setMinimumSize(inner_->minimumSize());  // these ask for a layout themselves when they change
    setMaximumSize(inner_->maximumSize());
    setSizePolicy(inner_->sizePolicy());
    bool changed = (toldSize_.isValid() && toldSize_ != inner_->sizeHint()) ||
                   (toldMinimum_.isValid() && toldMinimum_ != inner_->minimumSizeHint()) ||
                   (toldHasHeightForWidth_ && *toldHasHeightForWidth_ != inner_->hasHeightForWidth());
    for (const QSize& told : toldHeights_)
        changed = changed || (told.width() > 0 && inner_->heightForWidth(told.width()) != told.height());
    if (!changed) return;
    toldSize_ = toldMinimum_ = QSize();
    toldHasHeightForWidth_.reset();
    toldHeights_.fill(QSize());
    updateGeometry();
}

bool LayoutFence::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::LayoutRequest:  // from the inner widget, laid out already
            follow();
            inner_->setGeometry(rect());
            return true;
        case QEvent::Show:  // changes made while hidden asked nothing of it
            follow();
            break;
        default: break;
    }
    return QWidget::event(event);
}

bool LayoutFence::eventFilter(QObject* watched, QEvent* event) {
    // Shown and hidden with the inner widget, so the window's layout skips a
    // hidden section as before.
    if (watched == inner_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        setVisible(event->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, event);
}

void LayoutFence::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    inner_->setGeometry(rect());
}

}  // namespace pylonix::dashboard
