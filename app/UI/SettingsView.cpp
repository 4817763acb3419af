/*
 * Builds the settings window: a fixed-size scroll area holding titled card sections for refresh,
 * sampling, launch, dashboard sections and display. Each flag row binds a switch to a settings key
 * in both directions. The interval stepper writes the stored setting, then settingChanged
 * normalises it and pushes it to the engine; it also pushes the low-impact flag. Each show
 * re-applies both values to the engine and refreshes the poll-utilisation warning, which also
 * follows the engine's poll-duration signal.
 */
#include "UI/SettingsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Engine/MetricsEngine.h"
#include "UI/AppContext.h"
#include "UI/Components/Icons.h"
#include "UI/Components/LaunchAtLoginToggle.h"
#include "UI/Components/SwitchToggle.h"
#include "UI/Components/Theme.h"
#include "UI/Services/EngineSignals.h"
#include "UI/ViewModels/SettingsViewModel.h"

namespace pylonix {

using Key = AppSettings::Key;

SettingsView::SettingsView(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("settingsView");
    setWindowTitle("Pylonix Settings");
    setFixedSize(fixedSize);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The window scrolls only vertically, and the content widget resizes to the fixed window
    // width.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(16, 12, 16, 16);
    form->setSpacing(4);

    auto* refresh = section(form, "Refresh");
    refresh->layout()->addWidget(refreshRow());
    refresh->layout()->addWidget(caption("Applies to the tray, dashboard, and graph history."));

    auto* sampling = section(form, "Sampling");
    sampling->layout()->addWidget(flagRow(Key::lowImpactMode, "Low-impact mode"));
    sampling->layout()->addWidget(caption("Skip silicon power breakdown and sensor fallback to reduce Pylonix's own "
                                          "CPU and energy cost. Recommended for long unattended sessions."));
    // refreshWarning fills the warning row and shows it; the row stays hidden while there is no
    // warning.
    warning_ = new QWidget(sampling);
    warning_->setObjectName("pollUtilizationWarning");
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    auto* warningIcon = new QLabel(warning_);
    warningIcon->setPixmap(Icons::pixmap(Icons::Symbol::exclamationmarkTriangleFill, 13,
                                         Theme::color(Tone::orange, palette()), devicePixelRatioF()));
    warningIcon->setAlignment(Qt::AlignTop);
    warningText_ = Theme::plainLabel({}, warning_);
    Theme::style(warningText_, Tone::orange, Theme::FontRole::caption);
    warningText_->setWordWrap(true);
    warningRow->addWidget(warningIcon);
    warningRow->addWidget(warningText_, 1);
    sampling->layout()->addWidget(warning_);

    auto* launch = section(form, "Launch");
    launch->layout()->addWidget(new LaunchAtLoginToggle("Launch at Login", true, context.loginItems, launch));

    auto* sections = section(form, "Dashboard Sections");
    // Each pair is a settings key and its row title, giving one switch row per dashboard section.
    for (const auto& [key, title] : {std::pair{Key::showBattery, "Battery"}, {Key::showPower, "Power Metrics"},
                                     {Key::showThermal, "Thermal"}, {Key::showFans, "Fans"},
                                     {Key::showSensors, "Temperature Sensors"}, {Key::showNetwork, "Network"}})
        sections->layout()->addWidget(flagRow(key, title));

    auto* display = section(form, "Display");
    display->layout()->addWidget(flagRow(Key::useFahrenheit, "Show temperatures in Fahrenheit"));
    display->layout()->addWidget(flagRow(Key::showTemperatureHighlights, "Show 3-temperature highlights"));
    form->addStretch(1);

    // settingChanged receives every key but acts only on the refresh interval and low-impact mode.
    connect(&context.settings, &AppSettings::changed, this, &SettingsView::settingChanged);
    new EngineWatchWhileShown(context.engine, this);
    connect(&context.engineSignals, &EngineSignals::pollDurationChanged, this, &SettingsView::refreshWarning);
    // Fills the interval text, the step buttons' states and the warning before the first show.
    refreshIntervalText();
    refreshWarning();
}

// A plain header above a rounded card that holds the section's rows.
QWidget* SettingsView::section(QVBoxLayout* form, const QString& header) {
    auto* title = Theme::plainLabel(header, this);
    Theme::style(title, Tone::secondary, Theme::FontRole::subheadline);
    // The first header has no top margin; later ones get 8 to separate them from the card above.
    title->setContentsMargins(4, form->count() == 0 ? 0 : 8, 0, 2);
    form->addWidget(title);
    auto* card = new QFrame(this);
    card->setObjectName("formCard");
    card->setStyleSheet("#formCard { background: palette(base); border: 1px solid rgba(0, 0, 0, 30);"
                        " border-radius: 8px; }");
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 6, 12, 6);
    rows->setSpacing(4);
    form->addWidget(card);
    return card;
}

QWidget* SettingsView::refreshRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Theme::plainLabel("Interval", row));
    layout->addStretch(1);
    intervalText_ = Theme::plainLabel({}, row);
    intervalText_->setObjectName("refreshIntervalText");
    Theme::style(intervalText_, Tone::secondary);
    layout->addWidget(intervalText_);
    // Captures layout and row by reference; it is only called within this function.
    const auto stepButton = [&](const QString& text, const QString& name, double delta) {
        auto* button = new QToolButton(row);
        button->setText(text);
        button->setObjectName(name);
        // While the button is held, auto-repeat fires clicked again and again, and stepInterval
        // clamps each step.
        button->setAutoRepeat(true);
        button->setFixedSize(24, 22);
        connect(button, &QToolButton::clicked, this, [this, delta] { stepInterval(delta); });
        layout->addWidget(button);
        return button;
    };
    layout->addSpacing(4);
    decrement_ = stepButton(QStringLiteral("\u2212"), "refreshIntervalDecrement", -SettingsViewModel::refreshIntervalStep);
    increment_ = stepButton("+", "refreshIntervalIncrement", SettingsViewModel::refreshIntervalStep);
    // This spacing of 2 applies to the whole row, even though it is set after the buttons are
    // added.
    layout->setSpacing(2);
    return row;
}

QWidget* SettingsView::flagRow(Key key, const QString& title) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = Theme::plainLabel(title, row);
    auto* toggle = new SwitchToggle(row);
    toggle->setObjectName(AppSettings::name(key));
    toggle->setAccessibleName(title);
    label->setBuddy(toggle);
    toggle->setChecked(context_.settings.flag(key));
    layout->addWidget(label, 1);
    layout->addWidget(toggle);
    AppSettings& settings = context_.settings;
    // A user toggle writes the setting. A change made elsewhere updates the switch under a
    // QSignalBlocker, so setChecked does not emit toggled and write the same value back. The
    // toggle is the connection's context, so the update stops when the toggle is destroyed.
    connect(toggle, &SwitchToggle::toggled, this, [&settings, key](bool on) { settings.setFlag(key, on); });
    connect(&settings, &AppSettings::changed, toggle, [&settings, key, toggle](Key changed) {
        if (changed != key) return;
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(settings.flag(key));
    });
    return row;
}

QLabel* SettingsView::caption(const QString& text) {
    auto* label = Theme::plainLabel(text, this);
    Theme::style(label, Tone::secondary, Theme::FontRole::caption);
    label->setWordWrap(true);
    return label;
}

// The stepper writes the raw value; the change handler snaps it to the grid.
void SettingsView::stepInterval(double delta) {
    // Clamping keeps the raw value within the limits, so auto-repeat at either end keeps writing
    // that end.
    const double value = std::clamp(context_.settings.refreshInterval() + delta,
                                    SettingsViewModel::minimumRefreshInterval,
                                    SettingsViewModel::maximumRefreshInterval);
    context_.settings.setRefreshInterval(value);
}

void SettingsView::applyRefreshInterval(double value) {
    // The value is written back only when the stored one is not already normalised; if that write
    // brings the change handler here again, it finds them equal and stops. The engine is set only
    // when its interval differs.
    const double n = SettingsViewModel::normalizedRefreshInterval(value);
    if (context_.settings.refreshInterval() != n) context_.settings.setRefreshInterval(n);
    if (context_.engine.interval().get() != n) context_.engine.setInterval(n);
}

void SettingsView::copyLowImpactMode() {
    const bool stored = context_.settings.lowImpactMode();
    // The engine follows the stored flag and is set only when the two differ.
    if (context_.engine.lowImpactMode().get() != stored) context_.engine.setLowImpactMode(stored);
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show re-applies the stored interval and low-impact flag to the engine, then recomputes
    // the warning from the current poll utilisation.
    applyRefreshInterval(context_.settings.refreshInterval());
    copyLowImpactMode();
    refreshWarning();
}

void SettingsView::settingChanged(Key key) {
    if (key == Key::refreshInterval) {
        applyRefreshInterval(context_.settings.refreshInterval());
        refreshIntervalText();
    } else if (key == Key::lowImpactMode) {
        copyLowImpactMode();
    }
}

void SettingsView::refreshIntervalText() {
    const double stored = context_.settings.refreshInterval();
    intervalText_->setText(QString::fromStdString(SettingsViewModel::formatRefreshInterval(stored)));
    // The step buttons turn off at the limits: at the minimum only plus stays on, and at the
    // maximum only minus.
    decrement_->setEnabled(stored > SettingsViewModel::minimumRefreshInterval);
    increment_->setEnabled(stored < SettingsViewModel::maximumRefreshInterval);
}

void SettingsView::refreshWarning() {
    const auto text = SettingsViewModel::pollUtilizationWarning(context_.engine.pollUtilizationFraction());
    // With no warning text, the label is emptied and the row hidden.
    warningText_->setText(text ? QString::fromStdString(*text) : QString());
    warning_->setVisible(text.has_value());
}

}  // namespace pylonix
