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
    // The shortest pause between frames: a shorter one would keep a core busy.
    static constexpr double minInterval = 0.1;

    explicit MonitorCommand(CLIRunner::Options options) : options_(options) {}

    // Runs until SIGINT, with the interval bounded; returns the exit status.
    int run() const;
    // The loop over `sources`; `maxFrames` > 0 ends it after that many frames
    // (for tests), otherwise only SIGINT, or a reader of standard output that
    // goes away, does. On a terminal that takes escape sequences each frame is
    // drawn over the last; elsewhere frames follow each other whole and plain. The first frame's
    // power is measured over a 0.1 s window, each later frame's since the frame before.
    int run(TelemetrySources& sources, const Clock& clock, int maxFrames = 0) const;
    // One frame's reading: the same readers every frame, so channel subscriptions and sensor
    // handles are reused; no helper or HID fallback here.
    static SystemPowerState read(TelemetrySources& sources, CLINetworkSampler& sampler, const Clock& clock);
    // The same written over `state`, the previous frame's reading, whose lists and texts are reused.
    static void read(TelemetrySources& sources, CLINetworkSampler& sampler, const Clock& clock, SystemPowerState& state);

private:
    CLIRunner::Options options_;
};

}  // namespace pylonix
