/*
 * Builds the Pro Telemetry section box: helper status texts with the Enabled switch beside them, a
 * row with the Install and Refresh buttons and the last-sample time, then a message line. User
 * input leaves only through the Actions callbacks connected in the constructor. State comes in
 * only through setView, which takes the view model and, separately, the switch's checked state.
 */
#include "UI/Components/ProTelemetryPanelWidget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "UI/Components/DateTexts.h"
#include "UI/Components/SwitchToggle.h"

namespace pylonix::dashboard {

ProTelemetryPanelWidget::ProTelemetryPanelWidget(Actions actions, QWidget* parent)
    : SectionBox("Pro Telemetry", {}, parent) {
    setObjectName("proTelemetryPanel");
    auto* body = content();
    body->setSpacing(10);

    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = makeLabel(FontRole::caption, Tone::primary, QFont::DemiBold);
    title_->setObjectName("helperStatusTitle");
    detail_ = makeLabel(FontRole::caption2, Tone::secondary);
    detail_->setObjectName("helperStatusDetail");
    detail_->setWordWrap(true);
    // Selectable so the detail can be copied; message_ is set up the same way.
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    top->addLayout(texts, 1);
    auto* enabledLabel = makeLabel(FontRole::caption);
    enabledLabel->setText("Enabled");
    enabled_ = new SwitchToggle;
    enabled_->setObjectName("proTelemetrySwitch");
    enabled_->setAccessibleName("Enabled");
    top->addWidget(enabledLabel, 0, Qt::AlignTop);
    top->addWidget(enabled_, 0, Qt::AlignTop);
    body->addLayout(top);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    install_ = new QPushButton("Install Helper");
    install_->setObjectName("installHelperButton");
    refresh_ = new QPushButton("Refresh");
    refresh_->setObjectName("refreshHelperButton");
    lastSample_ = makeLabel(FontRole::caption2, Tone::tertiary);
    lastSample_->setObjectName("lastSampleLabel");
    buttons->addWidget(install_);
    buttons->addWidget(refresh_);
    buttons->addWidget(lastSample_);
    buttons->addStretch();
    body->addLayout(buttons);

    message_ = makeLabel(FontRole::caption2);
    message_->setObjectName("helperMessage");
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(message_);

    // Each callback is copied into its lambda, so the Actions value passed in need not outlive the
    // widget. clicked comes from user clicks, not from the setChecked call in setView, so setView
    // never echoes back through setEnabled.
    connect(enabled_, &QAbstractButton::clicked, this, [set = actions.setEnabled](bool on) { set(on); });
    connect(install_, &QPushButton::clicked, this, [install = actions.install] { install(); });
    connect(refresh_, &QPushButton::clicked, this, [refresh = actions.refresh] { refresh(); });
}

void ProTelemetryPanelWidget::setView(const ProTelemetryPanelView& v, bool enabled) {
    setLabelText(title_, v.title);
    setLabelText(detail_, v.detail);
    // toggleEnabled only decides whether the switch can be used; whether it is on comes from the
    // separate enabled argument.
    enabled_->setEnabled(v.toggleEnabled);
    // Only changes the check state when it differs from the wanted one.
    if (enabled_->isChecked() != enabled) enabled_->setChecked(enabled);
    install_->setText(qs(v.installTitle));
    install_->setEnabled(v.installEnabled);
    refresh_->setEnabled(v.refreshEnabled);
    // Without a timestamp the label is hidden and keeps its last text; the message line below
    // behaves the same, keeping its text and tone.
    lastSample_->setVisible(v.lastSampleAt.has_value());
    if (v.lastSampleAt) lastSample_->setText("Last sample " + timeOfDayText(*v.lastSampleAt));
    message_->setVisible(v.message.has_value());
    if (v.message) {
        setLabelText(message_, v.message->text);
        setTone(message_, messageTone(v.message->severity));
    }
}

}  // namespace pylonix::dashboard
