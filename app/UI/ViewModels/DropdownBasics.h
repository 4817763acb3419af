#pragma once
// What every section of the tray dropdown shares: its settings, its graph
// mode and the refresh-interval rule it applies to the engine.
#include <optional>
#include <string>
#include <string_view>

namespace pylonix::Dropdown {

// The dropdown's face; any stored text other than the three raw values
// counts as power.
enum class GraphMode { power, temperature, network };

GraphMode graphMode(std::string_view raw);
std::string_view rawValue(GraphMode mode);

// The settings the dropdown reads, with their defaults.
struct Settings {
    bool useFahrenheit = false;
    bool showTemperatureHighlights = true;
    double refreshInterval = 2.0;  // s
    std::string menuGraphModeRaw = "power";
    bool lowImpactMode = false;

    GraphMode mode() const { return graphMode(menuGraphModeRaw); }
};

inline constexpr double defaultRefreshInterval = 2.0;

// Nearest multiple of 0.5 (halves away from zero) within 0.5...60; a value
// that is not a number gives the default.
double normaliseRefreshInterval(double seconds);

// What applying the stored interval writes: the setting (only when the
// normalised value differs from it) and the engine (only when its interval
// differs), so a second pass writes nothing.
struct RefreshIntervalWrites {
    std::optional<double> setting;
    std::optional<double> engine;

    bool operator==(const RefreshIntervalWrites&) const = default;
};
RefreshIntervalWrites applyRefreshInterval(double stored, double engineInterval);

// printf-style figure that prints "--" for a value that is not finite.
std::string finiteFigure(const char* pattern, double value);
// A byte rate in binary units ("1.5 MB/s"); "--" for a value that is not finite.
std::string byteRateText(double bytesPerSecond);

}  // namespace pylonix::Dropdown
