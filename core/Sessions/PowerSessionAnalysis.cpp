#include "Sessions/PowerSessionAnalysis.h"

#include "Sessions/PowerSessionAnalysisSupport.h"
#include "Sessions/PowerSessionMetrics.h"
#include "Utilities/ParallelFor.h"

namespace pylonix::PowerSessionAnalysis {

Result analyze(const PowerSession& session, std::span<const PowerSessionSample> samples) {
    const auto observations = observeSession(samples);
    return analyze(session, std::span<const Observation>(observations));
}

Result analyze(const PowerSession& session, std::span<const Observation> observations) {
    const double maxGap = PowerSessionMetrics::maxReliableSampleGap(session.sampleInterval);
    Date end = session.startedAt;
    if (session.endedAt) end = *session.endedAt;
    else if (!observations.empty()) end = timeOf(observations.back());
    const double wallClock = forwardSeconds(session.startedAt, end);

    // Each part reads the observations alone (the overhead only the families
    // beside them), so they run side by side: one after the other they were
    // the longest wait after a long session's samples were decoded.
    Result result;
    parallelInvoke([&] { result.samplingConfidence = samplingConfidence(observations, wallClock, maxGap); },
                   [&] {
                       result.processFamilies = processFamilySummaries(observations);
                       result.measurementOverhead = measurementOverheadSummary(result.processFamilies, observations);
                   },
                   [&] { result.batteryInsights = batteryInsights(observations, maxGap); },
                   [&] {
                       result.chargeBehavior = chargeBehavior(observations, maxGap);
                       result.thermalSummary = thermalSummary(observations);
                       result.telemetryConsistencyChecks = telemetryConsistencyChecks(observations);
                   });
    return result;
}

}  // namespace pylonix::PowerSessionAnalysis
