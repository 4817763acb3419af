#pragma once
// A dropdown source holding given states; it counts what the dropdown writes.
#include <functional>

#include "UI/DropdownSource.h"

namespace pylonix::fixtures {

class FixedDropdownSource final : public DropdownSource {
public:
    SystemPowerState state;
    std::vector<SystemPowerState> states;  // history, oldest first
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::optional<double> utilization;
    double engineInterval = 2.0;
    bool engineLowImpact = false;
    int intervalWrites = 0;
    int lowImpactWrites = 0;
    int starts = 0;
    mutable int stateReads = 0;  // each model the dropdown builds reads the state once

    const SystemPowerState& currentState() const override {
        ++stateReads;
        return state;
    }
    const std::vector<SystemPowerState>& history() const override { return states; }
    std::uint64_t totalBytesInSinceStart() const override { return bytesIn; }
    std::uint64_t totalBytesOutSinceStart() const override { return bytesOut; }
    std::optional<double> pollUtilizationFraction() const override { return utilization; }
    double interval() const override { return engineInterval; }
    void setInterval(double seconds) override {
        ++intervalWrites;
        engineInterval = seconds;
        changed();
    }
    bool lowImpactMode() const override { return engineLowImpact; }
    void setLowImpactMode(bool on) override {
        ++lowImpactWrites;
        engineLowImpact = on;
        changed();
    }
    void start() override { ++starts; }
    void follow(bool) override {}
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    // A new poll: the state joins the history and listeners hear of it.
    void publish(SystemPowerState next) {
        state = next;
        states.push_back(std::move(next));
        changed();
    }
    void changed() {
        if (handler_) handler_();
    }

private:
    std::function<void()> handler_;
};

}  // namespace pylonix::fixtures
