/*
 * Turns tones and font roles into colours and fonts through Theme and supplies the plain-text
 * label helpers the sections build on. makeLabel returns SizedLabel instances. These cache up to
 * six width-to-height answers and drop them when the label's measuring state, font or style
 * changes.
 */
#include "UI/Components/DashboardStyle.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>

namespace pylonix::dashboard {

QColor toneColor(Tone tone, const QWidget* widget) {
    return Theme::color(tone, widget ? widget->palette() : QApplication::palette());
}

QFont roleFont(FontRole role, std::optional<QFont::Weight> weight) {
    QFont font = Theme::font(role, QApplication::font());
    if (weight) font.setWeight(*weight);
    return font;
}

int SizedLabel::heightForWidth(int width) const {
    // The snapshot is compared on every call, so any change to the text, wrapping, margins, format
    // or interaction flags empties the cache without any setter being watched.
    Measured now{text(), wordWrap(), margin(), indent(), contentsMargins(), textFormat(), textInteractionFlags()};
    if (!(now == measured_)) {
        measured_ = std::move(now);
        heights_.fill(QSize());
    }
    // Widths of 0 or less are never looked up or kept; an empty slot's QSize() has width -1, so it
    // never matches.
    if (width > 0)
        for (const QSize& kept : heights_)
            if (kept.width() == width) return kept.height();
    const int height = measureHeight(width);
    // Slots are overwritten round-robin, so a seventh width replaces one of the six kept.
    if (width > 0) heights_[next_++ % heights_.size()] = QSize(width, height);
    return height;
}

void SizedLabel::changeEvent(QEvent* event) {
    // A new font or style measures the same text differently.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) heights_.fill(QSize());
    QLabel::changeEvent(event);
}

QLabel* makeLabel(FontRole role, Tone tone, std::optional<QFont::Weight> weight, QWidget* parent) {
    auto* label = new SizedLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(roleFont(role, weight));
    setTone(label, tone);
    return label;
}

namespace {

class SelectableOnHover final : public QObject {
public:
    // The filter is a child of the label, so it is deleted with it.
    explicit SelectableOnHover(QLabel* label) : QObject(label), label_(label) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // On Leave the label stays selectable while text is selected, so the selection is not
        // dropped; it goes plain at a later Leave with nothing selected.
        if (watched == label_ && event->type() == QEvent::Enter)
            label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        else if (watched == label_ && event->type() == QEvent::Leave && !label_->hasSelectedText())
            label_->setTextInteractionFlags(Qt::NoTextInteraction);
        // Returns false so the label still gets every event.
        return false;
    }

private:
    QLabel* label_;
};

}  // namespace

void selectableOnHover(QLabel* label) { new SelectableOnHover(label); }

void setTone(QLabel* label, Tone tone) {
    const QColor color = Theme::color(tone, QApplication::palette());
    QPalette palette = label->palette();
    if (palette.color(QPalette::WindowText) == color) return;
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void setLabelText(QLabel* label, const std::string& text) {
    const QString q = qs(text);
    if (label->text() != q) label->setText(q);
}

}  // namespace pylonix::dashboard
