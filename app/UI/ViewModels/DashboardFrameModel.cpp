/*
 * Converts tabs to their raw names and back, builds the version badge, and decides which Live
 * sections a sample shows by combining each switch with whether the sample has data for it.
 */
#include "UI/ViewModels/DashboardFrameModel.h"

#include "Shared/AppVersion.h"

namespace pylonix::dashboard {

std::string_view rawTextForTesting(DashboardTab tab) {
    return tab == DashboardTab::live ? "Live" : "History";
}

std::optional<DashboardTab> dashboardTabForTesting(std::string_view raw) {
    if (raw == "Live") return DashboardTab::live;
    if (raw == "History") return DashboardTab::history;
    return std::nullopt;
}

std::string versionBadgeText() {
    return "v" + std::string(AppVersion::shortVersion);
}

LiveSections liveSections(const SystemPowerState& state, const SectionSwitches& switches) {
    LiveSections sections;
    sections.battery = switches.battery && state.battery.has_value();
    // A reading that low-impact mode skips is said there too.
    sections.power = switches.power &&
                     (state.power.has_value() || state.battery.has_value() || state.siliconPowerSkipped);
    sections.fans = switches.fans && !state.fans.empty();
    // Network needs a network reading with at least one active interface. An empty interface list
    // hides the section even when its switch is on.
    sections.network = switches.network && state.network && !state.network->activeInterfaces().empty();
    sections.thermal = switches.thermal;
    // Sensors also need the thermal switch, so turning thermal off hides the sensor list as well.
    sections.sensors = switches.thermal && switches.sensors;
    return sections;
}

}  // namespace pylonix::dashboard
