/*
 * Builds the dropdown's recording block once: a header with an icon, a "Session" caption and the
 * start/stop button, then an active-session block with an eliding title and three figure labels, a
 * wrapping hint, and an orange error line. On each refresh, apply copies a SessionBlockModel into
 * these widgets. The model's recording flag chooses between the active block and the hint, and the
 * presence of an error shows or hides the error line. Every setShown result is OR-ed into apply's
 * return value, so the caller can refit the popup. A button click goes straight to the callback
 * passed to the constructor.
 */
#include "UI/Dropdown/SessionSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "UI/Components/DropdownParts.h"
#include "UI/Dropdown/SectionRow.h"

namespace pylonix::DropdownSections {

using namespace DropdownParts;

SessionSection::SessionSection(QWidget* parent, std::function<void()> buttonClicked) : QWidget(parent) {
    QWidget* session = this;
    auto* layout = row<QVBoxLayout>(session, 0, 8, 6);
    session->setObjectName(QStringLiteral("sessionControls"));

    auto* header = new QHBoxLayout;
    auto* icon = iconLabel(12, session);
    setIcon(icon, "record.circle", Tone::secondary);
    auto* title = label(FontRole::captionSemibold, session);
    title->setText(QStringLiteral("Session"));
    setTone(title, Tone::secondary);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch();
    sessionButton_ = new QToolButton(session);
    sessionButton_->setObjectName(QStringLiteral("sessionButton"));
    sessionButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sessionButton_->setFont(roleFont(FontRole::caption));
    sessionButton_->setIconSize(QSize(10, 10));
    // The callback is moved into the connection, and `this` is its context, so the connection ends
    // when the section is destroyed.
    connect(sessionButton_, &QToolButton::clicked, this, std::move(buttonClicked));
    header->addWidget(sessionButton_);
    layout->addLayout(header);

    activeBlock_ = new QWidget(session);
    activeBlock_->setObjectName(QStringLiteral("activeSession"));
    auto* active = new QVBoxLayout(activeBlock_);
    active->setContentsMargins(0, 0, 0, 0);
    active->setSpacing(3);
    sessionTitle_ = new ElidingLabel(activeBlock_);
    sessionTitle_->setObjectName(QStringLiteral("sessionTitle"));
    sessionTitle_->setFont(roleFont(FontRole::caption2Medium));
    active->addWidget(sessionTitle_);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(8);
    // The loop binds a reference to each pointer so it fills the array slot in place. All three
    // labels exist from the start, and apply only shows or hides them.
    for (auto*& figure : sessionFigures_) {
        figure = label(FontRole::caption2, activeBlock_);
        setTone(figure, Tone::tertiary);
        figures->addWidget(figure);
    }
    // Only the first figure gets an object name; the other two stay unnamed.
    sessionFigures_[0]->setObjectName(QStringLiteral("sessionElapsed"));
    figures->addStretch();
    active->addLayout(figures);
    layout->addWidget(activeBlock_);

    sessionHint_ = label(FontRole::caption2, session);
    sessionHint_->setObjectName(QStringLiteral("sessionHint"));
    sessionHint_->setWordWrap(true);
    setTone(sessionHint_, Tone::tertiary);
    layout->addWidget(sessionHint_);

    sessionError_ = label(FontRole::caption2, session);
    sessionError_->setObjectName(QStringLiteral("sessionError"));
    sessionError_->setWordWrap(true);
    setTone(sessionError_, Tone::orange);
    layout->addWidget(sessionError_);
}

bool SessionSection::apply(const Dropdown::SessionBlockModel& session) {
    // The button's text and icon are compared and set together. The icon is rebuilt only when the
    // title text differs, which spares a re-render on every refresh.
    if (sessionButton_->text() != qtext(session.buttonTitle)) {
        sessionButton_->setText(qtext(session.buttonTitle));
        sessionButton_->setIcon(symbolIcon(session.buttonIcon, Tone::primary, palette(), 10));
    }
    // The active block and the hint never show together: recording shows the block, and otherwise
    // the hint.
    bool resized = setShown(activeBlock_, session.recording);
    resized |= setShown(sessionHint_, !session.recording);
    if (session.recording) {
        setText(sessionTitle_, session.title);
        // Figure labels past the model's count are hidden, and model figures past three are
        // ignored. For example, two model figures fill labels 0 and 1 and hide label 2.
        for (std::size_t i = 0; i < sessionFigures_.size(); ++i) {
            const bool shown = i < session.figures.size();
            resized |= setShown(sessionFigures_[i], shown);
            if (shown) setText(sessionFigures_[i], session.figures[i]);
        }
    } else {
        // While not recording, the hidden title and figures keep their last texts, because only
        // the hint is written.
        setText(sessionHint_, session.hint);
    }
    // When there is no error, the line is hidden and its old text is left in place.
    resized |= setShown(sessionError_, session.error.has_value());
    if (session.error) setText(sessionError_, *session.error);
    return resized;
}

}  // namespace pylonix::DropdownSections
