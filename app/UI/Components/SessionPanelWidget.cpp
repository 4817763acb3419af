#include "UI/Components/SessionPanelWidget.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "UI/Components/DashboardStyle.h"
#include "UI/Components/DropdownParts.h"
#include "UI/Sessions/PowerSourcePhaseStrip.h"

namespace pylonix::dashboard {

SessionPanelWidget::SessionPanelWidget(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("sessionSection");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(12);

    name_ = new QLineEdit;
    name_->setObjectName("sessionNameField");
    name_->setPlaceholderText("Optional session name");
    startStop_ = new QPushButton("Start");
    startStop_->setObjectName("sessionStartStopButton");
    history_ = new QPushButton("View History");
    history_->setObjectName("viewHistoryButton");
    history_->setFont(roleFont(FontRole::caption));
    history_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(startStop_, &QPushButton::clicked, this, [this] { actions_.startStop(); });
    connect(history_, &QPushButton::clicked, this, [this] { actions_.viewHistory(); });
    // Return only ends the edit.
    connect(name_, &QLineEdit::returnPressed, name_, &QWidget::clearFocus);

    controlsRow_ = new QHBoxLayout;
    controlsRow_->setSpacing(8);
    controlsRow_->addWidget(name_, 1);
    controlsRow_->addWidget(startStop_);
    historyRow_ = new QHBoxLayout;
    historyRow_->setSpacing(8);
    historyRow_->addStretch();
    auto* controls = new QVBoxLayout;
    controls->setSpacing(8);
    controls->addLayout(controlsRow_);
    controls->addLayout(historyRow_);
    column->addLayout(controls);

    card_ = new QWidget;
    card_->setObjectName("sessionLiveCard");
    auto* card = new QVBoxLayout(card_);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(6);
    auto* header = new QHBoxLayout;
    dot_ = new DropdownParts::Dot(7);
    dot_->setTone(Tone::red);
    cardTitle_ = makeLabel(FontRole::caption, Tone::primary, QFont::DemiBold);
    cardTitle_->setObjectName("sessionCardTitle");
    cardStatus_ = makeLabel(FontRole::caption2, Tone::secondary);
    header->addWidget(dot_);
    header->addWidget(cardTitle_, 1);
    header->addWidget(cardStatus_);
    card->addLayout(header);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    for (std::size_t i = 0; i < figureValues_.size(); ++i) {
        auto* figure = new QVBoxLayout;
        figure->setSpacing(1);
        figureValues_[i] = makeLabel(FontRole::caption, Tone::primary, QFont::DemiBold);
        figureValues_[i]->setObjectName(QString("sessionFigure%1").arg(i));
        figureValues_[i]->setMinimumWidth(54);
        figureLabels_[i] = makeLabel(FontRole::caption2, Tone::tertiary);
        figure->addWidget(figureValues_[i]);
        figure->addWidget(figureLabels_[i]);
        figures->addLayout(figure);
    }
    figures->addStretch();
    card->addLayout(figures);
    strip_ = new history::PowerSourcePhaseStrip({}, true);
    strip_->setObjectName("sessionPhaseStrip");
    card->addWidget(strip_);
    column->addWidget(card_);

    idleCaption_ = makeLabel(FontRole::caption, Tone::secondary);
    idleCaption_->setObjectName("sessionIdleCaption");
    idleCaption_->setWordWrap(true);
    column->addWidget(idleCaption_);
    footnote_ = makeLabel(FontRole::caption2, Tone::tertiary);
    footnote_->setWordWrap(true);
    column->addWidget(footnote_);
    error_ = makeLabel(FontRole::caption2, Tone::orange);
    error_->setObjectName("sessionError");
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(error_);
    arrange();
}

void SessionPanelWidget::setModel(const SessionPanelModel& model) {
    if (startStop_->text() != qs(model.startStopTitle)) startStop_->setText(qs(model.startStopTitle));
    if (history_->text() != qs(model.historyButtonTitle)) {
        history_->setText(qs(model.historyButtonTitle));
        arrange();
    }
    card_->setVisible(model.card.has_value());
    idleCaption_->setVisible(!model.card);
    if (model.card) {
        setLabelText(cardTitle_, model.card->title);
        setLabelText(cardStatus_, model.card->status);
        dot_->setTone(model.card->dot);
        for (std::size_t i = 0; i < figureValues_.size(); ++i) {
            setLabelText(figureValues_[i], model.card->figures[i].value);
            setLabelText(figureLabels_[i], model.card->figures[i].label);
        }
        strip_->setVisible(!model.card->phases.empty());
        strip_->setPhases(model.card->phases);
    } else {
        setLabelText(idleCaption_, model.idleCaption);
    }
    setLabelText(footnote_, model.footnote);
    error_->setVisible(model.error.has_value());
    if (model.error) setLabelText(error_, *model.error);
}

std::string SessionPanelWidget::name() const { return name_->text().toStdString(); }

void SessionPanelWidget::setName(const std::string& name) { name_->setText(qs(name)); }

void SessionPanelWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// One row when the field keeps a usable width beside both buttons, else the
// history button goes below. Decided by the width alone, so it cannot
// oscillate.
void SessionPanelWidget::arrange() {
    constexpr int minimumFieldWidth = 140;
    const int spacing = controlsRow_->spacing();
    const int needed = minimumFieldWidth + spacing + startStop_->sizeHint().width() + spacing +
                       history_->sizeHint().width();
    const bool wide = width() >= needed;
    QBoxLayout* target = wide ? controlsRow_ : historyRow_;
    if (target->indexOf(history_) >= 0) return;
    controlsRow_->removeWidget(history_);
    historyRow_->removeWidget(history_);
    target->insertWidget(wide ? controlsRow_->count() : 0, history_);
    history_->show();
}

}  // namespace pylonix::dashboard
