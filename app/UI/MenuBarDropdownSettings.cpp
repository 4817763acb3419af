/*
 * Connects the dropdown to stored settings: storedSettings wraps an AppSettings in read and write
 * callbacks. settingChanged pushes the refresh interval and low-impact mode into the metrics
 * source, then schedules a refresh. User steps and toggles only write the setting; the change
 * handler then carries the new value to the source.
 */
#include "UI/MenuBarDropdown.h"

#include <algorithm>

#include "UI/Services/AppSettings.h"
#include "UI/Dropdown/SectionRow.h"

namespace pylonix {

// Each callback holds a reference to `stored`, which must outlive the returned access.
MenuBarDropdown::SettingsAccess MenuBarDropdown::storedSettings(AppSettings& stored) {
    return {[&stored] {
                return Dropdown::Settings{stored.useFahrenheit(), stored.showTemperatureHighlights(),
                                          stored.refreshInterval(), stored.menuGraphMode().toStdString(),
                                          stored.lowImpactMode()};
            },
            [&stored](double seconds) { stored.setRefreshInterval(seconds); },
            [&stored](bool on) { stored.setFlag(AppSettings::Key::lowImpactMode, on); },
            [&stored](std::string_view raw) { stored.setMenuGraphMode(DropdownSections::qtext(raw)); }};
}

void MenuBarDropdown::settingChanged(std::string_view key) {
    if (key == "refreshInterval") applyRefreshInterval();
    if (key == "lowImpactMode") applyLowImpactMode();
    scheduleRefresh();
}

void MenuBarDropdown::applyRefreshInterval() {
    if (!settings_.read) return;
    // Dropdown::applyRefreshInterval decides from the stored and engine intervals which of the
    // two, if any, gets a new value.
    const auto writes = Dropdown::applyRefreshInterval(settings_.read().refreshInterval, source_->interval());
    // Storing fires the change handler again (perhaps at once, re-entering
    // here), so look at the engine afresh: each write happens exactly once.
    if (writes.setting && settings_.setRefreshInterval) settings_.setRefreshInterval(*writes.setting);
    if (writes.engine && source_->interval() != *writes.engine) source_->setInterval(*writes.engine);
}

void MenuBarDropdown::applyLowImpactMode() {
    if (!settings_.read) return;
    const bool stored = settings_.read().lowImpactMode;
    if (source_->lowImpactMode() != stored) source_->setLowImpactMode(stored);
}

void MenuBarDropdown::stepRefreshInterval(double delta) {
    if (!settings_.read || !settings_.setRefreshInterval) return;
    const double current = settings_.read().refreshInterval;
    // Clamped to 0.5...60 s: from 59.5 a step of +1 stores 60.0, and from 0.5 a step of -1 stores
    // 0.5.
    settings_.setRefreshInterval(std::clamp(current + delta, 0.5, 60.0));
}

void MenuBarDropdown::setLowImpactMode(bool on) {
    if (settings_.setLowImpactMode) settings_.setLowImpactMode(on);
}

void MenuBarDropdown::chooseGraphMode(std::string_view raw) {
    if (settings_.setGraphMode) settings_.setGraphMode(raw);
    scheduleRefresh();
}

}  // namespace pylonix
