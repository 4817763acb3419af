#include "UI/MenuBarDropdown.h"

#include <QLabel>
#include <QVBoxLayout>

#include "UI/AppContext.h"
#include "UI/Theme.h"

namespace pylonix {

// A placeholder until the dropdown's sections are built.
MenuBarDropdown::MenuBarDropdown(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("menuBarDropdown");
    setMinimumWidth(280);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* title = Theme::plainLabel("Pylonix", this);
    Theme::style(title, Tone::primary, Theme::FontRole::headline);
    layout->addWidget(title);
}

}  // namespace pylonix
