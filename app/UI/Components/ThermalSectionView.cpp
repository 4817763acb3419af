/*
 * Builds the Thermal section's widgets once and updates them from a ThermalSectionModel. The
 * constructor lays out the state badge, pressure, Low Power Mode and representative rows, a note,
 * and a sensor block with twelve rows made in advance. setModel only sets texts, tones and
 * visibility, so repeated updates create and destroy no widgets. Optional model fields hide their
 * rows when absent.
 */
#include "UI/Components/ThermalSectionView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pylonix::dashboard {
namespace {

// A row of the label on the left, a flexible space and `values` on the right.
QWidget* labelledRow(const char* text, std::initializer_list<QWidget*> values) {
    // Zero margins keep rows aligned with the body's other widgets. The row is unparented until a
    // layout takes it.
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    auto* label = makeLabel(FontRole::body, Tone::secondary);
    label->setText(text);
    h->addWidget(label);
    h->addStretch();
    for (auto* v : values) h->addWidget(v);
    return w;
}

}  // namespace

ThermalSectionView::ThermalSectionView(QWidget* parent) : SectionBox("Thermal", {}, parent) {
    setObjectName("thermalSection");
    auto* body = content();
    body->setSpacing(8);
    badge_ = new CapsuleLabel(FontRole::body, QFont::Medium, 8, 2);
    body->addWidget(labelledRow("State", {badge_}));
    pressure_ = makeLabel(FontRole::body);
    pressureLevel_ = makeLabel(FontRole::body, Tone::tertiary);
    body->addWidget(labelledRow("Pressure", {pressure_, pressureLevel_}));
    // The "On" text is fixed; setModel only shows or hides the whole row.
    auto* on = makeLabel(FontRole::body, Tone::yellow);
    on->setText("On");
    lowPower_ = labelledRow("Low Power Mode", {on});
    body->addWidget(lowPower_);
    representativeLabel_ = makeLabel(FontRole::body, Tone::primary, QFont::Medium);
    representative_ = labelledRow("Representative", {representativeLabel_});
    body->addWidget(representative_);
    note_ = makeLabel(FontRole::caption, Tone::tertiary);
    note_->setWordWrap(true);
    body->addWidget(note_);

    sensors_ = new QWidget;
    sensors_->setObjectName("thermalSensors");
    auto* list = new QVBoxLayout(sensors_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // The divider's line is coloured through the style sheet's color property at 35% opacity.
    divider->setStyleSheet("color: rgba(128,128,128,0.35);");
    list->addWidget(divider);
    auto* heading = makeLabel(FontRole::subheadline, Tone::secondary);
    heading->setText("Sensors");
    list->addWidget(heading);
    // Each prepared row puts an elided name taking the spare width on the left and its value at
    // natural width on the right.
    for (auto& row : sensorRows_) {
        row.widget = new QWidget;
        auto* h = new QHBoxLayout(row.widget);
        h->setContentsMargins(0, 0, 0, 0);
        row.label = new ElidedLabel(FontRole::callout);
        row.value = makeLabel(FontRole::callout);
        h->addWidget(row.label, 1);
        h->addWidget(row.value);
        list->addWidget(row.widget);
    }
    curatedFrom_ = makeLabel(FontRole::caption, Tone::tertiary);
    list->addWidget(curatedFrom_);
    body->addWidget(sensors_);
}

void ThermalSectionView::setModel(const ThermalSectionModel& m) {
    badge_->set(m.badgeText, m.badgeTone, m.badgeTone, 0.2);
    setLabelText(pressure_, m.pressureText);
    setLabelText(pressureLevel_, m.pressureLevelText);
    lowPower_->setVisible(m.lowPowerMode);
    representative_->setVisible(m.representativeLabel.has_value());
    // Text is set even when the optional is empty, clearing old text from the hidden row.
    setLabelText(representativeLabel_, m.representativeLabel.value_or(""));
    note_->setVisible(m.representativeNote.has_value());
    setLabelText(note_, m.representativeNote.value_or(""));

    // The whole sensor block, heading included, hides when there are no sensors.
    sensors_->setVisible(!m.sensors.empty());
    // Rows beyond the model's count are hidden, and sensors beyond the 12 rows are not shown. With
    // 3 sensors, rows 0-2 are filled and 3-11 hidden.
    for (std::size_t i = 0; i < sensorRows_.size(); ++i) {
        auto& row = sensorRows_[i];
        const bool used = i < m.sensors.size();
        row.widget->setVisible(used);
        if (!used) continue;
        setLabelText(row.label, m.sensors[i].label);
        setLabelText(row.value, m.sensors[i].valueText);
        setTone(row.value, m.sensors[i].tone);
    }
    curatedFrom_->setVisible(m.curatedFromText.has_value());
    setLabelText(curatedFrom_, m.curatedFromText.value_or(""));
}

}  // namespace pylonix::dashboard
