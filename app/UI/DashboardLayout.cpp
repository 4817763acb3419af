// The dashboard's frame: the header, the controls that move between one
// row and two with the width, and a minimum width that follows the content.
#include "UI/DashboardWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "UI/AppContext.h"
#include "UI/Services/AppSettings.h"
#include "UI/Components/DashboardPainted.h"
#include "UI/Components/DashboardStyle.h"
#include "UI/Components/DateTexts.h"
#include "UI/Components/LaunchAtLoginToggle.h"
#include "UI/Components/SegmentedPicker.h"
#include "UI/Components/SwitchToggle.h"

namespace pylonix {

using namespace dashboard;
using Key = AppSettings::Key;

namespace {

// Builds a caption beside a 30 x 18 switch and hands the new switch back through `toggle`. With
// the fixed size policy, the row's width is its content's, which arrangeControls reads through the
// switches' size hint.
QWidget* switchRow(const QString& title, SwitchToggle*& toggle, const char* name) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* label = makeLabel(FontRole::caption);
    label->setText(title);
    toggle = new SwitchToggle;
    toggle->setObjectName(name);
    toggle->setAccessibleName(title);
    toggle->setFixedSize(30, 18);
    h->addWidget(label);
    h->addWidget(toggle);
    w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return w;
}

}  // namespace

// Puts the title and badge at the left and the time at the far right, past the stretch; refreshNow
// rewrites the time. The cast needs the column's layout to be a QVBoxLayout, as the constructor
// makes it.
void DashboardWindow::buildHeader(QWidget* column) {
    auto* header = new QHBoxLayout;
    auto* title = makeLabel(FontRole::title2, Tone::primary, QFont::DemiBold);
    title->setText("Pylonix Dashboard");
    version_ = new CapsuleLabel(FontRole::caption, QFont::DemiBold, 8, 3);
    version_->set(versionBadgeText(), Tone::secondary, Tone::quaternary, 1.0);
    time_ = makeLabel(FontRole::caption, Tone::secondary);
    time_->setObjectName("headerTime");
    header->setSpacing(8);
    header->addWidget(title);
    header->addWidget(version_);
    header->addStretch();
    header->addWidget(time_);
    static_cast<QVBoxLayout*>(column->layout())->addLayout(header);
}

void DashboardWindow::buildControls(QWidget* column) {
    controls_ = new QWidget;
    // Its width decides between the wide and the stacked row, so it must
    // not hold the window at the wide row's width.
    controls_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* controls = new QVBoxLayout(controls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);

    auto& settings = context_.settings;
    tabPicker_ = new SegmentedPicker({"Live", "History"}, 150, "Dashboard View");
    tabPicker_->setObjectName("dashboardTabPicker");
    // setTab ignores the tab already shown, so picking the current segment changes nothing.
    tabPicker_->onChanged([this](int index) { setTab(index == 0 ? DashboardTab::live : DashboardTab::history); });
    auto* unit = new QWidget;
    auto* unitRow = new QHBoxLayout(unit);
    unitRow->setContentsMargins(0, 0, 0, 0);
    unitRow->setSpacing(6);
    auto* unitLabel = makeLabel(FontRole::caption, Tone::secondary);
    unitLabel->setText("Temperature");
    unitPicker_ = new SegmentedPicker({"\u00B0C", "\u00B0F"}, 80, "Temperature Units");
    unitPicker_->setObjectName("temperatureUnitPicker");
    // The picker only writes the setting. The settings' changed signal then reaches settingChanged
    // and the scheduled refresh, which sets the picker back from the settings.
    unitPicker_->onChanged([&settings](int index) { settings.setFlag(Key::useFahrenheit, index == 1); });
    unitRow->addWidget(unitLabel);
    unitRow->addWidget(unitPicker_);
    unit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    switches_ = new QWidget;
    auto* switchRowLayout = new QHBoxLayout(switches_);
    switchRowLayout->setContentsMargins(0, 0, 0, 0);
    switchRowLayout->setSpacing(14);
    switchRowLayout->addWidget(switchRow("3 Temps", highlightsSwitch_, "highlightsSwitch"));
    switchRowLayout->addWidget(switchRow("Show Advanced Metrics", advancedSwitch_, "advancedMetricsSwitch"));
    switches_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Connected to clicked, not toggled: refreshNow's setChecked does not emit clicked, so a
    // refresh never writes a flag back.
    connect(highlightsSwitch_, &QAbstractButton::clicked, this,
            [&settings](bool on) { settings.setFlag(Key::showTemperatureHighlights, on); });
    connect(advancedSwitch_, &QAbstractButton::clicked, this,
            [&settings](bool on) { settings.setFlag(Key::showAdvancedMetrics, on); });

    // Wide: everything on one row; stacked: the switches on a second row.
    auto* first = new QHBoxLayout;
    first->setSpacing(14);
    first->addWidget(tabPicker_);
    first->addWidget(unit);
    first->addStretch();
    auto* second = new QHBoxLayout;
    second->setSpacing(14);
    // The stacked row starts with its stretch, so the switches inserted before it at index 0 sit
    // at the left.
    second->addStretch();
    wideRow_ = first;
    stackedRow_ = second;
    controls->addLayout(first);
    controls->addLayout(second);

    auto* login = new LaunchAtLoginToggle("Launch at Login", false, context_.loginItems);
    login->setMaximumWidth(220);
    controls->addWidget(login);
    static_cast<QVBoxLayout*>(column->layout())->addWidget(controls_);
    // Places the switches once now; showEvent and resizeEvent place them again when the width is
    // known or changes.
    arrangeControls();
}

void DashboardWindow::arrangeControls() {
    // The choice depends on the width alone, never on the current
    // arrangement, so it cannot oscillate.
    const int spacing = wideRow_->spacing();
    // The wide row's width with the switches in it: the picker, the unit group (item 1, after the
    // picker at 0), the switches and two gaps. E.g. 150 + 14 + 120 + 14 + 250 = 548, so a controls
    // area 540 wide stacks and one 548 wide keeps one row.
    const int needed = tabPicker_->width() + spacing + wideRow_->itemAt(1)->sizeHint().width() + spacing +
                       switches_->sizeHint().width();
    const bool wide = controls_->width() >= needed;
    QBoxLayout* target = wide ? wideRow_ : stackedRow_;
    // Nothing moves while the switches already sit in the chosen row, so a resize that keeps the
    // choice costs no relayout.
    if (target->indexOf(switches_) >= 0) return;
    wideRow_->removeWidget(switches_);
    stackedRow_->removeWidget(switches_);
    // Index 2 puts the switches after the picker and the unit group but before the wide row's
    // stretch.
    target->insertWidget(wide ? 2 : 0, switches_);
    switches_->show();
}

void DashboardWindow::fitMinimumWidth() {
    QWidget* column = scroll_->widget();
    // The larger of the column's own floor (420, set in the constructor) and what its layout
    // needs.
    const int content = std::max(column->minimumWidth(), column->minimumSizeHint().width());
    // Room for the vertical scroll bar and the frame on both sides is added, so the column keeps
    // its minimum when that bar appears and nothing scrolls sideways.
    scroll_->setMinimumWidth(content + scroll_->verticalScrollBar()->sizeHint().width() + 2 * scroll_->frameWidth());
}

bool DashboardWindow::eventFilter(QObject* watched, QEvent* event) {
    // A LayoutRequest on the column means its content's minimum may have changed; the event still
    // goes on to the base filter.
    if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest) fitMinimumWidth();
    return QMainWindow::eventFilter(watched, event);
}

void DashboardWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    arrangeControls();
}

}  // namespace pylonix
