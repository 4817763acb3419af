#pragma once
#include "CLI/CLIRunner.h"
#include "Engine/TelemetrySources.h"
#include "Models/SystemPowerState.h"
#include "Utilities/Clock.h"

namespace pylonix {

class CLINetworkSampler;
class InterruptSignal;

// `pylonix monitor`: a frame every `interval` seconds until Ctrl-C.
class MonitorCommand final {
public:
    explicit MonitorCommand(CLIRunner::Options options) : options_(options) {}

    // Runs until SIGINT; returns the exit status.
    int run() const;
    // The loop over `sources`; `maxFrames` > 0 ends it after that many frames
    // (for tests), otherwise only SIGINT does.
    int run(TelemetrySources& sources, const Clock& clock, int maxFrames = 0) const;
    // One frame's reading: the same readers every frame, so channel subscriptions and sensor
    // handles are reused; no helper or HID fallback here.
    static SystemPowerState read(TelemetrySources& sources, CLINetworkSampler& sampler, const Clock& clock);

private:
    CLIRunner::Options options_;
};

}  // namespace pylonix
