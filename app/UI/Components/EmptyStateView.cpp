/*
 * Builds a vertically centred placeholder: stretches above and below push a symbol, a bold title
 * and a wrapped description into the middle of the widget. The title is fixed at construction, and
 * only the description can change afterwards, through setDescription.
 */
#include "UI/Components/EmptyStateView.h"

#include <QVBoxLayout>

#include "UI/Components/DashboardPainted.h"

namespace pylonix::dashboard {

EmptyStateView::EmptyStateView(const std::string& symbol, const QString& title, int minimumHeight, QWidget* parent)
    : QWidget(parent) {
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch();
    column->addWidget(new SymbolView(symbol, 36, Tone::secondary), 0, Qt::AlignHCenter);
    auto* heading = makeLabel(FontRole::title3, Tone::primary, QFont::Bold);
    heading->setText(title);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    // Kept as a member because it is the one label that setDescription rewrites later.
    description_ = makeLabel(FontRole::callout, Tone::secondary);
    description_->setObjectName("emptyStateDescription");
    description_->setAlignment(Qt::AlignHCenter);
    description_->setWordWrap(true);
    column->addWidget(description_);
    column->addStretch();
}

void EmptyStateView::setDescription(const std::string& text) {
    setLabelText(description_, text);
}

}  // namespace pylonix::dashboard
