#include "Sessions/Store/PowerSessionExport.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Sessions/Records/PowerSessionCoders.h"
#include "Sessions/Records/PowerSessionExportRecords.h"
#include "Sessions/Records/SessionObservations.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Utilities/Uuid.h"
#include "Utilities/WorkerPool.h"

namespace pylonix::PowerSessionExport {

namespace {

namespace fs = std::filesystem;

// What `write` returns, with the target's errors thrown as the store's, in
// the same words: what the store's callers catch.
template <class Write>
decltype(auto) asStoreErrors(Write&& write) {
    try {
        return write();
    } catch (const ExportTargetError& error) {
        throw PowerSessionStoreError(error.what());
    }
}

// The store's file and its companions, each by its path as given (made
// absolute) and as resolved: a companion is named after the file SQLite
// opens, a symlink's target. Nothing is written there, or SQLite would take
// it for its own journal.
std::vector<ExportTarget::Refused> storeFiles(const std::optional<fs::path>& storeFile) {
    std::vector<ExportTarget::Refused> refused;
    if (!storeFile) return refused;
    std::error_code error;
    std::vector<fs::path> stores{fs::absolute(*storeFile, error).lexically_normal()};
    if (const auto canonical = fs::weakly_canonical(*storeFile, error); !error) stores.push_back(canonical);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        for (fs::path file : stores) {
            file += suffix;
            refused.push_back({std::move(file), *suffix ? "it is the session store's " + std::string(suffix) + " file."
                                                        : std::string("it is the session store itself.")});
        }
    }
    return refused;
}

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
    std::string text;
    std::size_t lines = 0;
    std::size_t skipped = 0;
};

// Builds one slice's lines from `samples`, in room for all of them at once
// (the blobs and each line's own members): growing a quarter of a megabyte by
// doubling copies it again and again.
void buildSlice(Slice& slice, std::span<const PowerSessionSample> samples, bool currentSchema) {
    thread_local ObservationDecoder decoder;  // its parser and buffer serve every slice
    slice.text.clear();
    slice.lines = slice.skipped = 0;
    const auto length = [](const std::optional<std::string>& blob) { return blob ? blob->size() : 0; };
    std::size_t bytes = 0;
    for (const auto& sample : samples)
        bytes += sample.snapshotData.size() + length(sample.processActivityData) + length(sample.proTelemetryData) +
                 256;
    // With a little to spare, as later samples are often a little longer:
    // fresh memory costs a page fault per 4 KB.
    if (slice.text.capacity() < bytes) slice.text.reserve(bytes + bytes / 4);
    for (const auto& sample : samples)
        ++(appendSampleLine(slice.text, sample, decoder, currentSchema) ? slice.lines : slice.skipped);
}

// Hands the text to `emit` (whole lines with their line feeds), envelope
// first. Each block's lines are built in slices on several threads while
// the previous block's are handed on, in order, on one more: the building,
// the writing and the reading of the next block (by the caller of `samples`)
// then all go on at once.
template <class Emit>
PowerSessionExportCounts writeLines(const std::string& appVersion, Date exportedAt, const PowerSession& session,
                                    const PowerSessionSummary& summary, const SampleBlocks& samples, Emit&& emit) {
    std::string envelope = PowerSessionCoders::encode(PowerSessionExportEnvelope::make(
        PowerSessionExportFormat::schemaVersion, appVersion, exportedAt, PowerSessionMetadataDTO::from(session),
        summary));
    envelope += '\n';
    emit(std::string_view(envelope));
    constexpr std::size_t samplesPerSlice = 64;
    PowerSessionExportCounts counts;
    const bool currentSchema = session.schemaVersion == PowerSessionExportFormat::schemaVersion;
    std::array<std::vector<Slice>, 2> sets;  // the block being built and the one being handed on
    std::array<std::size_t, 2> used{0, 0};
    std::size_t building = 0;
    const auto handOn = [&](std::size_t set) {
        for (std::size_t s = 0; s < used[set]; ++s) {
            emit(std::string_view(sets[set][s].text));
            counts.sampleLines += sets[set][s].lines;
            counts.skippedSamples += sets[set][s].skipped;
        }
        used[set] = 0;
    };
    samples([&](std::span<const PowerSessionSample> block) {
        std::vector<Slice>& slices = sets[building];
        // Handed on before it is built again: else its lines would be lost from the export.
        assert(used[building] == 0);
        used[building] = (block.size() + samplesPerSlice - 1) / samplesPerSlice;
        if (slices.size() < used[building]) slices.resize(used[building]);
        // Item 0 hands on the previous block; a pool thread never waits for
        // another here, so this holds with a single helper too.
        WorkerPool::shared().forEach(used[building] + 1, 1, [&](std::size_t item) {
            if (item == 0) return handOn(building ^ 1);
            const std::size_t begin = (item - 1) * samplesPerSlice;
            buildSlice(slices[item - 1], block.subspan(begin, std::min(samplesPerSlice, block.size() - begin)),
                       currentSchema);
        });
        building ^= 1;
    });
    handOn(building ^ 1);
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

ExportTarget openTarget(const fs::path& output, const std::optional<fs::path>& storeFile) {
    return asStoreErrors([&] { return ExportTarget(output, storeFiles(storeFile)); });
}

PowerSessionExportCounts file(ExportTarget& target, const std::string& appVersion, Date exportedAt,
                              const PowerSession& session, const PowerSessionSummary& summary,
                              const SampleBlocks& samples) {
    return asStoreErrors([&] {
        const auto counts = writeLines(appVersion, exportedAt, session, summary, samples,
                                       [&](std::string_view text) { target.write(text); });
        target.commit();
        return counts;
    });
}

}  // namespace pylonix::PowerSessionExport
