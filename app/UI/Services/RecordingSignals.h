#pragma once
// The recorder's and the recording coordinator's observable properties as Qt
// signals for the views, each emitted at most once per event-loop turn.
#include <QObject>

#include "Recording/PowerSessionRecorder.h"
#include "Recording/SessionRecordingCoordinator.h"
#include "UI/Services/ChangeCoalescer.h"

namespace pylonix {

class RecordingSignals final : public QObject {
    Q_OBJECT

public:
    // Both must outlive this object and live on its thread.
    RecordingSignals(PowerSessionRecorder& recorder, SessionRecordingCoordinator& coordinator,
                     QObject* parent = nullptr);

    PowerSessionRecorder& recorder() const { return recorder_; }
    SessionRecordingCoordinator& coordinator() const { return coordinator_; }

signals:
    void activeSessionChanged();
    void activeSummaryChanged();
    void lastErrorChanged();
    void latestProTelemetryChanged();
    void samplingChanged();  // the coordinator's loop began or ended
    void changed();          // once after any of the above

private:
    enum Flag : unsigned {
        activeSession = 1u << 0,
        activeSummary = 1u << 1,
        lastError = 1u << 2,
        proTelemetry = 1u << 3,
        sampling = 1u << 4,
    };
    void emitChanges(unsigned flags);

    PowerSessionRecorder& recorder_;
    SessionRecordingCoordinator& coordinator_;
    ChangeCoalescer coalescer_;
};

}  // namespace pylonix
