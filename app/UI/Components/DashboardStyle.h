#pragma once
// Small label helpers of the dashboard's sections, over the app's theme.
#include <array>
#include <optional>
#include <string>
#include <QFont>
#include <QLabel>
#include <QString>
#include "UI/Components/Theme.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::dashboard {

using Theme::FontRole;

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QColor toneColor(Tone tone, const QWidget* widget);
QFont roleFont(FontRole role, std::optional<QFont::Weight> weight = std::nullopt);

// A label that keeps the heights it measured for its text. Laying out a
// section asks each word-wrapped label for its height at the same few widths
// many times over (for each width the scroll area tries, for the minimum
// height and for the height wanted), and a plain label lays its text out
// anew for every answer, with the text control of a selectable one.
class SizedLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;

protected:
    // The label's own answer, which the kept heights stand in for.
    virtual int measureHeight(int width) const { return QLabel::heightForWidth(width); }
    void changeEvent(QEvent* event) override;

private:
    // What the kept heights were measured for.
    struct Measured {
        QString text;
        bool wordWrap = false;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        Qt::TextFormat format = Qt::PlainText;
        Qt::TextInteractionFlags interaction;  // a selectable text is measured by its text control
        bool operator==(const Measured&) const = default;
    };
    mutable Measured measured_;
    mutable std::array<QSize, 6> heights_{};  // (width, height); a width of 0 or less is unused
    mutable std::size_t next_ = 0;
};

// A plain-text label (outside text never renders as markup) in a font role
// and tone; the weight overrides the role's own.
QLabel* makeLabel(FontRole role, Tone tone = Tone::primary, std::optional<QFont::Weight> weight = std::nullopt,
                  QWidget* parent = nullptr);
// Lets the mouse select `label`'s text. The label is selectable while the
// pointer is over it or while part of its text is selected, and plain
// otherwise: a selectable label lays its text out as a document, many times
// for each new text, which for figures that change at every poll costs more
// than the rest of a refresh. The two measure a plain text alike.
void selectableOnHover(QLabel* label);
// Both change the label only when the value differs, so a refresh that
// changes nothing costs no relayout or repaint.
void setTone(QLabel* label, Tone tone);
void setLabelText(QLabel* label, const std::string& text);

}  // namespace pylonix::dashboard
