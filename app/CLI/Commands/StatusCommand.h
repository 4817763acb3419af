#pragma once
#include "CLI/CLIRunner.h"
#include "Engine/TelemetrySources.h"

namespace pylonix {

// `pylonix status`: one snapshot of the machine as boxes or JSON.
class StatusCommand final {
public:
    explicit StatusCommand(CLIRunner::Options options) : options_(options) {}

    // Reads the machine's own sources; returns the exit status.
    int run() const;
    int run(TelemetrySources& sources) const;

private:
    CLIRunner::Options options_;
};

}  // namespace pylonix
