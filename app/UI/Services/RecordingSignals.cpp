/*
 * Turns changes of the recorder's and the coordinator's observables into Qt signals. The
 * constructor registers each observable with the coalescer under one flag bit, and the coalescer
 * calls emitChanges with a mask of those bits. emitChanges emits one signal per set bit and then
 * changed().
 */
#include "UI/Services/RecordingSignals.h"

namespace pylonix {

RecordingSignals::RecordingSignals(PowerSessionRecorder& recorder, SessionRecordingCoordinator& coordinator,
                                   QObject* parent)
    : QObject(parent),
      recorder_(recorder),
      coordinator_(coordinator),
      coalescer_(this, [this](unsigned flags) { emitChanges(flags); }) {
    coalescer_.watch(recorder.activeSession(), activeSession);
    // Both observables share the activeSession bit, so a change of either emits
    // activeSessionChanged.
    coalescer_.watch(recorder.recordedElsewhere(), activeSession);
    coalescer_.watch(recorder.activeSummary(), activeSummary);
    coalescer_.watch(recorder.lastError(), lastError);
    coalescer_.watch(coordinator.latestProTelemetry(), proTelemetry);
    coalescer_.watch(coordinator.isSampling(), sampling);
}

void RecordingSignals::emitChanges(unsigned flags) {
    if (flags & activeSession) emit activeSessionChanged();
    if (flags & activeSummary) emit activeSummaryChanged();
    if (flags & lastError) emit lastErrorChanged();
    if (flags & proTelemetry) emit latestProTelemetryChanged();
    if (flags & sampling) emit samplingChanged();
    emit changed();
}

}  // namespace pylonix
