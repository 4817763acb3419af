/*
 * Counts two telemetry faults across a session and turns each nonzero count into one check. add
 * tests each observation that has a snapshot. result emits the residual warning before the channel
 * note, and returns an empty list when neither occurred.
 */
#include "Sessions/Analysis/PowerSessionAnalysis.h"

#include "Sessions/Analysis/PowerSessionAnalysisSupport.h"

namespace pylonix::PowerSessionAnalysis {

void ConsistencyFold::add(const Observation& o) {
    if (!o.snapshot) return;
    const auto& s = *o.snapshot;
    // Only battery draw of at least 20 W is tested. With 24 W draw, 0.4 W silicon and 19 W
    // unattributed, 19 ≥ 18, so it counts.
    if (o.powerSourceKind() == "batteryDischarge" && s.batteryDischargeWatts && *s.batteryDischargeWatts >= 20.0) {
        const double draw = *s.batteryDischargeWatts;
        std::optional<double> silicon = s.siliconWatts;
        // Silicon falls back to the system power figure. With neither present, silicon counts as
        // near zero.
        if (!silicon && s.power) silicon = s.power->systemPower;
        const bool siliconNearZero = !silicon || *silicon < 1.0;
        // With no residual figure the residual is 0, which never reaches 0.75 of a draw of 20 W or
        // more.
        const double residual = s.unattributedPower      ? *s.unattributedPower
                                : s.displayAndOtherPower ? *s.displayAndOtherPower
                                                         : 0;
        if (siliconNearZero && residual >= 0.75 * draw) ++residualDominates_;
    }
    // Counted for any source kind, not only discharge.
    if (s.power && !s.power->siliconChannelsComplete) ++incompleteChannels_;
}

std::vector<PowerSessionTelemetryConsistencyCheck> ConsistencyFold::result() const {
    const std::int64_t residualDominates = residualDominates_, incompleteChannels = incompleteChannels_;
    std::vector<PowerSessionTelemetryConsistencyCheck> checks;
    if (residualDominates > 0)
        checks.push_back({
            .code = "battery-draw-residual-dominates",
            .severity = "warning",
            .message = "Battery draw was high while RAPL silicon watts were near zero; unattributed power "
                       "dominated and should not be read as measured display power.",
            .sampleCount = residualDominates,
        });
    if (incompleteChannels > 0)
        checks.push_back({
            .code = "incomplete-silicon-channels",
            .severity = "info",
            .message = "Some RAPL samples were missing silicon aggregate channels; residual/unattributed power "
                       "absorbs the missing rails.",
            .sampleCount = incompleteChannels,
        });
    return checks;
}

std::vector<PowerSessionTelemetryConsistencyCheck> telemetryConsistencyChecks(
    std::span<const Observation> observations) {
    ConsistencyFold fold;
    return addAll(fold, observations).result();
}

}  // namespace pylonix::PowerSessionAnalysis
