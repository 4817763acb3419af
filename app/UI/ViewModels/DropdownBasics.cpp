/*
 * Converts the stored graph-mode text to and from the enum, snaps a stored refresh interval to the
 * half-second grid, decides which of the setting and the engine need that value written, and
 * formats figures with "--" for values that are not finite.
 */
#include "UI/ViewModels/DropdownBasics.h"

#include <algorithm>
#include <cmath>

#include "Utilities/ByteFormatting.h"
#include "Utilities/Format.h"

namespace pylonix::Dropdown {

GraphMode graphMode(std::string_view raw) {
    if (raw == "temperature") return GraphMode::temperature;
    if (raw == "network") return GraphMode::network;
    return GraphMode::power;
}

std::string_view rawValue(GraphMode mode) {
    switch (mode) {
        case GraphMode::temperature: return "temperature";
        case GraphMode::network: return "network";
        case GraphMode::power: break;
    }
    return "power";
}

// Example: 2.3 doubles to 4.6, rounds to 5 and halves to 2.5; 0.1 gives 0 and is clamped up to
// 0.5; 90 clamps to 60. Infinity and NaN return the default before any arithmetic.
double normaliseRefreshInterval(double seconds) {
    if (!std::isfinite(seconds)) return defaultRefreshInterval;
    // std::round rounds halves away from zero.
    return std::clamp(std::round(seconds * 2) * 0.5, 0.5, 60.0);
}

RefreshIntervalWrites applyRefreshInterval(double stored, double engineInterval) {
    const double normalised = normaliseRefreshInterval(stored);
    RefreshIntervalWrites writes;
    // A NaN stored value equals nothing, so it is always rewritten with the default; the
    // normalised value itself is never NaN.
    if (!(normalised == stored)) writes.setting = normalised;
    if (!(normalised == engineInterval)) writes.engine = normalised;
    return writes;
}

std::string finiteFigure(const char* pattern, double value) {
    return std::isfinite(value) ? format(pattern, value) : std::string("--");
}

std::string byteRateText(double bytesPerSecond) {
    return std::isfinite(bytesPerSecond) ? formatBytesPerSec(bytesPerSecond, ByteFormatStyle::binary)
                                         : std::string("--");
}

}  // namespace pylonix::Dropdown
