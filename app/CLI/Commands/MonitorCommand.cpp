#include "CLI/Commands/MonitorCommand.h"

#include <atomic>
#include <chrono>
#include <csignal>

#include <sys/ioctl.h>
#include <unistd.h>

#include "CLI/CLINetworkSampler.h"
#include "CLI/CLIOutput.h"
#include "CLI/Formatters/FrameRedraw.h"
#include "CLI/Formatters/JSONFormatter.h"
#include "CLI/Formatters/TableFormatter.h"
#include "CLI/Formatters/TerminalText.h"
#include "CLI/InterruptSignal.h"
#include "Engine/LiveTelemetrySources.h"

namespace pylonix {

namespace {
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";
constexpr std::string_view kResetColor = "\x1b[0m";
using TerminalText::concat;

// Rows and columns of the terminal on standard output; 0 x 0 when it is none.
ScreenSize terminalSize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_row, size.ws_col};
}

std::atomic<bool> gResized{false};
static_assert(std::atomic<bool>::is_always_lock_free);
extern "C" void onResize(int) { gResized.store(true, std::memory_order_relaxed); }

// The terminal's size, asked again only after it sent SIGWINCH rather than every frame.
class TerminalSize final {
public:
    TerminalSize() {
        struct sigaction action {};
        action.sa_handler = onResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed_ = ::sigaction(SIGWINCH, &action, &previous_) == 0;
        gResized.store(false);
        size_ = terminalSize();
    }
    ~TerminalSize() {
        if (installed_) ::sigaction(SIGWINCH, &previous_, nullptr);
    }
    TerminalSize(const TerminalSize&) = delete;
    TerminalSize& operator=(const TerminalSize&) = delete;

    ScreenSize screen() const { return size_; }
    // Whether the size changed since the last call.
    bool changed() {
        // Without the handler nothing says when it changes: ask every time.
        if (installed_ && !gResized.exchange(false)) return false;
        const auto size = terminalSize();
        const bool changed = size != size_;
        size_ = size;
        return changed;
    }

private:
    struct sigaction previous_ {};
    bool installed_ = false;
    ScreenSize size_;
};
}  // namespace

SystemPowerState MonitorCommand::read(TelemetrySources& sources, CLINetworkSampler& sampler, const Clock& clock) {
    SystemPowerState state;
    state.battery = sources.readBattery();
    state.thermal = sources.readThermal();
    state.power = sources.readSiliconPower({});
    state.fans = sources.readFans();
    state.sensors = sources.readSMCTemperatures();
    state.timestamp = clock.wallNow();
    state.network = sampler.read(state.timestamp);
    return state;
}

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
    // In JSON mode standard output carries the frames and nothing else, so a
    // reader of the stream sees only JSON; the terminal sequences are the table's.
    if (table && !CLIOutput::writeOutput(concat(kShowCursor, kClearAndHome, kHideCursor))) return CLIRunner::exitFailure;

    CLINetworkSampler sampler(sources, clock);
    FrameRedraw redraw;
    TerminalSize terminal;
    std::string frameText;  // kept from frame to frame, as are the redraw's buffers
    std::string json;
    for (int frame = 0; maxFrames <= 0 || frame < maxFrames; ++frame) {
        const SystemPowerState state = read(sources, sampler, clock);
        if (interrupt.interrupted()) break;

        std::string_view text;
        if (table) {
            formatter.formatMonitor(state, frameText);
            const bool resized = terminal.changed();
            text = redraw.draw(frameText, resized, terminal.screen());
        } else {
            json = JSONFormatter::formatState(state);
            json.push_back('\n');
            text = json;
        }
        // Nobody reads a full or closed output: stop rather than run on unseen.
        if (!CLIOutput::writeOutput(text)) return CLIRunner::exitFailure;

        if (maxFrames > 0 && frame + 1 >= maxFrames) break;
        if (interrupt.interrupted() || interrupt.waitFor(std::chrono::duration<double>(options_.interval))) break;
    }

    bool written = true;
    if (table) {
        // Whatever the terminal showed, the cursor comes back and colours are reset.
        written = CLIOutput::writeOutput(interrupt.interrupted() ? concat(kShowCursor, kResetColor, "\nStopped.\n")
                                                                 : std::string(kShowCursor));
    } else if (interrupt.interrupted()) {
        CLIOutput::writeAll(STDERR_FILENO, "Stopped.\n");
    }
    return written ? CLIRunner::exitSuccess : CLIRunner::exitFailure;
}

}  // namespace pylonix
