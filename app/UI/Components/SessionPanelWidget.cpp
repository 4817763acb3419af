/*
 * Builds the session panel once and updates its widgets in place. setModel copies the model's
 * texts into the existing labels and buttons, and arrange picks the layout from the current width.
 * arrange runs after construction, on each resize and after a setModel that changed any text,
 * since new texts change size hints. Clicks go to the Actions callbacks; the name field is only
 * read and written through name and setName.
 */
#include "UI/Components/SessionPanelWidget.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "UI/Components/DashboardPainted.h"
#include "UI/Components/DashboardStyle.h"
#include "UI/Components/DropdownParts.h"
#include "UI/Components/PowerSourcePhaseStrip.h"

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
    // The lambdas go through this, so they call the callbacks held in actions_.
    connect(startStop_, &QPushButton::clicked, this, [this] { actions_.startStop(); });
    connect(history_, &QPushButton::clicked, this, [this] { actions_.viewHistory(); });
    // Return ends the edit and nothing more: only the button starts a session.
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
    cardTitle_ = new ElidedLabel(FontRole::caption);  // a long title ends in an ellipsis
    cardTitle_->setFont(roleFont(FontRole::caption, QFont::DemiBold));
    cardTitle_->setObjectName("sessionCardTitle");
    cardStatus_ = makeLabel(FontRole::caption2, Tone::secondary);
    header->addWidget(dot_);
    header->addWidget(cardTitle_, 1);
    header->addWidget(cardStatus_);
    card->addLayout(header);
    figures_ = new QGridLayout;
    figures_->setHorizontalSpacing(12);
    figures_->setVerticalSpacing(6);
    // Six boxes, each a value above a caption and at least 54 px wide; arrange puts them into the
    // grid, not this loop.
    for (std::size_t i = 0; i < figureValues_.size(); ++i) {
        figureBoxes_[i] = new QWidget;
        auto* figure = new QVBoxLayout(figureBoxes_[i]);
        figure->setContentsMargins(0, 0, 0, 0);
        figure->setSpacing(1);
        figureValues_[i] = makeLabel(FontRole::caption, Tone::primary, QFont::DemiBold);
        figureValues_[i]->setObjectName(QString("sessionFigure%1").arg(i));
        figureLabels_[i] = makeLabel(FontRole::caption2, Tone::tertiary);
        figure->addWidget(figureValues_[i]);
        figure->addWidget(figureLabels_[i]);
        figureBoxes_[i]->setMinimumWidth(54);
    }
    card->addLayout(figures_);
    // Starts with no phases and with a legend; setModel supplies phases later.
    strip_ = new history::PowerSourcePhaseStrip({}, true);
    strip_->setObjectName("sessionPhaseStrip");
    strip_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // the legend is never squeezed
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
    // figureColumns_ starts at 0, so this first call always places the figures.
    arrange();
}

void SessionPanelWidget::setModel(const SessionPanelModel& model) {
    // The arrangement depends on the texts: it is redone only when one changed.
    bool changed = false;
    // Compares with the current text, so an unchanged value neither resets the widget nor counts
    // as a change.
    auto set = [&changed](auto* widget, const std::string& text) {
        if (widget->text() == qs(text)) return;
        widget->setText(qs(text));
        changed = true;
    };
    set(startStop_, model.startStopTitle);
    set(history_, model.historyButtonTitle);
    card_->setVisible(model.card.has_value());
    // The live card and the idle caption are never both shown.
    idleCaption_->setVisible(!model.card);
    if (model.card) {
        set(cardTitle_, model.card->title);
        set(cardStatus_, model.card->status);
        dot_->setTone(model.card->dot);
        // Reads figures by index 0 to 5, so the model's card must carry at least six figures.
        for (std::size_t i = 0; i < figureValues_.size(); ++i) {
            set(figureValues_[i], model.card->figures[i].value);
            set(figureLabels_[i], model.card->figures[i].label);
        }
        // Phases do not set changed; the strip is hidden when there are none, and setPhases skips
        // equal phases.
        strip_->setVisible(!model.card->phases.empty());
        strip_->setPhases(model.card->phases);
    } else {
        set(idleCaption_, model.idleCaption);
    }
    set(footnote_, model.footnote);
    error_->setVisible(model.error.has_value());
    // When the error goes away, the label is hidden but keeps its old text.
    if (model.error) set(error_, *model.error);
    if (changed) arrange();
}

std::string SessionPanelWidget::name() const { return name_->text().toStdString(); }

void SessionPanelWidget::setName(const std::string& name) { name_->setText(qs(name)); }

void SessionPanelWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Calling arrange on each resize is what makes the layout follow the width.
    arrange();
}

// One row when the field keeps a usable width beside both buttons, else the
// history button goes below; the six figures on one row when they fit, else
// on two rows of three. Decided by the width alone, so it cannot oscillate.
// Wrapped texts get the height their lines need at this width, so the panel
// never squeezes what follows them.
void SessionPanelWidget::arrange() {
    // Width for one row: five gaps plus each box's larger of hint and minimum. Six 54 px boxes
    // with 12 px gaps need 6×54+5×12 = 384 px.
    int figuresWidth = figures_->horizontalSpacing() * static_cast<int>(figureBoxes_.size() - 1);
    for (auto* box : figureBoxes_) figuresWidth += std::max(box->sizeHint().width(), box->minimumWidth());
    const int columns = width() >= figuresWidth ? 6 : 3;
    // The grid is rebuilt only when the column count changes.
    if (columns != figureColumns_) {
        figureColumns_ = columns;
        for (auto* box : figureBoxes_) figures_->removeWidget(box);
        for (int i = 0; i < static_cast<int>(figureBoxes_.size()); ++i) {
            // Box i goes to row i/columns, column i%columns; with three columns box 4 lands at row
            // 1, column 1.
            figures_->addWidget(figureBoxes_[static_cast<std::size_t>(i)], i / columns, i % columns);
            // Clears any stretch on columns 0 to 5, including column 3, which held it in the
            // three-column layout.
            figures_->setColumnStretch(i, 0);
        }
        figures_->setColumnStretch(columns, 1);  // the figures keep to the leading edge
    }
    // An empty label has no height for a width (-1): it then needs none.
    for (QLabel* text : {idleCaption_, footnote_, error_})
        text->setMinimumHeight(std::max(0, text->heightForWidth(width())));

    constexpr int minimumFieldWidth = 140;
    const int spacing = controlsRow_->spacing();
    // With 8 px spacing, a 60 px Start button and a 90 px history button, one row needs
    // 140+8+60+8+90 = 306 px.
    const int needed = minimumFieldWidth + spacing + startStop_->sizeHint().width() + spacing +
                       history_->sizeHint().width();
    const bool wide = width() >= needed;
    QBoxLayout* target = wide ? controlsRow_ : historyRow_;
    // Already in the right row, so nothing moves.
    if (target->indexOf(history_) >= 0) return;
    controlsRow_->removeWidget(history_);
    historyRow_->removeWidget(history_);
    // In the wide row the button goes last, after Start; in the history row it goes at index 0,
    // before the stretch, so it sits at the left.
    target->insertWidget(wide ? controlsRow_->count() : 0, history_);
    history_->show();
}

}  // namespace pylonix::dashboard
