#pragma once
// Front end of the command-line tool: global flags, version, usage text and
// the dispatch to the commands.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylonix {

class CLIRunner final {
public:
    // Exit statuses: scripts can tell a failure and a misuse from success.
    static constexpr int exitSuccess = 0;
    static constexpr int exitFailure = 1;  // after an "Error: ..." line
    static constexpr int exitUsage = 2;    // unknown command or help topic

    static constexpr double defaultInterval = 2.0;
    // The longest pause `monitor` and `session record` take: an hour.
    static constexpr double maxInterval = 3600.0;

    // The global options every command receives.
    struct Options {
        bool json = false;
        bool noColor = false;
        double interval = defaultInterval;  // seconds, above 0 (infinity too, until bounded)
        // Why the value typed after "--interval" was not taken (`interval` is then the
        // default): the line the commands that pace by it print.
        std::string intervalNote = {};

        bool operator==(const Options&) const = default;
    };

    // What the arguments ask for; for help, `command` is the command whose usage is wanted, and
    // for an unknown help topic the word that names no command, or the word in a command's
    // topic place that names no topic of it (for the session command, no session command:
    // unknownSessionHelpTopic, answered with the session usage).
    struct Invocation {
        enum class Action { version, help, unknownHelpTopic, unknownSessionHelpTopic, command };
        Action action = Action::command;
        std::string command = "status";
        Options options;

        bool operator==(const Invocation&) const = default;
    };

    // `arguments` as the process received them, the program path first.
    explicit CLIRunner(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    // Runs the command to completion and returns the process exit status.
    int run() const;

    // Parses the arguments after the program path.
    static Invocation parse(const std::vector<std::string>& args);

    // Options followed by a value ("--interval", "--output"): the value is
    // never taken for a command word, a title or an id.
    static bool takesValue(std::string_view argument);
    // The value of the option `name` (one of those above): the argument after its last
    // occurrence, as a repeated option takes its last value; absent when it is not given or
    // nothing follows it. An option's value is never taken for another option.
    static std::optional<std::string> optionValue(const std::vector<std::string>& args, std::string_view name);

    // "Pylonix 0.14.0", a blank line, the usage and the command and option lists.
    static std::string usageText();

    // The interval a command uses: `interval` moved into `floor`...maxInterval, with the line
    // that tells the user so when it was moved (empty otherwise).
    struct BoundedInterval {
        double seconds;
        std::string note;
    };
    static BoundedInterval boundInterval(double interval, double floor, std::string_view command);
    // The same for the interval the options give: the default and the options' note when the
    // typed value was not taken.
    static BoundedInterval boundInterval(const Options& options, double floor, std::string_view command);

private:
    std::vector<std::string> arguments_;
};

}  // namespace pylonix
