/*
 * Builds the two flat buttons at the dropdown's foot, stacked in a column, each running the
 * callback it was given when clicked. Both buttons share one faded fill, one hover colour and one
 * button recipe, and nothing is kept once the constructor returns.
 */
#include "UI/Dropdown/ActionRows.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "UI/Components/DropdownParts.h"
#include "UI/Dropdown/SectionRow.h"

namespace pylonix::DropdownSections {

using namespace DropdownParts;

ActionRows::ActionRows(QWidget* parent, std::function<void()> openDashboard, std::function<void()> quit)
    : QWidget(parent) {
    QWidget* actions = this;
    auto* layout = row<QVBoxLayout>(actions, 6, 6, 4);
    // Both colours are the quaternary tone at a share of its own opacity: 35% at rest and 80% on
    // hover, so a fully opaque tone ends with alpha 0.35 and 0.8.
    const QColor background = faded(Theme::color(Tone::quaternary, palette()), 0.35);
    const QColor hover = faded(Theme::color(Tone::quaternary, palette()), 0.8);
    auto action = [&](const char* name, const QString& title, const char* symbol, const std::function<void()>& run) {
        auto* button = new QPushButton(title, actions);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        button->setFixedHeight(26);
        button->setIcon(symbolIcon(symbol, Tone::secondary, palette(), 14));
        button->setIconSize(QSize(14, 14));
        button->setFont(roleFont(FontRole::captionMedium));
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 8px; border: none; "
                                             "border-radius: 6px; background: %1; }"
                                             "QPushButton:hover { background: %2; }")
                                  .arg(rgba(background), rgba(hover)));
        // The callback is copied into the slot so it outlives the constructor; an empty one is
        // skipped, so a click on its button then does nothing.
        connect(button, &QPushButton::clicked, this, [run] {
            if (run) run();
        });
        layout->addWidget(button);
    };
    action("openDashboardRow", QStringLiteral("Open Dashboard"), "rectangle.inset.filled", openDashboard);
    action("quitRow", QStringLiteral("Quit Pylonix"), "power", quit);
}

}  // namespace pylonix::DropdownSections
