#include "CLI/Commands/MonitorCommand.h"

#include <chrono>

#include "CLI/CLINetworkSampler.h"
#include "CLI/CLIOutput.h"
#include "CLI/Formatters/JSONFormatter.h"
#include "CLI/Formatters/TableFormatter.h"
#include "CLI/InterruptSignal.h"
#include "Engine/LiveTelemetrySources.h"

namespace pylonix {

namespace {
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kResetColor = "\x1b[0m";
}  // namespace

int MonitorCommand::run() const {
    // Created once: the energy-channel subscription and sensor handles are
    // reused from frame to frame.
    LiveTelemetrySources sources;
    return run(sources, systemClock());
}

int MonitorCommand::run(TelemetrySources& sources, const Clock& clock, int maxFrames) const {
    const InterruptSignal interrupt;  // before anything is written
    const bool table = !options_.json;
    const TableFormatter formatter(!options_.noColor);
    if (table) CLIOutput::writeAll(1, std::string(kShowCursor) + std::string(kClearAndHome) + std::string(kHideCursor));

    CLINetworkSampler sampler(sources, clock);
    bool firstFrame = true;
    for (int frame = 0; maxFrames <= 0 || frame < maxFrames; ++frame) {
        // The same readers every frame, so channel subscriptions and sensor
        // handles are reused; no helper or HID fallback here.
        SystemPowerState state;
        state.battery = sources.readBattery();
        state.thermal = sources.readThermal();
        state.power = sources.readSiliconPower({});
        state.fans = sources.readFans();
        state.sensors = sources.readSMCTemperatures();
        state.timestamp = clock.wallNow();
        state.network = sampler.read(state.timestamp);
        if (interrupt.interrupted()) break;

        std::string text;
        if (table) {
            if (!firstFrame) text = kHome;
            text += formatter.formatMonitor(state);
        } else {
            text = JSONFormatter::formatState(state);
        }
        text.push_back('\n');
        CLIOutput::writeAll(1, text);
        firstFrame = false;

        if (maxFrames > 0 && frame + 1 >= maxFrames) break;
        if (interrupt.interrupted() || interrupt.waitFor(std::chrono::duration<double>(options_.interval))) break;
    }

    if (interrupt.interrupted()) {
        // The same closing in both modes: whatever the terminal showed, the
        // cursor comes back and colours are reset.
        CLIOutput::writeAll(1, std::string(kShowCursor) + std::string(kResetColor) + "\nStopped.\n");
    } else if (table) {
        CLIOutput::writeAll(1, kShowCursor);
    }
    return CLIRunner::exitSuccess;
}

}  // namespace pylonix
