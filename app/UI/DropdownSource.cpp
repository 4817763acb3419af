#include "UI/DropdownSource.h"

#include "Services/MetricsEngine.h"

namespace pylonix {

EngineDropdownSource::EngineDropdownSource(MetricsEngine& engine) : engine_(engine) {
    auto notify = [this](const auto&) {
        if (changed_) changed_();
    };
    observers_ = {engine_.currentState().observe(notify),          engine_.history().observe(notify),
                  engine_.totalBytesInSinceStart().observe(notify), engine_.totalBytesOutSinceStart().observe(notify),
                  engine_.lastPollDuration().observe(notify),       engine_.interval().observe(notify),
                  engine_.lowImpactMode().observe(notify)};
}

EngineDropdownSource::~EngineDropdownSource() {
    engine_.currentState().removeObserver(observers_[0]);
    engine_.history().removeObserver(observers_[1]);
    engine_.totalBytesInSinceStart().removeObserver(observers_[2]);
    engine_.totalBytesOutSinceStart().removeObserver(observers_[3]);
    engine_.lastPollDuration().removeObserver(observers_[4]);
    engine_.interval().removeObserver(observers_[5]);
    engine_.lowImpactMode().removeObserver(observers_[6]);
}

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
void EngineDropdownSource::setChangeHandler(std::function<void()> changed) { changed_ = std::move(changed); }

}  // namespace pylonix
