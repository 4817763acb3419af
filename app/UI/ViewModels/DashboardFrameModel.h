#pragma once
// The dashboard window's frame: its tabs, the header's version badge and
// which live sections a sample shows.
#include <optional>
#include <string>
#include <string_view>
#include "Models/SystemPowerState.h"

namespace pylonix::dashboard {

enum class DashboardTab { live, history };

std::string_view rawText(DashboardTab tab);  // "Live", "History"
std::optional<DashboardTab> dashboardTab(std::string_view raw);

// "v0.14.0".
std::string versionBadgeText();

// The optional sections of the Live tab; the Pro Telemetry and session
// panels and the thermal section always show.
struct LiveSections {
    bool battery = false;
    bool power = false;
    bool fans = false;
    bool network = false;
    bool operator==(const LiveSections&) const = default;
};

LiveSections liveSections(const SystemPowerState& state, bool showNetwork);

}  // namespace pylonix::dashboard
