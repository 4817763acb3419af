/*
 * Builds two independent rows and refreshes them from the dropdown model: the live download and
 * upload rates with the busiest process, and the totals used since monitoring started. Each
 * `apply` shows its row only when the matching optional in the model is set, fills its labels from
 * it, and reports whether the row's visibility changed.
 */
#include "UI/Dropdown/NetworkRows.h"

#include <QHBoxLayout>
#include <QLabel>

#include "UI/Components/DropdownParts.h"
#include "UI/Dropdown/SectionRow.h"

namespace pylonix::DropdownSections {

using namespace DropdownParts;

NetworkRow::NetworkRow(QWidget* parent) : QWidget(parent) {
    auto* layout = row<QHBoxLayout>(this, 0, 4, 10);
    setObjectName(QStringLiteral("networkRow"));
    for (int i = 0; i < 2; ++i) {
        networkArrows_[i] = iconLabel(10, this);
        networkTexts_[i] = label(FontRole::caption, this);
        layout->addWidget(networkArrows_[i]);
        layout->addWidget(networkTexts_[i]);
    }
    layout->addStretch();
    // With stretch 1 the process name takes the row's leftover width, right-aligned away from the
    // rates.
    networkProcess_ = new ElidingLabel(this);
    networkProcess_->setObjectName(QStringLiteral("networkProcess"));
    networkProcess_->setFont(roleFont(FontRole::caption2));
    networkProcess_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTone(networkProcess_, Tone::secondary);
    layout->addWidget(networkProcess_, 1);
}

bool NetworkRow::apply(const Dropdown::Model& model) {
    // When the model has no network row the widget is hidden and its labels keep their last texts.
    const bool resized = setShown(this, model.networkRow.has_value());
    if (model.networkRow) {
        const auto& row = *model.networkRow;
        setIcon(networkArrows_[0], "arrow.down", row.inArrowTone);
        setIcon(networkArrows_[1], "arrow.up", row.outArrowTone);
        setText(networkTexts_[0], row.inText);
        setTone(networkTexts_[0], row.inTone);
        setText(networkTexts_[1], row.outText);
        setTone(networkTexts_[1], row.outTone);
        // An absent top process shows as an empty label, not a hidden one.
        setText(networkProcess_, row.topProcess.value_or(std::string()));
    }
    return resized;
}

DataUsedRow::DataUsedRow(QWidget* parent) : QWidget(parent) {
    auto* layout = row<QHBoxLayout>(this, 0, 8, 10);
    setObjectName(QStringLiteral("dataUsedRow"));
    // The icons and their tones are fixed here; apply changes only the two totals' texts.
    const char* icons[] = {"arrow.down.circle.fill", "arrow.up.circle.fill"};
    const Tone tones[] = {Tone::green, Tone::blue};
    for (int i = 0; i < 2; ++i) {
        auto* icon = iconLabel(10, this);
        setIcon(icon, icons[i], tones[i]);
        dataUsedTexts_[i] = label(FontRole::caption, this);
        layout->addWidget(icon);
        layout->addWidget(dataUsedTexts_[i]);
    }
    layout->addStretch();
    auto* note = label(FontRole::caption2, this);
    note->setText(QStringLiteral("Since monitoring started"));
    setTone(note, Tone::tertiary);
    layout->addWidget(note);
}

bool DataUsedRow::apply(const Dropdown::Model& model) {
    // Hidden when the model carries no totals; the totals' labels then keep their last values.
    const bool resized = setShown(this, model.dataUsed.has_value());
    if (model.dataUsed) {
        setText(dataUsedTexts_[0], model.dataUsed->inText);
        setText(dataUsedTexts_[1], model.dataUsed->outText);
    }
    return resized;
}

}  // namespace pylonix::DropdownSections
