// Fuzz target: bytes taken as one stored sample's blobs, carried through the
// readers and writers of a stored session. The input is the snapshot blob,
// then, each after a line feed, the process-list blob and the helper
// snapshot blob (a blob is absent when its line is missing); the helper blob
// runs to the end of the input.
//
// A session of two samples 10 s apart, both with these blobs, is summarised,
// reported and exported twice: as a session of the current schema (blobs
// copied as stored) and of an older one (blobs decoded and encoded anew).
// Besides the sanitizers, the target checks what the readers promise each
// other: the observation decoder accepts only blobs the full record
// decoders read, a sample is exported exactly when the summary counts it,
// every export line reads back as a sample line (one written anew is
// written again to the same bytes), and the lines of blobs copied and of
// blobs written anew read back the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Sessions/Records/PowerSessionCoders.h"
#include "Sessions/Store/PowerSessionExport.h"
#include "Sessions/Records/PowerSessionExportRecords.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Records/SessionObservations.h"

namespace pylonix {
namespace {

// A broken promise aborts, so that the fuzzer keeps the input.
void expect(bool holds, const char* what, std::string_view detail = {}) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

Date at(std::int64_t seconds) { return Date{} + std::chrono::seconds(seconds); }

// The line feed ends the snapshot and the process list; the helper blob keeps the rest.
PowerSessionSample sampleOf(std::string_view input) {
    PowerSessionSample sample;
    sample.id = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const auto cut = [&]() {
        const auto end = input.find('\n');
        const auto part = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        return std::pair{std::string(part), end != std::string_view::npos};
    };
    const auto [snapshot, more] = cut();
    sample.snapshotData = snapshot;
    if (more) {
        const auto [processes, rest] = cut();
        sample.processActivityData = processes;
        if (rest) sample.proTelemetryData = std::string(input);
    }
    return sample;
}

// The decoder's rule is stricter than the full decoders': whatever it reads, they read.
void checkDecoders(const PowerSessionSample& sample, bool readable) {
    ObservationDecoder decoder;
    if (readable)
        expect(PowerSessionCoders::tryDecode<SystemPowerStateDTO>(sample.snapshotData).has_value(),
               "a snapshot the observation decoder reads fails the full decoder", sample.snapshotData);
    if (sample.processActivityData && decoder.readsActivityRows(*sample.processActivityData))
        expect(PowerSessionCoders::tryDecode<std::vector<ProcessActivityDTO>>(*sample.processActivityData).has_value(),
               "a process list the observation decoder reads fails the full decoder", *sample.processActivityData);
    if (sample.proTelemetryData && decoder.readsHelperRows(*sample.proTelemetryData))
        expect(PowerSessionCoders::tryDecode<ProTelemetrySnapshot>(*sample.proTelemetryData).has_value(),
               "a helper snapshot the observation decoder reads fails the full decoder", *sample.proTelemetryData);
}

// Every line but the envelope is a sample line that reads back; one written anew (not `copied`
// from the blobs, whose unknown members the records leave out) is written again to the same bytes.
std::vector<PowerSessionSampleLine> readLines(const std::string& text, bool copied) {
    std::vector<PowerSessionSampleLine> lines;
    std::string_view rest = text;
    bool envelope = true;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        expect(end != std::string_view::npos, "an export line without its line feed", rest);
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (envelope) {
            expect(PowerSessionCoders::tryDecode<PowerSessionExportEnvelope>(line).has_value(),
                   "the envelope does not read back", line);
            envelope = false;
            continue;
        }
        auto back = PowerSessionCoders::tryDecode<PowerSessionSampleLine>(line);
        expect(back.has_value(), "an export line does not read back as a sample line", line);
        expect(copied || PowerSessionCoders::encode(*back) == line, "an export line read back is written differently",
               line);
        lines.push_back(std::move(*back));
    }
    expect(!envelope, "an export without its envelope");
    return lines;
}

void run(std::string_view input) {
    PowerSessionSample first = sampleOf(input);
    first.timestamp = at(0);
    PowerSessionSample second = first;
    second.timestamp = at(10);
    second.elapsedSeconds = 10;
    const std::vector<PowerSessionSample> samples{first, second};

    ObservationDecoder decoder;
    const bool readable = readableSample(first, first.snapshotData, decoder);
    expect(decoder.observe(first).readable() == readable, "the decoder's two readings of one sample differ");
    checkDecoders(first, readable);

    PowerSession session = PowerSession::make(first.id, "fuzz", at(0), at(20), PowerSessionStatus::completed,
                                              PowerSessionSource::cli, "0.0", 0, 10);
    const auto summary = PowerSessionMetrics::summary(session, samples);
    expect(summary.sampleCount == (readable ? 2 : 0) && summary.unreadableSampleCount == (readable ? 0 : 2),
           "the summary counts the samples wrongly");
    (void)PowerSessionReportBuilder::report(session, summary, samples, 100);

    // The lines of the current schema's export (blobs copied) and of an older one's (written anew).
    std::array<std::optional<std::vector<PowerSessionSampleLine>>, 2> lines;
    for (const bool copied : {true, false}) {
        session.schemaVersion = copied ? PowerSessionExportFormat::schemaVersion : 5;
        PowerSessionExportText exported;
        try {
            exported = PowerSessionExport::text("0.0", at(30), session, summary,
                                                [&](const auto& sink) { sink(samples); });
        } catch (const json::EncodeError&) {
            // A stored number too large for the summary's sums is refused as an error, and so reported.
            continue;
        }
        expect(exported.counts.sampleLines + exported.counts.skippedSamples == 2, "samples lost by the export");
        // Blobs are copied as they are stored only once the summary's rule reads them; decoded
        // anew, they must also pass the full decoder, which the decoder's rule implies.
        expect(exported.counts.sampleLines == (readable ? 2 : 0), "the export and the summary read different samples",
               first.snapshotData);
        lines[copied] = readLines(exported.text, copied);
        expect(lines[copied]->size() == exported.counts.sampleLines, "the export's lines and its counts differ");
    }
    expect(!lines[0] || !lines[1] || *lines[0] == *lines[1], "blobs copied and written anew read differently",
           first.snapshotData);
}

}  // namespace
}  // namespace pylonix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pylonix::run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
