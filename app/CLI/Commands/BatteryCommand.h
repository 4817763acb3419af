#pragma once
#include <optional>

#include "CLI/CLIRunner.h"
#include "Models/BatteryInfo.h"

namespace pylonix {

// `pylonix battery`: the battery alone, in detail.
class BatteryCommand final {
public:
    explicit BatteryCommand(CLIRunner::Options options) : options_(options) {}

    // Reads only the machine's battery; returns the exit status.
    int run() const;
    // Prints `battery`, or the error when there is none.
    int run(const std::optional<BatteryInfo>& battery) const;

private:
    CLIRunner::Options options_;
};

}  // namespace pylonix
