/*
 * Adapts the MetricsEngine to the DropdownSource interface. Getters dereference the engine's
 * accessors, while the setters and start forward directly. A single connection to
 * EngineSignals::changed passes each coalesced change to the one handler given by
 * setChangeHandler. follow holds an engine watch while it is on and drops the watch when turned
 * off.
 */
#include "UI/DropdownSource.h"

#include "Engine/MetricsEngine.h"
#include "UI/Services/EngineSignals.h"

namespace pylonix {

EngineDropdownSource::EngineDropdownSource(EngineSignals& engineSignals)
    : engine_(engineSignals.engine()), connection_(QObject::connect(&engineSignals, &EngineSignals::changed, [this] {
          if (changed_) changed_();
      })) {}

// Disconnecting here keeps the lambda, which captures `this`, from running after this object is
// gone while EngineSignals lives on.
EngineDropdownSource::~EngineDropdownSource() { QObject::disconnect(connection_); }

const SystemPowerState& EngineDropdownSource::currentState() const { return *engine_.currentState(); }
const std::vector<SystemPowerState>& EngineDropdownSource::history() const { return *engine_.history(); }
std::uint64_t EngineDropdownSource::totalBytesInSinceStart() const { return *engine_.totalBytesInSinceStart(); }
std::uint64_t EngineDropdownSource::totalBytesOutSinceStart() const { return *engine_.totalBytesOutSinceStart(); }
std::optional<double> EngineDropdownSource::pollUtilizationFraction() const {
    return engine_.pollUtilizationFraction();
}
double EngineDropdownSource::interval() const { return *engine_.interval(); }
void EngineDropdownSource::setInterval(double seconds) { engine_.setInterval(seconds); }
bool EngineDropdownSource::lowImpactMode() const { return *engine_.lowImpactMode(); }
void EngineDropdownSource::setLowImpactMode(bool on) { engine_.setLowImpactMode(on); }
void EngineDropdownSource::start() { engine_.start(); }
void EngineDropdownSource::follow(bool on) {
    if (!on) {
        // Turning follow off destroys the watch by resetting the optional.
        watch_.reset();
        return;
    }
    // A repeated on-call keeps the existing watch and does not notify again.
    if (watch_) return;
    watch_ = engine_.watch();
    // What the watch caught up on is news to the dropdown now, before it is
    // measured, not at the signals' next turn.
    if (changed_) changed_();
}
void EngineDropdownSource::setChangeHandler(std::function<void()> changed) { changed_ = std::move(changed); }

}  // namespace pylonix
