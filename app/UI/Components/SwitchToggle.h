#pragma once
// An on/off switch drawn as a rounded track with a knob; checkable like a
// check box (toggled, clicked, Space), with no text of its own.
#include <QAbstractButton>

namespace pylonix {

class SwitchToggle final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SwitchToggle(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace pylonix
