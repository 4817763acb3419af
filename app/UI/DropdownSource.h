#pragma once
// What the dropdown reads of the metrics engine and the three things it does
// to it, behind one seam: the app passes the engine, tests, screenshots and
// benchmarks pass fixed states.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QMetaObject>

#include "Engine/MetricsEngine.h"
#include "Models/SystemPowerState.h"

namespace pylonix {

class EngineSignals;

class DropdownSource {
public:
    virtual ~DropdownSource() = default;

    virtual const SystemPowerState& currentState() const = 0;
    virtual const std::vector<SystemPowerState>& history() const = 0;
    virtual std::uint64_t totalBytesInSinceStart() const = 0;
    virtual std::uint64_t totalBytesOutSinceStart() const = 0;
    virtual std::optional<double> pollUtilizationFraction() const = 0;
    virtual double interval() const = 0;
    virtual void setInterval(double seconds) = 0;
    virtual bool lowImpactMode() const = 0;
    virtual void setLowImpactMode(bool on) = 0;
    // Starts polling unless it runs.
    virtual void start() = 0;
    // While on (the dropdown is on screen), every poll reaches the change
    // handler as it comes; off, the source may fall behind, and turning it
    // on brings it up to date at once.
    virtual void follow(bool on) = 0;
    // `changed` runs on the owner's thread after anything above changed;
    // only one listener, kept until the source goes.
    virtual void setChangeHandler(std::function<void()> changed) = 0;
};

// The application's engine, with its coalesced change signal.
class EngineDropdownSource final : public DropdownSource {
public:
    explicit EngineDropdownSource(EngineSignals& engineSignals);
    ~EngineDropdownSource() override;

    const SystemPowerState& currentState() const override;
    const std::vector<SystemPowerState>& history() const override;
    std::uint64_t totalBytesInSinceStart() const override;
    std::uint64_t totalBytesOutSinceStart() const override;
    std::optional<double> pollUtilizationFraction() const override;
    double interval() const override;
    void setInterval(double seconds) override;
    bool lowImpactMode() const override;
    void setLowImpactMode(bool on) override;
    void start() override;
    void follow(bool on) override;
    void setChangeHandler(std::function<void()> changed) override;

private:
    MetricsEngine& engine_;
    std::optional<MetricsEngine::Watch> watch_;
    std::function<void()> changed_;
    QMetaObject::Connection connection_;
};

}  // namespace pylonix
