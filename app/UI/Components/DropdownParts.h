#pragma once
// Small painted pieces of the dropdown: rounded panels, dots, dividers,
// eliding labels, and helpers that update a label only when its text, tone
// or icon changed (so a refresh of an unchanged row costs no layout).
#include <QLabel>
#include <QWidget>
#include <string>
#include <string_view>

#include "UI/ViewModels/Tone.h"

namespace pylonix::DropdownParts {

enum class FontRole { figure, unit, smallFigure, caption, captionMedium, captionSemibold, captionMono, caption2,
                      caption2Medium };
QFont roleFont(FontRole role);

// A rounded rectangle filled with a tone at an opacity, behind its children.
class RoundedPanel final : public QWidget {
public:
    RoundedPanel(Tone tone, qreal opacity, qreal radius, QWidget* parent = nullptr);
    void setFill(Tone tone, qreal opacity);
    void setCapsule(bool capsule) { capsule_ = capsule; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_;
    qreal opacity_;
    qreal radius_;
    bool capsule_ = false;
};

// A filled circle of a fixed diameter.
class Dot final : public QWidget {
public:
    explicit Dot(int diameter, QWidget* parent = nullptr);
    void setTone(Tone tone);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_ = Tone::gray;
};

// A one-pixel rule across the column.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One line of plain text, cut with an ellipsis when short of room. It takes
// all the room its row gives it; with a Preferred size policy it asks for
// its whole text and gives up room only when the row is short of it.
class ElidingLabel final : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// Plain text on one line where its row has room for it, wrapped onto more
// lines (never cut) where it has not.
class WrappingLabel final : public QLabel {
public:
    explicit WrappingLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

// A plain-text label (outside text is never read as markup).
QLabel* label(FontRole role, QWidget* parent = nullptr);
QLabel* iconLabel(int size, QWidget* parent = nullptr);

void setText(QLabel* label, const std::string& text);
void setTone(QWidget* widget, Tone tone);
void setIcon(QLabel* label, std::string_view symbol, Tone tone);
// Shows or hides; returns whether the visibility changed.
bool setShown(QWidget* widget, bool shown);

}  // namespace pylonix::DropdownParts
