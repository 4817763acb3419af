#pragma once
// The dashboard window's frame: its tabs, the header's version badge and
// which live sections a sample shows.
#include <optional>
#include <string>
#include <string_view>
#include "Models/SystemPowerState.h"

namespace pylonix::dashboard {

enum class DashboardTab { live, history };

// The tabs' raw names, "Live" and "History".
std::string_view rawTextForTesting(DashboardTab tab);
std::optional<DashboardTab> dashboardTabForTesting(std::string_view raw);

// "v0.14.0".
std::string versionBadgeText();

// The "Dashboard Sections" switches of the settings window.
struct SectionSwitches {
    bool battery = true;
    bool power = true;
    bool thermal = true;
    bool fans = true;
    bool sensors = true;
    bool network = true;
};

// The optional sections of the Live tab; the Pro Telemetry and session
// panels always show. Each shows when its switch is on and, except the
// thermal section, when the sample has something for it.
struct LiveSections {
    bool battery = false;
    bool power = false;
    bool fans = false;
    bool network = false;
    bool thermal = true;
    bool sensors = true;  // the thermal section's sensor list
    bool operator==(const LiveSections&) const = default;
};

LiveSections liveSections(const SystemPowerState& state, const SectionSwitches& switches);

}  // namespace pylonix::dashboard
