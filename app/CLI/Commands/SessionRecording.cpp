// `pylonix session record [title]`: one stored sample per pass until Ctrl-C
// (or SIGTERM / SIGHUP), then the session is completed and summed up.
#include <cmath>
#include <csignal>
#include <exception>

#include "CLI/CLINetworkSampler.h"
#include "CLI/CLIOutput.h"
#include "CLI/Commands/SessionCommand.h"
#include "CLI/Formatters/TerminalText.h"
#include "CLI/InterruptSignal.h"
#include "Engine/LiveTelemetrySources.h"
#include "Recording/PowerSessionRecorder.h"
#include "Sessions/PowerSessionMetrics.h"
#include "Sessions/PowerSessionStore.h"
#include "Sessions/RunningSummary.h"
#include "Utilities/ExceptionText.h"
#include "Utilities/Format.h"

namespace pylonix {

using TerminalText::sanitized;

int SessionCommand::record(PowerSessionStore& store, const TopProcessSampler& sampleTopProcesses) const {
    const Date startedAt = currentDate();
    const auto words = positionalArguments("record");
    const std::optional<std::string> title = words.empty() ? std::nullopt : std::optional(words.front());

    if (const auto active = store.activeSession()) {
        CLIOutput::printError(sanitized("A session is already active: " + active->title + " (" + active->id.string() +
                                        "). Stop it before starting a CLI recording."));
        return CLIRunner::exitFailure;
    }
    // Installed before the session exists: from then on a signal completes
    // it, and a second Ctrl-C cannot cut the completion short. A reader that
    // goes away makes writes fail (and the session complete) instead of
    // killing the process with the session left active.
    InterruptSignal interrupt(InterruptSignal::Repeat::ignored);
    std::signal(SIGPIPE, SIG_IGN);
    PowerSession session = store.startSession(title, PowerSessionSource::cli, options_.interval, startedAt);

    bool outputOk = false;
    try {
        outputOk = sample(store, session, interrupt, sampleTopProcesses);
    } catch (...) {
        // Left active, the session would block every later recording until
        // someone deleted it.
        const std::string error = exceptionText(std::current_exception());
        try {
            store.interruptSession(session, currentDate());
        } catch (...) {
            // The first failure is the one to report.
        }
        CLIOutput::printError(sanitized(error));
        return CLIRunner::exitFailure;
    }

    store.stopSession(session, currentDate());
    // Nobody reads the output any more (its error is printed): the session
    // is complete all the same.
    if (!outputOk) return CLIRunner::exitFailure;
    const PowerSessionSummary summary = store.summary(session);
    if (options_.json)
        return printJSON({{"event", "completed"}, {"id", session.id.string()}, {"summary", summaryDictionary(summary)}});
    return print("\nCompleted " + sanitized(session.title) + ": " + formatSummary(summary));
}

bool SessionCommand::sample(PowerSessionStore& store, const PowerSession& session, InterruptSignal& interrupt,
                            const TopProcessSampler& sampleTopProcesses) const {
    const std::string id = session.id.string();
    bool outputOk = options_.json
                        ? printJSON({{"event", "started"}, {"id", id}, {"title", session.title}}) == CLIRunner::exitSuccess
                        : CLIOutput::printLine("Recording session \"" + sanitized(session.title) +
                                               "\". Press Ctrl-C to stop.");

    const Clock& clock = systemClock();
    LiveTelemetrySources sources("/", clock, NetworkProcessAttributionMode::nettop);
    CLINetworkSampler sampler(sources, clock, true);
    // Folded in sample by sample: the progress line costs the same at the
    // ten-thousandth sample as at the first. Samples the app may already have
    // stored (see startSession) are taken in first.
    RunningSummary running(store.samples(session), PowerSessionMetrics::maxReliableSampleGap(session.sampleInterval));
    // Ctrl-C cuts the top-process window short: the pass's state is stored
    // without processes and the recording ends.
    const std::stop_token stop = interrupt.stopToken();
    std::optional<Date> lastProcessSample;
    bool progressShown = false;
    // The error line starts on a line of its own.
    struct EndProgressLine {
        const bool& shown;
        ~EndProgressLine() {
            if (shown && std::uncaught_exceptions() > 0) CLIOutput::writeOutput("\n");
        }
    } endProgressLine{progressShown};

    while (outputOk && !interrupt.interrupted()) {
        const Date now = currentDate();
        TelemetryRead read = readTelemetry(sources, {}, clock);
        SystemPowerState state = std::move(read.state);
        state.timestamp = now;
        state.network = sampler.rate(std::move(read.interfaces), read.interfacesReadAt, std::move(read.processes), now);

        std::vector<ProcessActivityInfo> processes;
        if (!lastProcessSample ||
            secondsBetween(*lastProcessSample, state.timestamp) >= PowerSessionRecorder::defaultProcessSampleInterval) {
            processes = sampleTopProcesses(stop);
            lastProcessSample = state.timestamp;
        }
        store.appendSample(session, state, processes, std::nullopt);
        running.ingest(state, processes, std::nullopt);

        const auto reading = state.primaryPowerReading();
        if (options_.json) {
            nlohmann::json event = {{"event", "sample"}, {"id", id}, {"timestamp", iso8601(state.timestamp)}};
            if (reading && std::isfinite(reading->watts)) event["watts"] = reading->watts;
            outputOk = printJSON(event) == CLIRunner::exitSuccess;
        } else if (reading) {
            const PowerSessionSummary summary = running.materialize(session);
            outputOk = CLIOutput::writeOutput(format("\r%.1fW avg %.1fW %.3fWh samples %d", reading->watts,
                                                     summary.averageWatts.value_or(reading->watts),
                                                     summary.totalWattHours.value_or(0.0), summary.sampleCount));
            progressShown = true;
        }
        if (outputOk) interrupt.waitFor(std::chrono::duration<double>(options_.interval));
    }
    return outputOk;
}

}  // namespace pylonix
