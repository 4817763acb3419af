#pragma once
// The machine's readers over a copy of a laptop fixture tree, read as a loop reads them: each pass
// after the first starts a pause later on a jumping ManualClock, and the CPU's RAPL counter rises
// by one amount over a pause and by another in a power window (a sleep on the clock), so a
// reading tells which span it was measured over.
#include <functional>
#include <optional>
#include <string>

#include "Engine/LiveTelemetrySources.h"
#include "Services/SysfsFixtureSupport.h"
#include "support/ForwardingTelemetrySources.h"
#include "support/ManualClock.h"

namespace pylonix::testing {

class PacedLaptopSources final : public ForwardingTelemetrySources {
public:
    static constexpr double pauseSeconds = 1.0;
    static constexpr int pauseJoules = 2;
    static constexpr int windowJoules = 2;
    // The CPU power of a reading measured over one window / over one pause and nothing else.
    static constexpr double windowWatts = windowJoules / 0.1;
    static constexpr double pauseWatts = pauseJoules / pauseSeconds;

    // Puts `clock` in jumping mode; it must outlive the sources.
    explicit PacedLaptopSources(ManualClock& clock, const std::string& fixture = "sysfs-laptop-full")
        : ForwardingTelemetrySources(live_), tree_(fixture), clock_(clock), live_(tree_.root(), clock) {
        writeCounter();
        clock_.jumpOnSleep([this] { addJoules(windowJoules); });
    }

    // Called as pass `n` (from 1) starts, after its pause.
    std::function<void(int n)> onPass;

    // A pass starts with its battery read.
    std::optional<BatteryInfo> readBattery() override {
        startPass();
        return live_.readBattery();
    }
    void readBatteryInto(std::optional<BatteryInfo>& battery) override {
        startPass();
        live_.readBatteryInto(battery);
    }

private:
    void startPass() {
        if (passes_++ > 0) {
            clock_.advanceSeconds(pauseSeconds);
            addJoules(pauseJoules);
        }
        if (onPass) onPass(passes_);
    }
    void addJoules(int joules) {
        microjoules_ += static_cast<long long>(joules) * 1'000'000;
        writeCounter();
    }
    void writeCounter() const {
        tree_.write("sys/class/powercap/intel-rapl:0:0/energy_uj", std::to_string(microjoules_));
    }

    SysfsFixtureCopy tree_;
    ManualClock& clock_;
    LiveTelemetrySources live_;
    long long microjoules_ = 31'000'000'000;
    int passes_ = 0;
};

}  // namespace pylonix::testing
