#pragma once
// The metrics engine's observable properties as Qt signals for the views,
// each emitted at most once per event-loop turn however often it changed.
#include <QObject>

#include <optional>

#include "Engine/MetricsEngine.h"
#include "UI/Services/ChangeCoalescer.h"

namespace pylonix {

class EngineSignals final : public QObject {
    Q_OBJECT

public:
    // The engine must outlive this object and live on its thread.
    explicit EngineSignals(MetricsEngine& engine, QObject* parent = nullptr);

    MetricsEngine& engine() const { return engine_; }

signals:
    void stateChanged();            // currentState
    void historyChanged();
    void totalsChanged();           // the byte totals since start
    void pollDurationChanged();     // pollUtilizationFraction may differ (duration or interval)
    void intervalChanged();
    void lowImpactModeChanged();
    void runningChanged();
    void changed();                 // once after any of the above

private:
    enum Flag : unsigned {
        state = 1u << 0,
        history = 1u << 1,
        totals = 1u << 2,
        pollDuration = 1u << 3,
        interval = 1u << 4,
        lowImpact = 1u << 5,
        running = 1u << 6,
    };
    void emitChanges(unsigned flags);

    MetricsEngine& engine_;
    ChangeCoalescer coalescer_;
};

// Watches the engine while `window` is on screen (shown, not minimised):
// its polls wake the GUI thread only for a window that shows them, and the
// window has caught up before it handles its own show event.
class EngineWatchWhileShown final : public QObject {
public:
    // A child of `window`, whose events it follows; the engine outlives it.
    EngineWatchWhileShown(MetricsEngine& engine, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MetricsEngine& engine_;
    QWidget* window_;
    std::optional<MetricsEngine::Watch> watch_;
};

}  // namespace pylonix
