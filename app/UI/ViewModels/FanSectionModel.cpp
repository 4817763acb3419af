/*
 * Turns each fan into a dashboard row holding its RPM text, bound texts when the range is known,
 * and a tone and gauge from fanFraction. fanSectionModel maps fans to rows one for one, in input
 * order.
 */
#include "UI/ViewModels/FanSectionModel.h"

#include <algorithm>

#include "Utilities/Format.h"

namespace pylonix::dashboard {

std::optional<double> fanFraction(const FanInfo& fan) {
    // Widening to long long before subtracting keeps max minus min from overflowing.
    const long long span = static_cast<long long>(fan.maxRPM) - fan.minRPM;
    if (span <= 0) return std::nullopt;
    return static_cast<double>(static_cast<long long>(fan.currentRPM) - fan.minRPM) / static_cast<double>(span);
}

FanRow fanRow(const FanInfo& fan) {
    FanRow row{fan.id, fan.name, format("%lld RPM", static_cast<long long>(fan.currentRPM)), Tone::secondary,
               std::nullopt, {}, {}};
    if (fan.hasKnownRange()) {
        row.minText = format("%lld", static_cast<long long>(fan.minRPM));
        row.maxText = format("%lld", static_cast<long long>(fan.maxRPM));
    }
    // With min 1200, max 6000 and current 6300 the fraction is 1.0625: the tone is red and the
    // gauge is clamped to 1.0. Without a span the tone stays secondary and there is no gauge.
    if (auto fraction = fanFraction(fan)) {
        row.tone = *fraction > 0.8 ? Tone::red : *fraction > 0.5 ? Tone::yellow : Tone::green;
        row.gaugeFraction = std::clamp(*fraction, 0.0, 1.0);
    }
    return row;
}

std::vector<FanRow> fanSectionModel(const std::vector<FanInfo>& fans) {
    std::vector<FanRow> rows;
    rows.reserve(fans.size());
    for (const auto& fan : fans) rows.push_back(fanRow(fan));
    return rows;
}

}  // namespace pylonix::dashboard
