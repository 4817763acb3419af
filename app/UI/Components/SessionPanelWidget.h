#pragma once
// The "Measurement Sessions" panel of the dashboard's Live tab: the name
// field with Start/Stop and "View History" (on one row when they fit, else
// the history button below), the live card of the session being recorded or
// the idle caption, the footnote and the recorder's error. Updated in place,
// so the typed name and the focus survive every refresh.
#include <array>
#include <functional>

#include <QWidget>

#include "UI/ViewModels/SessionPanelModel.h"

class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pylonix::DropdownParts {
class Dot;
}
namespace pylonix::history {
class PowerSourcePhaseStrip;
}

namespace pylonix::dashboard {

class SessionPanelWidget final : public QWidget {
public:
    struct Actions {
        std::function<void()> startStop;
        std::function<void()> viewHistory;
    };
    explicit SessionPanelWidget(Actions actions, QWidget* parent = nullptr);

    void setModel(const SessionPanelModel& model);
    // The name field's text, exactly as typed.
    std::string name() const;
    void setName(const std::string& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    Actions actions_;
    QLineEdit* name_;
    QPushButton* startStop_;
    QPushButton* history_;
    QBoxLayout* controlsRow_;
    QBoxLayout* historyRow_;
    QWidget* card_;
    DropdownParts::Dot* dot_;
    QLabel* cardTitle_;
    QLabel* cardStatus_;
    QGridLayout* figures_;
    int figureColumns_ = 0;
    std::array<QWidget*, 6> figureBoxes_{};
    std::array<QLabel*, 6> figureValues_{};
    std::array<QLabel*, 6> figureLabels_{};
    history::PowerSourcePhaseStrip* strip_;
    QLabel* idleCaption_;
    QLabel* footnote_;
    QLabel* error_;
};

}  // namespace pylonix::dashboard
