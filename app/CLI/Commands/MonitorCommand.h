#pragma once
#include "CLI/CLIRunner.h"
#include "Engine/TelemetrySources.h"
#include "Utilities/Clock.h"

namespace pylonix {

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

private:
    CLIRunner::Options options_;
};

}  // namespace pylonix
