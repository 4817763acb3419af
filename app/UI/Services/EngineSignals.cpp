/*
 * EngineSignals maps each engine observable to a flag and lets the coalescer merge them. It then
 * emits one signal per raised flag plus changed once. EngineWatchWhileShown holds an engine watch
 * only while its window is visible and not minimised.
 */
#include "UI/Services/EngineSignals.h"

#include <QEvent>
#include <QWidget>

namespace pylonix {

EngineSignals::EngineSignals(MetricsEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine), coalescer_(this, [this](unsigned flags) { emitChanges(flags); }) {
    coalescer_.watch(engine.currentState(), state);
    coalescer_.watch(engine.history(), history);
    coalescer_.watch(engine.totalBytesInSinceStart(), totals);
    coalescer_.watch(engine.totalBytesOutSinceStart(), totals);
    coalescer_.watch(engine.lastPollDuration(), pollDuration);
    // An interval change also raises pollDuration, since the utilisation fraction depends on both.
    coalescer_.watch(engine.interval(), interval | pollDuration);
    coalescer_.watch(engine.lowImpactMode(), lowImpact);
    coalescer_.watch(engine.isRunning(), running);
}

void EngineSignals::emitChanges(unsigned flags) {
    if (flags & state) emit stateChanged();
    if (flags & history) emit historyChanged();
    if (flags & totals) emit totalsChanged();
    if (flags & pollDuration) emit pollDurationChanged();
    if (flags & interval) emit intervalChanged();
    if (flags & lowImpact) emit lowImpactModeChanged();
    if (flags & running) emit runningChanged();
    emit changed();
}

EngineWatchWhileShown::EngineWatchWhileShown(MetricsEngine& engine, QWidget* window)
    : QObject(window), engine_(engine), window_(window) {
    window->installEventFilter(this);
}

bool EngineWatchWhileShown::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == window_ && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange)) {
        // Hiding or minimising drops the watch. Showing or restoring takes one only if none is
        // held, so repeated show events keep a single watch.
        if (!window_->isVisible() || window_->isMinimized())
            watch_.reset();
        else if (!watch_)
            watch_ = engine_.watch();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pylonix
