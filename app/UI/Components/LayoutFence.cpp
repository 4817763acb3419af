#include "UI/Components/LayoutFence.h"

#include <QEvent>
#include <QLayout>

namespace pylonix::dashboard {

// The fence's layout, holding no item: it is there to be told. A widget
// whose parent has a layout tells that layout at once when its size hints
// change, where a parent without one hears of it one round of events later;
// and when part of the widget is shown, Qt lays out its ancestors at once up
// to the first one without a layout. So the fence follows the change as it
// happens and the window around it is laid out as if the fence were not there.
class LayoutFence::Listener final : public QLayout {
public:
    explicit Listener(LayoutFence* fence) : QLayout(fence), fence_(fence) { setContentsMargins(0, 0, 0, 0); }
    // Never marked out of date itself: the fence tells the window's layout
    // when something it answered no longer holds.
    void invalidate() override { fence_->follow(); }
    void addItem(QLayoutItem*) override {}
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    int count() const override { return 0; }
    // A layout around the fence asks these of its layout, not of the fence.
    QSize sizeHint() const override { return fence_->sizeHint(); }
    bool hasHeightForWidth() const override { return fence_->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return fence_->heightForWidth(width); }
    // A layout would make its widget grow in both directions; the fence
    // grows as its size policy, taken from the held widget, says.
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    LayoutFence* fence_;
};

LayoutFence::LayoutFence(QWidget* inner, QWidget* parent) : QWidget(parent), inner_(inner) {
    new Listener(this);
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
    if (event->type() == QEvent::Show) follow();  // changes made while hidden asked nothing of it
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
