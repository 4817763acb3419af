#include "Sessions/PowerSessionExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "Sessions/PowerSessionCoders.h"
#include "Sessions/PowerSessionExportRecords.h"
#include "Sessions/SessionObservations.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/Uuid.h"

namespace pylonix::PowerSessionExport {

namespace {

template <class T>
std::optional<T> decodeBlob(const std::optional<std::string>& blob) {
    return blob ? PowerSessionCoders::tryDecode<T>(*blob) : std::nullopt;
}

// A sample line around blobs copied as they are stored: the members and key
// order of PowerSessionSampleLine, written by the same writer.
struct StoredSampleBody {
    const PowerSessionSample* sample = nullptr;
    json::Verbatim snapshot{};
    json::Verbatim processActivities{};
    std::optional<json::Verbatim> proTelemetry{};

    template <class Visit>
    void members(Visit&& visit) const {
        visit("id", sample->id);
        visit("timestamp", sample->timestamp);
        visit("elapsedSeconds", sample->elapsedSeconds);
        visit("snapshot", snapshot);
        visit("processActivities", processActivities);
        visit("proTelemetry", proTelemetry);
    }
};

struct StoredSampleLine {
    std::string_view recordType = "sample";
    StoredSampleBody sample{};

    template <class Visit>
    void members(Visit&& visit) const {
        visit("recordType", recordType);
        visit("sample", sample);
    }
};

// Appends the sample's line and its line feed to `out`, or returns false
// when the sample is not readable (the rule the summary applies); process or
// helper blobs that the summary would not read only empty their fields.
// Blobs of the current schema were written by the same encoder as the line,
// so once that reading accepts them they are copied byte for byte; older
// ones are decoded and encoded anew.
bool appendSampleLine(std::string& out, const PowerSessionSample& sample, ObservationDecoder& decoder,
                      bool currentSchema) {
    if (!readableSample(sample, sample.snapshotData, decoder)) return false;
    if (currentSchema) {
        StoredSampleBody body{.sample = &sample, .snapshot = {sample.snapshotData}, .processActivities = {"[]"}};
        if (sample.processActivityData && decoder.readsActivityRows(*sample.processActivityData))
            body.processActivities = {*sample.processActivityData};
        if (sample.proTelemetryData && decoder.readsHelperRows(*sample.proTelemetryData))
            body.proTelemetry = json::Verbatim{*sample.proTelemetryData};
        json::write(out, StoredSampleLine{.sample = body});
        out += '\n';
        return true;
    }
    auto snapshot = PowerSessionCoders::tryDecode<SystemPowerStateDTO>(sample.snapshotData);
    if (!snapshot) return false;
    std::optional<std::vector<ProcessActivityDTO>> processes;
    if (sample.processActivityData && decoder.readsActivityRows(*sample.processActivityData))
        processes = decodeBlob<std::vector<ProcessActivityDTO>>(sample.processActivityData);
    std::optional<ProTelemetrySnapshot> helper;
    if (sample.proTelemetryData && decoder.readsHelperRows(*sample.proTelemetryData))
        helper = decodeBlob<ProTelemetrySnapshot>(sample.proTelemetryData);
    PowerSessionSampleDTO dto{sample.id, sample.timestamp, sample.elapsedSeconds, std::move(*snapshot),
                              std::move(processes).value_or(std::vector<ProcessActivityDTO>{}), std::move(helper)};
    json::write(out, PowerSessionSampleLine::make(std::move(dto)));
    out += '\n';
    return true;
}

// Lines of consecutive samples, built by one thread into a buffer that is
// kept from block to block.
struct Slice {
    std::unique_ptr<ObservationDecoder> decoder = std::make_unique<ObservationDecoder>();
    std::string text;
    std::size_t lines = 0;
    std::size_t skipped = 0;
};

// Hands the text to `emit` (whole lines with their line feeds), envelope
// first. Decoding and encoding dominate a long export, so each block's lines
// are built in slices on several threads and handed on in order, a slice at
// a time.
template <class Emit>
PowerSessionExportCounts writeLines(const std::string& appVersion, Date exportedAt, const PowerSession& session,
                                    const PowerSessionSummary& summary, const SampleBlocks& samples, Emit&& emit) {
    std::string envelope = PowerSessionCoders::encode(PowerSessionExportEnvelope::make(
        PowerSessionExportFormat::schemaVersion, appVersion, exportedAt, PowerSessionMetadataDTO::from(session),
        summary));
    envelope += '\n';
    emit(std::string_view(envelope));
    constexpr std::size_t samplesPerSlice = 256;
    PowerSessionExportCounts counts;
    const bool currentSchema = session.schemaVersion == PowerSessionExportFormat::schemaVersion;
    std::vector<Slice> slices;
    samples([&](std::span<const PowerSessionSample> block) {
        const std::size_t used = (block.size() + samplesPerSlice - 1) / samplesPerSlice;
        if (slices.size() < used) slices.resize(used);
        parallelFor(used, 1, [&] {
            return [&](std::size_t s) {
                Slice& slice = slices[s];
                slice.text.clear();
                slice.lines = slice.skipped = 0;
                const std::size_t begin = s * samplesPerSlice, end = std::min(block.size(), begin + samplesPerSlice);
                // Room for the whole slice at once (the blobs and each line's own members): growing a
                // megabyte by doubling copies it again and again.
                const auto length = [](const std::optional<std::string>& blob) { return blob ? blob->size() : 0; };
                std::size_t bytes = 0;
                for (std::size_t i = begin; i < end; ++i)
                    bytes += block[i].snapshotData.size() + length(block[i].processActivityData) +
                             length(block[i].proTelemetryData) + 256;
                slice.text.reserve(bytes);
                for (std::size_t i = begin; i < end; ++i)
                    ++(appendSampleLine(slice.text, block[i], *slice.decoder, currentSchema) ? slice.lines : slice.skipped);
            };
        });
        for (std::size_t s = 0; s < used; ++s) {
            emit(std::string_view(slices[s].text));
            counts.sampleLines += slices[s].lines;
            counts.skippedSamples += slices[s].skipped;
        }
    });
    return counts;
}

}  // namespace

PowerSessionExportText text(const std::string& appVersion, Date exportedAt, const PowerSession& session,
                            const PowerSessionSummary& summary, const SampleBlocks& samples) {
    PowerSessionExportText result;
    result.counts = writeLines(appVersion, exportedAt, session, summary, samples,
                               [&](std::string_view text) { result.text += text; });
    return result;
}

PowerSessionExportCounts file(ExportTarget& target, const std::string& appVersion, Date exportedAt,
                              const PowerSession& session, const PowerSessionSummary& summary,
                              const SampleBlocks& samples) {
    const auto counts = writeLines(appVersion, exportedAt, session, summary, samples,
                                   [&](std::string_view text) { target.write(text); });
    target.commit();
    return counts;
}

}  // namespace pylonix::PowerSessionExport
