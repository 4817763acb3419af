#include "CLI/Commands/MonitorCommand.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>

#include <sys/ioctl.h>
#include <unistd.h>

#include "CLI/CLINetworkSampler.h"
#include "CLI/CLIOutput.h"
#include "CLI/Formatters/FrameRedraw.h"
#include "CLI/Formatters/TableFormatter.h"
#include "CLI/Formatters/TerminalText.h"
#include "Shared/InterruptSignal.h"
#include "Engine/LiveTelemetrySources.h"
#include "Shared/JSONFormatter.h"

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
    read(sources, sampler, clock, state);
    return state;
}

void MonitorCommand::read(TelemetrySources& sources, CLINetworkSampler& sampler, const Clock& clock,
                          SystemPowerState& state) {
    sources.readBatteryInto(state.battery);
    state.thermal = sources.readThermal();
    state.power = sources.readSiliconPower({});
    sources.readFansInto(state.fans);
    sources.readSMCTemperaturesInto(state.sensors);
    state.timestamp = clock.wallNow();
    if (!state.network) state.network.emplace();
    sampler.read(state.timestamp, *state.network);
}

int MonitorCommand::run() const {
    CLIRunner::Options options = options_;
    const auto interval = CLIRunner::boundInterval(options, minInterval, "monitor");
    if (!interval.note.empty()) CLIOutput::printNote(interval.note);
    options.interval = interval.seconds;
    // Created once: the energy-channel subscription and sensor handles are
    // reused from frame to frame.
    LiveTelemetrySources sources;
    return MonitorCommand(options).run(sources, systemClock());
}

int MonitorCommand::run(TelemetrySources& sources, const Clock& clock, int maxFrames) const {
    const InterruptSignal interrupt;  // before anything is written
    const bool table = !options_.json;
    // A file, a pipe or a terminal that shows escape sequences as text gets plain frames, one
    // after another, without colour.
    const bool redrawn = table && CLIOutput::standardOutputTakesEscapes();
    const auto layout = redrawn ? TableFormatter::MonitorLayout::redrawn : TableFormatter::MonitorLayout::plain;
    const TableFormatter formatter(!options_.noColor && redrawn);
    // In JSON mode standard output carries the frames and nothing else, so a
    // reader of the stream sees only JSON; the terminal sequences are the table's.
    if (redrawn && !CLIOutput::writeOutput(concat(kShowCursor, kClearAndHome, kHideCursor))) return CLIRunner::exitFailure;

    CLINetworkSampler sampler(sources, clock);
    // Each frame's power is then the average since the last frame's reading: a steady frame wakes
    // once, not again 0.1 s later to close a window of its own. The first frame has no reading
    // before it and takes the window.
    sources.measurePowerBetweenReads();
    FrameRedraw redraw;
    std::optional<TerminalSize> terminal;
    if (redrawn) terminal.emplace();
    std::string frameText;  // kept from frame to frame, as are the redraw's buffers
    std::string whole;      // a frame written whole: JSON, or plain text
    SystemPowerState state;  // each reading is written over the last
    for (int frame = 0; maxFrames <= 0 || frame < maxFrames; ++frame) {
        read(sources, sampler, clock, state);
        if (interrupt.interrupted()) break;

        std::string_view text;
        if (redrawn) {
            formatter.formatMonitor(state, frameText, layout);
            const bool resized = terminal->changed();
            text = redraw.draw(frameText, resized, terminal->screen());
        } else {
            if (table) {
                formatter.formatMonitor(state, frameText, layout);
                // An empty line between two frames.
                whole.assign(frame > 0 ? "\n" : "");
                whole += frameText;
            } else {
                whole = JSONFormatter::formatState(state);
            }
            whole.push_back('\n');
            text = whole;
        }
        // Nobody reads a full or closed output: stop rather than run on unseen.
        if (!CLIOutput::writeOutput(text)) return CLIRunner::exitFailure;

        if (maxFrames > 0 && frame + 1 >= maxFrames) break;
        // A reader that goes away during the pause (`monitor | head`) ends the pause: the next
        // frame's write then ends the program as it ends every filter.
        if (interrupt.interrupted() ||
            interrupt.waitFor(std::chrono::duration<double>(options_.interval), STDOUT_FILENO))
            break;
    }

    bool written = true;
    if (redrawn) {
        // Whatever the terminal showed, the cursor comes back and colours are reset.
        written = CLIOutput::writeOutput(interrupt.interrupted() ? concat(kShowCursor, kResetColor, "\nStopped.\n")
                                                                 : std::string(kShowCursor));
    } else if (table && interrupt.interrupted()) {
        written = CLIOutput::writeOutput("\nStopped.\n");
    } else if (interrupt.interrupted()) {
        CLIOutput::writeAll(STDERR_FILENO, "Stopped.\n");
    }
    return written ? CLIRunner::exitSuccess : CLIRunner::exitFailure;
}

}  // namespace pylonix
