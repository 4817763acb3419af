#include "CLI/CLIRunner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <locale.h>
#include <stdlib.h>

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

// A number too large or too small for a double, in a text that is one:
// an infinity or the smallest non-zero value of its sign.
double outOfRange(std::string_view text) {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const double value = ::strtod_l(std::string(text).c_str(), nullptr, c);
    return std::isinf(value) ? value : std::copysign(std::numeric_limits<double>::denorm_min(), value);
}

// A decimal number with optional sign and exponent, the whole text.
std::optional<double> parseNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) return outOfRange(text);
    if (error != std::errc()) return std::nullopt;
    return value;
}

// The last occurrence of the option `name`: whether there is one, and the argument after it.
struct GivenOption {
    bool given = false;
    std::optional<std::string> value;
};
GivenOption lastOption(const std::vector<std::string>& args, std::string_view name) {
    GivenOption last;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!CLIRunner::takesValue(args[i])) continue;
        if (args[i] == name) last = {true, i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt};
        ++i;  // the value, never an option of its own
    }
    return last;
}

// The interval "--interval" gives; a value that is no number or not above 0
// keeps the default, with a note saying so. The commands bound the rest (see
// boundInterval).
void readInterval(const std::vector<std::string>& args, CLIRunner::Options& options) {
    const GivenOption given = lastOption(args, "--interval");
    if (!given.given) return;
    const auto defaulted = [&](const std::string& why) {
        options.interval = CLIRunner::defaultInterval;
        options.intervalNote = format("Using the default interval of %g s: ", CLIRunner::defaultInterval) + why;
    };
    if (!given.value) return defaulted("no number of seconds follows --interval.");
    // Outside text, quoted to a terminal.
    const std::string typed = "'" + TerminalText::sanitized(*given.value) + "'";
    const auto value = parseNumber(*given.value);
    if (!value || std::isnan(*value)) return defaulted(typed + " is not a number of seconds.");
    if (!(*value > 0)) return defaulted(typed + " is not a positive number of seconds.");
    options.interval = *value;
}

// A word the runner does not know: says so, then shows `usage` (a failed write of it is
// reported as any output's is); the status stays the one of a misuse.
int misused(std::string_view what, std::string_view word, const std::string& usage = CLIRunner::usageText()) {
    // The word is outside text: no escape sequence or direction override of it reaches the terminal.
    CLIOutput::printError(std::string(what) + TerminalText::sanitized(word));
    CLIOutput::writeOutput(usage);
    return CLIRunner::exitUsage;
}

// Standard output is a terminal that shows colours and the user has not asked for no colour
// (NO_COLOR set and not empty).
bool colorWanted() {
    const char* noColor = std::getenv("NO_COLOR");
    return CLIOutput::standardOutputTakesEscapes() && (noColor == nullptr || *noColor == '\0');
}

// The command words run() dispatches, and "help".
bool isCommand(std::string_view word) {
    return word == "status" || word == "battery" || word == "monitor" || word == "session" || word == "help";
}

// The topics help has on `command`: the session command's own commands; the others have none.
bool isHelpTopic(std::string_view command, std::string_view word) {
    return command == "session" && SessionCommand::isHelpTopic(word);
}

}  // namespace

CLIRunner::Invocation CLIRunner::parse(const std::vector<std::string>& args) {
    auto has = [&](std::string_view flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
    Invocation invocation;
    // The words that are neither options nor their values: the command word first.
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (takesValue(args[i]))
            ++i;
        else if (!args[i].starts_with("-"))
            words.push_back(args[i]);
    }
    if (!words.empty()) invocation.command = words.front();
    if (has("--version")) {
        invocation.action = Invocation::Action::version;
        return invocation;
    }
    // Help is asked for as "help <command> [topic]", "<command> help [topic]" or with --help
    // (-h) anywhere; one rule answers all three. A "help" later than right after the command
    // is a word of the command's own (a session's title).
    const bool helpFirst = invocation.command == "help";
    const bool helpSecond = !helpFirst && words.size() > 1 && words[1] == "help" && isCommand(words[0]);
    if (has("--help") || has("-h") || helpFirst || helpSecond) {
        invocation.action = Invocation::Action::help;
        // The command whose usage is wanted ("help" alone wants its own, the main usage), then
        // the word in the topic's place; words after it are the topic's own (an id, a title).
        std::size_t topic = 1;
        if (helpFirst && words.size() > 1) {
            invocation.command = words[1];
            topic = 2;
        } else if (helpSecond) {
            topic = 2;
        }
        if (!isCommand(invocation.command)) {
            invocation.action = Invocation::Action::unknownHelpTopic;
        } else if (words.size() > topic && !isHelpTopic(invocation.command, words[topic])) {
            invocation.action = invocation.command == "session" ? Invocation::Action::unknownSessionHelpTopic
                                                                : Invocation::Action::unknownHelpTopic;
            invocation.command = words[topic];
        }
        return invocation;
    }
    Options& options = invocation.options;
    options.json = has("--json");
    options.noColor = has("--no-color");
    readInterval(args, options);
    return invocation;
}

bool CLIRunner::takesValue(std::string_view argument) { return argument == "--interval" || argument == "--output"; }

std::optional<std::string> CLIRunner::optionValue(const std::vector<std::string>& args, std::string_view name) {
    return lastOption(args, name).value;
}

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

CLIRunner::BoundedInterval CLIRunner::boundInterval(const Options& options, double floor, std::string_view command) {
    if (!options.intervalNote.empty()) return {options.interval, options.intervalNote};
    return boundInterval(options.interval, floor, command);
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
        case Invocation::Action::unknownHelpTopic:
            return misused("Unknown help topic: ", invocation.command);
        case Invocation::Action::unknownSessionHelpTopic:
            return misused("Unknown help topic: ", invocation.command, SessionCommand::usageText() + "\n");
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

    return misused("Unknown command: ", command);
}

}  // namespace pylonix
