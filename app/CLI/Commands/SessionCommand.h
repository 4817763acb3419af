#pragma once
// `pylonix session ...`: record, list, show, export and delete measurement
// sessions in the store the tray app uses too.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "CLI/CLIRunner.h"
#include "Models/ProcessActivityInfo.h"
#include "Sessions/Records/PowerSession.h"
#include "Sessions/Analysis/PowerSessionStory.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Analysis/PowerSessionThermalDigest.h"
#include "Utilities/TextBuffer.h"

namespace pylonix {

class Clock;
class InterruptSignal;
class PowerSessionStore;
struct ListedSession;
class TelemetrySources;

class SessionCommand final {
public:
    // `arguments` are those after the program path, "session" included.
    SessionCommand(std::vector<std::string> arguments, CLIRunner::Options options, std::string_view appVersion)
        : arguments_(std::move(arguments)), options_(options), appVersion_(appVersion) {}

    // Opens the default store and runs the sub-command; returns the exit
    // status (1 after any error, 2 for an unknown sub-command). Help, "session
    // help" included, is the runner's (CLIRunner::parse).
    int run() const;

    // The top processes over a short window; returns early, with none, once
    // `stop` is requested.
    using TopProcessSampler = std::function<std::vector<ProcessActivityInfo>(std::stop_token stop)>;
    // `session record` into `store` (run() passes the default store and the
    // process table's sampler), at an interval of at least the app's
    // SessionRecordingCoordinator::minimumPause. A recording that stored no
    // sample leaves no session behind. The first sample's power is measured
    // over a 0.1 s window, each later sample's since the sample before. One
    // that ends on a store error it could not mark in the store closes
    // `store` and opens it again to read what became of the session (left
    // closed, not to be used, when it cannot be opened again).
    int record(PowerSessionStore& store, const TopProcessSampler& sampleTopProcesses) const;
    // The same over `sources`, whose readers time their waits on `clock` (the one above reads this
    // machine's, with per-process network rows where it has them).
    int record(PowerSessionStore& store, const TopProcessSampler& sampleTopProcesses, TelemetrySources& sources,
               const Clock& clock) const;

    // The words after the first one equal to `word` (empty when it does not
    // occur), without "--" options and the values of "--interval" and
    // "--output"; a word with a single "-" counts ("record -x" names it -x).
    std::vector<std::string> positionalArguments(std::string_view word) const;
    // The value of the option `name`, its last one (see CLIRunner::optionValue).
    std::optional<std::string> optionValue(std::string_view name) const;

    static std::string usageText();
    // Whether `session help <word>` has help on `word`: a sub-command, or "help".
    static bool isHelpTopic(std::string_view word);

    // "3600s, 12.4W avg, 12.345Wh, -8% battery, 1800 samples".
    static std::string formatSummary(const PowerSessionSummary& summary);
    static std::string formatSummary(const PowerSessionListFigures& figures);
    // The same appended to `out`, as a list does for each of its lines.
    static void appendSummary(std::string& out, const PowerSessionListFigures& figures);
    // One line each of the text report.
    static std::string formatSamplingConfidence(const PowerSessionSamplingConfidence& confidence);
    static std::string formatBatteryInsights(const PowerSessionBatteryCycleInsights& insights);
    static std::string formatChargeBehavior(const PowerSessionChargeBehavior& behavior);
    static std::string formatThermalDigest(const PowerSessionThermalDigest& digest);
    static std::string formatThermalSummary(const PowerSessionThermalSummary& summary);
    // "Story: " and the headline, then one aligned line per episode and its highlights.
    static std::string formatStory(const PowerSessionStory& story);

    // The JSON objects; doubles unrounded, absent values leave their key out.
    static nlohmann::json sessionDictionary(const PowerSession& session, const PowerSessionSummary& summary);
    static nlohmann::json summaryDictionary(const PowerSessionSummary& summary);
    // Whether sessionDictionary() of the session's own keys can be printed
    // (its one number is finite).
    static bool printable(const PowerSession& session);
    // Appends sessionDictionary() as printJSON() prints it `depth` levels
    // into an enclosing value, of a printable() session listed with its
    // summary printed.
    static void appendSessionText(TextBuffer& out, const ListedSession& listed, int depth);
    static nlohmann::json thermalDigestDictionary(const PowerSessionThermalDigest& digest);
    static nlohmann::json storyDictionary(const PowerSessionStory& story);
    // Pretty-printed with sorted keys; absent when a number in it is not
    // finite (JSON has no form for it).
    static std::optional<std::string> jsonText(const nlohmann::json& object);

private:
    // Stores one sample per pass into the started `session`, `interval`
    // seconds apart, until a signal; false when the output could not be
    // written. Throws the store's errors. `progressOpen` says, also when it
    // throws, whether a progress line is left without its line feed.
    bool sample(PowerSessionStore& store, const PowerSession& session, InterruptSignal& interrupt,
                const TopProcessSampler& sampleTopProcesses, TelemetrySources& sources, const Clock& clock,
                double interval, bool& progressOpen) const;
    int list(PowerSessionStore& store) const;
    int show(PowerSessionStore& store) const;
    int exportSession(PowerSessionStore& store) const;
    int deleteSession(PowerSessionStore& store) const;

    // A note on standard error for each session marked interrupted.
    static void printRecovered(const std::vector<PowerSession>& sessions);
    // The warning line for a session that reads as active while nobody
    // records it, read again from the store and marked interrupted there
    // (with a note) when it can be written, else nothing. Looked at outside
    // any read of the store.
    static std::string notRecordedWarning(PowerSessionStore& store, const PowerSession& session);
    // The id after the sub-command `word`, or absent after printing why.
    std::optional<Uuid> idArgument(std::string_view word) const;
    // The stored session with `id`, or absent after printing why.
    static std::optional<PowerSession> findSession(PowerSessionStore& store, const Uuid& id);
    std::optional<PowerSession> sessionArgument(PowerSessionStore& store, std::string_view word) const;
    // Prints the object (or "{}" and an error); the exit status.
    int printJSON(const nlohmann::json& object) const;
    // Prints pretty-printed JSON text, or refuses an object that holds a
    // number that is not finite (absent text) as printJSON() does.
    int printJSONText(const std::optional<std::string>& text) const;
    // Writes `line` and a line feed; the exit status.
    static int print(std::string_view line);

    std::vector<std::string> arguments_;
    CLIRunner::Options options_;
    std::string appVersion_;
};

}  // namespace pylonix
