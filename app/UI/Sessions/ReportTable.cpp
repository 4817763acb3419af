/*
 * Builds the table's fixed column in order: a demibold caption with the title, a hidden wrapping
 * note, an empty row layout that setRows fills from its pool, and a hidden wrapping footer.
 */
#include "UI/Sessions/ReportTable.h"

#include <utility>

#include <QLabel>

#include "UI/Components/DashboardStyle.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::history {

using namespace dashboard;

ReportTable::ReportTable(const QString& title, std::function<ReportRow*()> makeRow) : makeRow_(std::move(makeRow)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* caption = makeLabel(FontRole::caption, Tone::secondary, QFont::DemiBold);
    caption->setText(title);
    column->addWidget(caption);
    note_ = makeLabel(FontRole::caption2, Tone::tertiary);
    note_->setWordWrap(true);
    note_->hide();
    column->addWidget(note_);
    // Rows are only ever added to this inner layout, so they always sit between the note and the
    // footer.
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    column->addLayout(rows_);
    footer_ = makeLabel(FontRole::caption2, Tone::tertiary);
    footer_->setWordWrap(true);
    footer_->hide();
    column->addWidget(footer_);
}

}  // namespace pylonix::history
