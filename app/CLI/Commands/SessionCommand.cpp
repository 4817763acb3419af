#include "CLI/Commands/SessionCommand.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CLI/CLIOutput.h"
#include "CLI/SummarisingProgress.h"
#include "CLI/Formatters/TerminalText.h"
#include "Recording/PowerSessionRecorder.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Utilities/ByteFormatting.h"
#include "Utilities/ExceptionText.h"
#include "Utilities/Format.h"
#include "Utilities/HomeFolder.h"
#include "Utilities/JsonCoding.h"
#include "Utilities/TextBuffer.h"

namespace pylonix {

namespace {

namespace fs = std::filesystem;
using TerminalText::sanitized;

// Every message is outside text as far as the terminal is concerned: it can
// quote a title or a path.
void printError(std::string_view message) { CLIOutput::printError(sanitized(message)); }

// "2026-12-14 18:20:31 +0000".
std::string textDate(Date date) {
    std::string text = iso8601(date);
    std::replace(text.begin(), text.end(), 'T', ' ');
    text.pop_back();  // the "Z"
    return text + " +0000";
}

// A leading "~" or "~user" becomes that home folder; relative paths are
// taken from the current directory.
fs::path outputPath(const std::string& text) {
    fs::path path = text;
    if (text.starts_with("~")) {
        const auto slash = text.find('/');
        const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        if (const auto home = homeFolder(user))
            path = fs::path(*home) / (slash == std::string::npos ? std::string() : text.substr(slash + 1));
    }
    std::error_code ignored;
    const fs::path absolute = fs::absolute(path, ignored);
    return (absolute.empty() ? path : absolute).lexically_normal();
}

// What show, list and export say of samples they left out.
std::string unreadableText(std::size_t count) {
    return std::to_string(count) + " samples could not be read and were left out.";
}
std::string unreadableText(const PowerSessionSummary& summary) {
    return unreadableText(static_cast<std::size_t>(summary.unreadableSampleCount));
}

// Whether `path` is where standard output goes (`--output /dev/stdout`, or
// the same pipe or file): the confirmation must not end up among the lines.
// A terminal or /dev/null shows or swallows it either way.
bool isStandardOutput(const fs::path& path) {
    struct stat target {};
    struct stat out {};
    return ::stat(path.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && !S_ISCHR(out.st_mode) &&
           target.st_dev == out.st_dev && target.st_ino == out.st_ino;
}

}  // namespace

std::vector<std::string> SessionCommand::positionalArguments(std::string_view word) const {
    std::vector<std::string> result;
    bool found = false;
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        const std::string& argument = arguments_[i];
        if (CLIRunner::takesValue(argument)) {
            ++i;
        } else if (argument.starts_with("--")) {
            continue;
        } else if (found) {
            result.push_back(argument);
        } else {
            found = argument == word;
        }
    }
    return result;
}

std::optional<std::string> SessionCommand::optionValue(std::string_view name) const {
    return CLIRunner::optionValue(arguments_, name);
}

std::string SessionCommand::usageText() {
    return "USAGE: pylonix session <command> [options]\n"
           "\n"
           "COMMANDS:\n"
           "  record [name]          Record until Ctrl-C\n"
           "  list                   List sessions\n"
           "  show <id> [--story]    Show session summary (--story adds narrative)\n"
           "  export <id> --output   Export JSONL\n"
           "  delete <id>            Delete a session";
}

bool SessionCommand::isHelpTopic(std::string_view word) {
    return word == "record" || word == "list" || word == "show" || word == "export" || word == "delete" ||
           word == "help";
}

int SessionCommand::print(std::string_view line) {
    return CLIOutput::printLine(line) ? CLIRunner::exitSuccess : CLIRunner::exitFailure;
}

int SessionCommand::printJSON(const nlohmann::json& object) const { return printJSONText(jsonText(object)); }

int SessionCommand::printJSONText(const std::optional<std::string>& text) const {
    if (!text) {
        print("{}");
        printError("The session holds a number that JSON cannot represent.");
        return CLIRunner::exitFailure;
    }
    return print(*text);
}

int SessionCommand::run() const {
    // The sub-command follows the command word, which the runner found as
    // the first word that is no option or option value.
    const auto words = positionalArguments("session");
    const auto found = std::find_if(words.begin(), words.end(), [](const auto& w) { return !w.starts_with("-"); });
    // "session help" never gets here: the runner answers it as it answers "help".
    const std::string word = found == words.end() ? "list" : *found;
    try {
        // The reading commands work in a data folder that cannot be written.
        const bool reading = word == "list" || word == "show" || word == "export";
        PowerSessionStore store(appVersion_, std::nullopt, false,
                                reading ? SessionDatabase::Access::read : SessionDatabase::Access::readWrite);
        // A recording whose process died must not look live to any command.
        printRecovered(store.recoverAbandonedSessions());
        if (word == "record") return record(store, RecorderReads::live().sampleTopProcesses);
        if (word == "list") return list(store);
        if (word == "show") return show(store);
        if (word == "export") return exportSession(store);
        if (word == "delete") return deleteSession(store);
    } catch (...) {
        printError(exceptionText(std::current_exception()));
        return CLIRunner::exitFailure;
    }
    printError("Unknown session command: " + word);
    CLIOutput::printLine(usageText());
    return CLIRunner::exitUsage;
}

void SessionCommand::printRecovered(const std::vector<PowerSession>& sessions) {
    for (const auto& recovered : sessions)
        CLIOutput::printNote(sanitized("Marked " + recovered.title + " (" + recovered.id.string() +
                                       ") as interrupted: the recording process had stopped."));
}

std::string SessionCommand::notRecordedWarning(PowerSessionStore& store, const PowerSession& session) {
    // Still active as the store has it now, with nobody recording it. A
    // recorder lets go of its lock only once the session's end is stored:
    // read again after the look at the lock, a session that was read active
    // just before its recording stopped has ended.
    const auto abandoned = [&store, &session] {
        if (store.recordingOwner(session) != RecordingOwner::nobody) return false;
        const auto stored = store.session(session.id);
        return stored && stored->status() == PowerSessionStatus::active;
    };
    if (session.status() != PowerSessionStatus::active || !abandoned()) return {};
    // Its recorder went after this command began: marked here, as any
    // command marks one at its start, unless the store cannot be written.
    const auto marked = store.recoverAbandonedSessions();
    printRecovered(marked);
    if (std::any_of(marked.begin(), marked.end(), [&](const PowerSession& m) { return m.id == session.id; }) ||
        !abandoned())
        return {};
    return "Warning: " + sanitized(session.title) + " (" + session.id.string() +
           ") is not being recorded: its recording process stopped, and the store cannot be written here to mark it "
           "interrupted.\n";
}

std::optional<Uuid> SessionCommand::idArgument(std::string_view word) const {
    const auto operands = positionalArguments(word);
    auto id = operands.empty() ? std::nullopt : Uuid::parse(operands.front());
    if (!id) printError("Missing session id");
    return id;
}

std::optional<PowerSession> SessionCommand::findSession(PowerSessionStore& store, const Uuid& id) {
    auto session = store.session(id);
    if (!session) printError("Session not found: " + id.string());
    return session;
}

std::optional<PowerSession> SessionCommand::sessionArgument(PowerSessionStore& store, std::string_view word) const {
    const auto id = idArgument(word);
    return id ? findSession(store, *id) : std::nullopt;
}

int SessionCommand::list(PowerSessionStore& store) const {
    std::string warnings;
    // The sessions listed as active, each with the place of its warning in
    // `warnings`: looked at once the listing's read has ended, so that they
    // are read again as they are by then.
    std::vector<std::pair<std::size_t, PowerSession>> active;
    std::string text;
    // As printJSON() prints the object of every sessionDictionary(), written
    // as it is made a few tens of kilobytes at a time: the store hands the
    // printed summaries only when the whole list prints, so nothing is
    // written of one that must be refused.
    constexpr std::size_t outputChunk = 64 * 1024;
    TextBuffer json;
    if (options_.json) json.reserve(2 * outputChunk);  // a session's object over the chunk rarely outgrows it
    json.append("{\n  \"sessions\": [");
    bool representable = true, written = true, any = false;
    const auto flush = [&] {
        if (written) written = CLIOutput::writeOutput(json.view());
        json.clear();
    };
    std::optional<SummarisingProgress> progress(std::in_place);
    store.listSessions(
        options_.json,
        [&](std::span<const ListedSession> block) {
            progress.reset();  // its line ends before the list begins
            for (std::size_t i = 0; i < block.size(); ++i) {
                const auto& [session, figures, printedSummary] = block[i];
                if (session.status() == PowerSessionStatus::active) active.emplace_back(warnings.size(), session);
                if (figures.unreadableSampleCount > 0)
                    warnings += "Warning: session " + session.id.string() + ": " +
                                unreadableText(static_cast<std::size_t>(figures.unreadableSampleCount)) + "\n";
                if (!options_.json) {
                    text.append(session.id.string()).append("  ").append(rawValue(session.status())).append("  ");
                    text.append(sanitized(session.title)).append("  ");
                    appendSummary(text, figures);
                    text += '\n';
                } else if (printedSummary.empty()) {
                    representable = false;
                } else {
                    json.append(any ? ",\n    " : "\n    ");
                    any = true;
                    appendSessionText(json, block[i], 2);
                    if (json.size() >= outputChunk) flush();
                }
            }
        },
        printable, [&](std::size_t done, std::size_t total) {
            if (progress) (*progress)(done, total);
        });
    progress.reset();
    for (auto it = active.rbegin(); it != active.rend(); ++it)
        warnings.insert(it->first, notRecordedWarning(store, it->second));
    int status = CLIRunner::exitSuccess;
    if (options_.json) {
        json.append(any ? "\n  ]\n}\n" : "]\n}\n");
        if (representable) flush();
        if (!representable) status = printJSONText(std::nullopt);
        if (!written) status = CLIRunner::exitFailure;
    } else if (text.empty()) {
        return print("No sessions recorded.");
    } else if (!CLIOutput::writeOutput(text)) {
        status = CLIRunner::exitFailure;
    }
    if (!warnings.empty()) CLIOutput::writeAll(STDERR_FILENO, warnings);
    return status;
}

int SessionCommand::show(PowerSessionStore& store) const {
    const auto session = sessionArgument(store, "show");
    if (!session) return CLIRunner::exitFailure;
    const PowerSessionReport report = store.report(*session);
    const PowerSessionSummary& summary = report.summary;
    std::string warnings = notRecordedWarning(store, *session);
    if (summary.unreadableSampleCount > 0) warnings += "Warning: " + unreadableText(summary) + "\n";
    if (!warnings.empty()) CLIOutput::writeAll(STDERR_FILENO, warnings);
    const bool storyWanted = std::find(arguments_.begin(), arguments_.end(), "--story") != arguments_.end();

    if (options_.json) {
        nlohmann::json object = sessionDictionary(*session, summary);
        object["thermalDigest"] = thermalDigestDictionary(report.thermalDigest);
        if (storyWanted) object["story"] = storyDictionary(report.story());
        return printJSON(object);
    }

    std::vector<std::string> lines{sanitized(session->title), "ID: " + session->id.string(),
                                   "Status: " + std::string(rawValue(session->status())),
                                   "Started: " + textDate(session->startedAt)};
    if (session->endedAt) lines.push_back("Ended: " + textDate(*session->endedAt));
    lines.push_back(formatSummary(summary));
    if (const auto effective = summary.effectiveSampleInterval())
        lines.push_back(format("Sample interval: configured %.1fs · effective %.2fs avg", session->sampleInterval,
                               *effective));
    else
        lines.push_back(format("Sample interval: %.1fs", session->sampleInterval));
    lines.push_back(formatSamplingConfidence(summary.samplingConfidence));
    if (!summary.telemetryConsistencyChecks.empty()) {
        lines.push_back("Telemetry consistency:");
        for (const auto& check : summary.telemetryConsistencyChecks)
            lines.push_back("  " + sanitized(check.severity) + ": " + sanitized(check.message) + " (" +
                            std::to_string(check.sampleCount) + " samples)");
    }
    if (summary.batteryInsights) lines.push_back(formatBatteryInsights(*summary.batteryInsights));
    if (!summary.chargeBehavior.chargeRuns.empty()) lines.push_back(formatChargeBehavior(summary.chargeBehavior));
    lines.push_back(formatThermalDigest(report.thermalDigest));
    lines.push_back(formatThermalSummary(summary.thermalSummary));
    if (storyWanted) lines.push_back(formatStory(report.story()));

    std::vector<std::string> aggregates;
    bool contributorsHeader = false;
    for (const auto& row : summary.topContributors) {
        if (row.isAggregate) {
            aggregates.push_back(sanitized(row.name));
            continue;
        }
        if (!contributorsHeader) lines.push_back("Top contributors:");
        contributorsHeader = true;
        lines.push_back(format("  %s (%s, %s): %.1f", sanitized(row.name), sanitized(row.source),
                               sanitized(row.confidence), row.score));
    }
    if (!aggregates.empty()) {
        std::string line = "  Aggregate rows: ";
        for (std::size_t i = 0; i < aggregates.size(); ++i) line += (i ? ", " : "") + aggregates[i];
        lines.push_back(std::move(line));
    }
    if (!summary.processFamilies.empty()) {
        lines.push_back("Process families (relative observed impact):");
        const auto shown = std::min<std::size_t>(summary.processFamilies.size(), 5);
        for (std::size_t i = 0; i < shown; ++i)
            lines.push_back(format("  %s: %.1f", sanitized(summary.processFamilies[i].family),
                                   summary.processFamilies[i].score));
    }
    if (const auto& overhead = summary.measurementOverhead; overhead.observed) {
        std::string names;
        for (const auto& name : overhead.processNames) names += (names.empty() ? "" : ", ") + sanitized(name);
        lines.push_back("Measurement overhead observed: " +
                        (overhead.overheadFraction ? format("%.0f%%", *overhead.overheadFraction * 100) : "unknown") +
                        " of process impact (" + names + ")");
    }
    if (!summary.topNetworkApps.empty()) {
        lines.push_back("Peak network activity (observed counters, not power causality):");
        for (const auto& app : summary.topNetworkApps)
            lines.push_back("  " + sanitized(app.name) + " (" + sanitized(app.source) + "): ↓" +
                            formatBytes(app.totalBytesIn, ByteFormatStyle::si) + " ↑" +
                            formatBytes(app.totalBytesOut, ByteFormatStyle::si));
    }

    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return CLIOutput::writeOutput(text) ? CLIRunner::exitSuccess : CLIRunner::exitFailure;
}

int SessionCommand::exportSession(PowerSessionStore& store) const {
    const auto id = idArgument("export");
    if (!id) return CLIRunner::exitFailure;
    const auto output = optionValue("--output");
    if (!output || output->empty()) {
        printError("Missing --output <path>");
        return CLIRunner::exitFailure;
    }
    const auto session = findSession(store, *id);
    if (!session) return CLIRunner::exitFailure;
    const fs::path path = outputPath(*output);
    const bool toStandardOutput = isStandardOutput(path);
    // The store refuses its own files and targets that may not be written;
    // a failed export leaves a file at the path as it was.
    const auto counts = store.exportJSONL(*session, currentDate(), path);
    if (counts.skippedSamples > 0)
        CLIOutput::writeAll(STDERR_FILENO, "Warning: " + unreadableText(counts.skippedSamples) + "\n");
    const nlohmann::json event{{"event", "exported"}, {"id", session->id.string()}, {"path", path.string()}};
    const std::string message = "Exported " + sanitized(session->title) + " to " + sanitized(path.string());
    if (toStandardOutput) {
        CLIOutput::writeAll(STDERR_FILENO, (options_.json ? jsonText(event).value_or("{}") : message) + "\n");
        return CLIRunner::exitSuccess;
    }
    return options_.json ? printJSON(event) : print(message);
}

int SessionCommand::deleteSession(PowerSessionStore& store) const {
    const auto session = sessionArgument(store, "delete");
    if (!session) return CLIRunner::exitFailure;
    // One whose recorder died goes too; a live recording is refused.
    try {
        store.deleteSession(*session);
    } catch (const SessionRecordedElsewhere& refused) {
        CLIOutput::printError(sanitized(refused.what()) + "\n" + howToStopRecording(refused.session));
        return CLIRunner::exitFailure;
    }
    if (options_.json) return printJSON({{"event", "deleted"}, {"id", session->id.string()}});
    return print("Deleted " + sanitized(session->title));
}

}  // namespace pylonix
