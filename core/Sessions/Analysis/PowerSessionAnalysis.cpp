/*
 * Runs every session analysis in one pass. Fold hands each observation of each block to six
 * independent sub-folds and remembers the last timestamp; result() collects their outputs. The
 * parts sit behind a pointer, so Fold moves cheaply and the sub-fold types stay out of the header.
 * Each analyze overload is a one-block Fold.
 */
#include "Sessions/Analysis/PowerSessionAnalysis.h"

#include "Sessions/Analysis/PowerSessionAnalysisSupport.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"

namespace pylonix::PowerSessionAnalysis {

struct Fold::Parts {
    explicit Parts(const PowerSession& session, double maxGap)
        : startedAt(session.startedAt), endedAt(session.endedAt), sampling(maxGap), battery(maxGap), charge(maxGap) {}

    Date startedAt;
    std::optional<Date> endedAt;
    std::optional<Date> lastTimestamp;
    SamplingFold sampling;
    ProcessFold processes;
    BatteryFold battery;
    ChargeFold charge;
    ThermalFold thermal;
    ConsistencyFold consistency;
};

Fold::Fold(const PowerSession& session)
    : parts_(std::make_unique<Parts>(session, PowerSessionMetrics::maxReliableSampleGap(session.sampleInterval))) {}
Fold::Fold(Fold&&) noexcept = default;
Fold& Fold::operator=(Fold&&) noexcept = default;
Fold::~Fold() = default;

void Fold::add(std::span<const Observation> block) {
    auto& p = *parts_;
    for (const auto& o : block) {
        p.sampling.add(o);
        p.processes.add(o);
        p.battery.add(o);
        p.charge.add(o);
        p.thermal.add(o);
        p.consistency.add(o);
    }
    // Only a non-empty block moves the last timestamp, and blocks must follow each other in time.
    if (!block.empty()) p.lastTimestamp = timeOf(block.back());
}

Result Fold::result() {
    auto& p = *parts_;
    // The end is the session's recorded end, else the last observation's time, else its start. An
    // empty unfinished session is therefore measured from its start to its start.
    const Date end = p.endedAt ? *p.endedAt : p.lastTimestamp.value_or(p.startedAt);
    Result result;
    result.samplingConfidence = p.sampling.result(forwardSeconds(p.startedAt, end));
    result.processFamilies = p.processes.families();
    result.measurementOverhead = p.processes.overhead();
    result.batteryInsights = p.battery.result();
    result.chargeBehavior = p.charge.result();
    result.thermalSummary = p.thermal.result();
    result.telemetryConsistencyChecks = p.consistency.result();
    return result;
}

Result analyze(const PowerSession& session, std::span<const PowerSessionSample> samples) {
    const auto observations = observeSession(samples);
    return analyze(session, std::span<const Observation>(observations));
}

Result analyze(const PowerSession& session, std::span<const Observation> observations) {
    Fold fold(session);
    fold.add(observations);
    return fold.result();
}

}  // namespace pylonix::PowerSessionAnalysis
