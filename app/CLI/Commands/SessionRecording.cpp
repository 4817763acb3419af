// `pylonix session record [title]`: one stored sample per pass until Ctrl-C
// (or SIGTERM / SIGHUP), then the session is completed and summed up.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CLI/CLINetworkSampler.h"
#include "CLI/CLIOutput.h"
#include "CLI/Commands/SessionCommand.h"
#include "CLI/Formatters/TerminalText.h"
#include "Shared/InterruptSignal.h"
#include "Engine/LiveTelemetrySources.h"
#include "Engine/TelemetrySources.h"
#include "Recording/PowerSessionRecorder.h"
#include "Recording/SessionRecordingCoordinator.h"
#include "Recording/UnstoredStretches.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Analysis/RunningSummary.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Utilities/Date.h"
#include "Utilities/ExceptionText.h"
#include "Utilities/Format.h"
#include "Utilities/RawEnum.h"

namespace pylonix {

using TerminalText::sanitized;

namespace {

// A full disk may free up: the session is marked interrupted once the store
// takes the change, tried once per interval until a signal gives up (the next
// recording then marks it). Whether it was marked.
bool interruptWhenPossible(PowerSessionStore& store, PowerSession& session, InterruptSignal& interrupt,
                           double interval) {
    for (bool noted = false;;) {
        try {
            store.interruptSession(session);
            return true;
        } catch (const std::exception& error) {
            if (!PowerSessionStore::isDiskFull(error) || interrupt.interrupted()) return false;
            if (!noted)
                CLIOutput::printNote("The disk is full: the session is marked interrupted once there is room (Ctrl-C "
                                     "leaves that to the next recording).");
            noted = true;
        }
        interrupt.waitFor(std::chrono::duration<double>(interval));
    }
}

// The session as whoever opens the store next will read it. A commit whose
// sync failed may still be in the store's log, unseen by this connection but
// read by the next one to open the file; so the store is closed and opened
// again first. Throws when it cannot be read.
std::optional<PowerSession> readBack(PowerSessionStore& store, const Uuid& id) {
    if (const auto file = store.file()) {
        const std::string appVersion = store.appVersion();
        { const PowerSessionStore closed = std::move(store); }
        store = PowerSessionStore(appVersion, *file, false);
    }
    return store.session(id);
}

// What became of a session this recording could not mark interrupted, as
// whoever opens the store next will read it. Nobody records the session any
// more: its lock file goes either way, and a session left active without it
// is marked by the next command.
std::string unmarkedFate(PowerSessionStore& store, const PowerSession& session) {
    const std::string id = session.id.string();
    std::optional<PowerSession> stored;
    try {
        store.releaseRecording(session);
        stored = readBack(store, session.id);
    } catch (...) {
        return "The session " + id + " could not be read back: the next `pylonix session` command marks it "
               "interrupted if it is still active.";
    }
    if (!stored) return "The session " + id + " is no longer in the store.";
    if (stored->status() == PowerSessionStatus::active)
        return "The session " + id + " stays active until the next `pylonix session` command marks it interrupted.";
    return "The store shows the session " + id + " as " + std::string(rawValue(stored->status())) + ".";
}

// What a start that failed left: its session may have reached the store all
// the same. Nothing was recorded in it, so it goes, as a recording that ends
// before its first sample does; what cannot go is said as the store shows
// it. Empty when nothing is left.
std::string failedStartFate(PowerSessionStore& store, const PowerSession& attempted) {
    const std::string id = attempted.id.string();
    const std::string unread = "Whether the session " + id + " reached the store could not be read back: if it "
                               "did, the next `pylonix session` command marks it interrupted.";
    std::optional<PowerSession> stored;
    try {
        stored = readBack(store, attempted.id);
    } catch (...) {
        return unread;
    }
    if (stored && stored->status() == PowerSessionStatus::active) {
        try {
            if (store.progress(*stored).sampleCount == 0) {
                store.deleteSession(*stored);
                return {};
            }
        } catch (...) {
            // A removal whose commit failed may reach the store as the start did.
            try {
                stored = readBack(store, attempted.id);
            } catch (...) {
                return unread;
            }
        }
    }
    if (!stored) return {};
    if (stored->status() != PowerSessionStatus::active)
        return "The store shows the session " + id + " as " + std::string(rawValue(stored->status())) + ".";
    return "The session " + id + " was not started, yet the store shows it active: the next `pylonix session` "
           "command marks it interrupted.";
}

// A failure that names neither the store nor the session (SQLite's own, such
// as "disk I/O error") said with both: `what` failed in the store.
std::string failureIn(const PowerSessionStore& store, const std::string& what, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PowerSessionStoreError& worded) {
        return worded.what();
    } catch (...) {
    }
    return "Cannot " + what + " in " + store.described() + ": " + exceptionText(error);
}

}  // namespace

int SessionCommand::record(PowerSessionStore& store, const TopProcessSampler& sampleTopProcesses) const {
    LiveTelemetrySources sources("/", systemClock());
    return record(store, sampleTopProcesses, sources, systemClock());
}

int SessionCommand::record(PowerSessionStore& store, const TopProcessSampler& sampleTopProcesses,
                           TelemetrySources& sources, const Clock& clock) const {
    const Date startedAt = currentDate();
    const auto words = positionalArguments("record");
    const std::optional<std::string> title = words.empty() ? std::nullopt : std::optional(words.front());
    // Between the app's shortest pause (a typo must not fill the disk) and an
    // hour; the session stores the interval used.
    const auto interval =
        CLIRunner::boundInterval(options_, SessionRecordingCoordinator::minimumPause, "session record");

    // Installed before the session exists: from then on a signal completes
    // it, and a second Ctrl-C cannot cut the completion short. A reader that
    // goes away makes writes fail (and the session complete) instead of
    // killing the process with the session left active.
    InterruptSignal interrupt(InterruptSignal::Repeat::ignored);
    std::signal(SIGPIPE, SIG_IGN);
    PowerSession session;
    try {
        session = store.startSession(title, PowerSessionSource::cli, interval.seconds, startedAt);
    } catch (const SessionRecordedElsewhere& refused) {
        CLIOutput::printError(sanitized(refused.what()) + " Stop it before starting a CLI recording.\n" +
                              howToStopRecording(refused.session));
        return CLIRunner::exitFailure;
    } catch (...) {
        CLIOutput::printError(sanitized(failureIn(store, "start a session", std::current_exception())));
        if (const std::optional<PowerSession> attempted = store.failedStart())
            if (const std::string fate = failedStartFate(store, *attempted); !fate.empty())
                CLIOutput::printNote(sanitized(fate));
        return CLIRunner::exitFailure;
    }
    // The store marks a session whose recorder had stopped (a crash, kill -9)
    // interrupted before it starts this one: its samples stay.
    printRecovered(store.recoveredSessions());
    if (!interval.note.empty()) CLIOutput::printNote(interval.note);

    bool outputOk = false;
    const std::string id = session.id.string();
    bool stopping = false;
    // The progress line has no line feed of its own: whatever follows the
    // recording on a terminal (an error, a note) starts a line of its own.
    bool progressOpen = false;
    const auto endProgressLine = [&progressOpen] {
        if (progressOpen) CLIOutput::writeOutput("\n");
        progressOpen = false;
    };
    try {
        outputOk = sample(store, session, interrupt, sampleTopProcesses, sources, clock, interval.seconds,
                          progressOpen);
        stopping = true;
        store.stopSession(session, currentDate());
    } catch (const SessionStoreMoved& moved) {
        // Nothing written now would reach the store either.
        endProgressLine();
        CLIOutput::printError(sanitized(moved.what()));
        return CLIRunner::exitFailure;
    } catch (...) {
        // A sample or the stop that could not be stored: left active, the
        // session would look recorded until the next command marked it.
        endProgressLine();
        CLIOutput::printError(sanitized(failureIn(store, (stopping ? "stop the session " : "record the session ") + id,
                                                  std::current_exception())));
        bool marked = false;
        try {
            marked = interruptWhenPossible(store, session, interrupt, interval.seconds);
        } catch (...) {
            // Not printed: the failure that ended the recording is already
            // reported, and the note below says what became of the session.
        }
        if (!marked) CLIOutput::printNote(sanitized(unmarkedFate(store, session)));
        return CLIRunner::exitFailure;
    }

    PowerSessionSummary summary = PowerSessionSummary::empty();
    try {
        // Ended before its first sample (the output could not take the first
        // line, or the store was busy throughout): there is nothing to keep.
        if (store.progress(session).sampleCount == 0) {
            store.deleteSession(session);
            return outputOk ? CLIRunner::exitSuccess : CLIRunner::exitFailure;
        }
        // Nobody reads the output any more (its error is printed): the
        // session is complete all the same.
        if (!outputOk) return CLIRunner::exitFailure;
        summary = store.summary(session);
    } catch (...) {
        // Completed: only what follows the recording failed.
        endProgressLine();
        CLIOutput::printError(sanitized(failureIn(store, "finish the session " + id, std::current_exception())));
        return CLIRunner::exitFailure;
    }
    if (options_.json)
        return printJSON({{"event", "completed"}, {"id", session.id.string()}, {"summary", summaryDictionary(summary)}});
    return print("\nCompleted " + sanitized(session.title) + ": " + formatSummary(summary));
}

bool SessionCommand::sample(PowerSessionStore& store, const PowerSession& session, InterruptSignal& interrupt,
                            const TopProcessSampler& sampleTopProcesses, TelemetrySources& sources, const Clock& clock,
                            double interval, bool& progressOpen) const {
    const std::string id = session.id.string();
    bool outputOk = options_.json
                        ? printJSON({{"event", "started"}, {"id", id}, {"title", session.title}}) == CLIRunner::exitSuccess
                        : CLIOutput::printLine("Recording session \"" + sanitized(session.title) +
                                               "\". Press Ctrl-C to stop.");

    CLINetworkSampler sampler(sources, clock);
    // As in the app's recording, a sample's power is the average since the last sample's reading
    // (the first sample's over a 0.1 s window of its own): one wake a pass.
    sources.measurePowerBetweenReads();
    // Folded in sample by sample: the progress line costs the same at the
    // ten-thousandth sample as at the first. Samples the app may already have
    // stored (see startSession) are taken in first.
    const std::vector<PowerSessionSample> storedBefore = store.samples(session);
    RunningSummary running(storedBefore, PowerSessionMetrics::maxReliableSampleGap(session.sampleInterval));
    // Ctrl-C cuts the top-process window short: the pass's state is stored
    // without processes and the recording ends.
    const std::stop_token stop = interrupt.stopToken();
    std::optional<Date> lastProcessSample;
    // The stretches a busy store left without samples are said once they
    // end (a sample stored on time, or the recording over), as a user finds
    // them in the samples.
    UnstoredStretches unstored(interval, storedBefore.empty() ? session.startedAt : storedBefore.back().timestamp,
                               !storedBefore.empty());
    const auto sayLeftOut = [&](const std::optional<UnstoredStretch>& stretch) {
        if (!stretch) return;
        if (progressOpen) CLIOutput::writeOutput("\n");  // the note is not run into the progress line
        progressOpen = false;
        CLIOutput::printNote(
            sanitized(store.leftOutText(stretch->from, stretch->to, stretch->due, stretch->stored)));
    };

    // The first sample is taken at once, even when a signal came already.
    for (bool first = true; outputOk && (first || !interrupt.interrupted()); first = false) {
        const Date now = currentDate();
        TelemetryRead read = readTelemetry(sources, {}, clock);
        SystemPowerState state = std::move(read.state);
        state.timestamp = now;
        state.network = sampler.rate(std::move(read.interfaces), read.interfacesReadAt, now);

        std::vector<ProcessActivityInfo> processes;
        if (!lastProcessSample ||
            secondsBetween(*lastProcessSample, state.timestamp) >= PowerSessionRecorder::defaultProcessSampleInterval) {
            processes = sampleTopProcesses(stop);
            lastProcessSample = state.timestamp;
        }
        // A stored state is shown, also the one whose store was found moved
        // as it was stored: it went with the file.
        const auto show = [&] {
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
                progressOpen = true;
            }
        };
        const auto began = clock.monotonicNow();
        try {
            store.appendSample(session, state, processes, std::nullopt);
        } catch (const SessionStoreMoved& moved) {
            if (moved.kept) show();
            sayLeftOut(unstored.open());
            throw;
        } catch (const std::exception& error) {
            // Another writer held the store past the wait: this pass's state
            // is left out and the next pass tries again. A full disk ends the
            // recording like any other failure.
            if (!PowerSessionStore::isTransientError(error) || PowerSessionStore::isDiskFull(error)) {
                sayLeftOut(unstored.open());
                throw;
            }
            unstored.leftOut(state.timestamp);
            interrupt.waitFor(std::chrono::duration<double>(interval));
            continue;
        }
        sayLeftOut(unstored.stored(state.timestamp, clock.monotonicNow() - began));
        show();
        if (outputOk) interrupt.waitFor(std::chrono::duration<double>(interval));
    }
    sayLeftOut(unstored.open());
    return outputOk;
}

}  // namespace pylonix
