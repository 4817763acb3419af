#include "CLI/CLIRunner.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "CLI/CLIOutput.h"
#include "CLI/Commands/BatteryCommand.h"
#include "CLI/Commands/MonitorCommand.h"
#include "CLI/Commands/SessionCommand.h"
#include "CLI/Commands/StatusCommand.h"
#include "CLI/Formatters/TerminalText.h"
#include "Shared/AppVersion.h"
#include "Utilities/Format.h"

namespace pylonix {

namespace {

// A decimal number with optional sign and exponent, the whole text.
std::optional<double> parseNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Standard output is a terminal that shows colours and the user has not asked for no colour
// (NO_COLOR set and not empty).
bool colorWanted() {
    const char* noColor = std::getenv("NO_COLOR");
    return CLIOutput::standardOutputTakesEscapes() && (noColor == nullptr || *noColor == '\0');
}

}  // namespace

CLIRunner::Invocation CLIRunner::parse(const std::vector<std::string>& args) {
    auto has = [&](std::string_view flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
    Invocation invocation;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (takesValue(args[i])) {
            ++i;
            continue;
        }
        if (!args[i].starts_with("-")) {
            invocation.command = args[i];
            break;
        }
    }
    if (has("--version")) {
        invocation.action = Invocation::Action::version;
        return invocation;
    }
    if (has("--help") || has("-h")) {
        invocation.action = Invocation::Action::help;
        return invocation;
    }
    Options& options = invocation.options;
    options.json = has("--json");
    options.noColor = has("--no-color");

    // The first "--interval" counts; a value that is no number or not above 0
    // keeps the default. The commands bound the rest (see boundInterval).
    if (auto it = std::find(args.begin(), args.end(), "--interval"); it != args.end() && it + 1 != args.end()) {
        if (auto value = parseNumber(*(it + 1)); value && *value > 0) options.interval = *value;
    }
    return invocation;
}

bool CLIRunner::takesValue(std::string_view argument) { return argument == "--interval" || argument == "--output"; }

std::string CLIRunner::usageText() {
    std::string text = "Pylonix ";
    text += AppVersion::shortVersion;
    text +=
        "\n"
        "\n"
        "USAGE: pylonix <command> [options]\n"
        "\n"
        "COMMANDS:\n"
        "  status      One-shot system power snapshot (default)\n"
        "  battery     Detailed battery information\n"
        "  monitor     Live-updating power metrics (Ctrl+C to stop)\n"
        "  session     Record, list, show, export, and delete measurement sessions\n"
        "\n"
        "OPTIONS:\n"
        "  --json           Output as JSON\n"
        "  --interval <s>   Sampling interval in seconds (monitor only, default: 2)\n"
        "  --no-color       Disable colored output\n"
        "  --version        Print version and exit\n"
        "  --help           Show help\n";
    return text;
}

CLIRunner::BoundedInterval CLIRunner::boundInterval(double interval, double floor, std::string_view command) {
    const auto moved = [&](double seconds, const char* bound) {
        return BoundedInterval{seconds, format("Using an interval of %g s, the %s %s allows.", seconds, bound,
                                               std::string(command))};
    };
    if (interval < floor) return moved(floor, "shortest");
    if (interval > maxInterval) return moved(maxInterval, "longest");
    return {interval, {}};
}

int CLIRunner::run() const {
    const std::vector<std::string> args(arguments_.begin() + (arguments_.empty() ? 0 : 1), arguments_.end());
    const Invocation invocation = parse(args);
    switch (invocation.action) {
        case Invocation::Action::version:
            return CLIOutput::printLine("Pylonix " + std::string(AppVersion::shortVersion)) ? exitSuccess : exitFailure;
        case Invocation::Action::help: {
            const std::string usage = invocation.command == "session" ? SessionCommand::usageText() + "\n" : usageText();
            return CLIOutput::writeOutput(usage) ? exitSuccess : exitFailure;
        }
        case Invocation::Action::command: break;
    }

    const std::string& command = invocation.command;
    Options options = invocation.options;
    // Colour escapes are for a person at a terminal, never for a pipe or a file.
    if (!colorWanted()) options.noColor = true;
    if (command == "status") return StatusCommand(options).run();
    if (command == "battery") return BatteryCommand(options).run();
    if (command == "monitor") return MonitorCommand(options).run();
    if (command == "session") return SessionCommand(args, options, AppVersion::shortVersion).run();

    // The word is outside text: no escape sequence or direction override of it reaches the terminal.
    CLIOutput::printError("Unknown command: " + TerminalText::sanitized(command));
    CLIOutput::writeAll(STDOUT_FILENO, usageText());
    return exitUsage;
}

}  // namespace pylonix
