#include "Sessions/PowerSessionExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "Sessions/PowerSessionCoders.h"
#include "Sessions/PowerSessionExportRecords.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/Uuid.h"

namespace pylonix::PowerSessionExport {

namespace {

template <class T>
std::optional<T> decodeBlob(const std::optional<std::string>& blob) {
    return blob ? PowerSessionCoders::tryDecode<T>(*blob) : std::nullopt;
}

// The sample's line, or nothing when its snapshot does not decode; broken
// process or helper blobs only empty their fields.
std::optional<std::string> sampleLine(const PowerSessionSample& sample) {
    auto snapshot = PowerSessionCoders::tryDecode<SystemPowerStateDTO>(sample.snapshotData);
    if (!snapshot) return std::nullopt;
    PowerSessionSampleDTO dto{sample.id, sample.timestamp, sample.elapsedSeconds, std::move(*snapshot),
                              decodeBlob<std::vector<ProcessActivityDTO>>(sample.processActivityData)
                                  .value_or(std::vector<ProcessActivityDTO>{}),
                              decodeBlob<ProTelemetrySnapshot>(sample.proTelemetryData)};
    // The line is about as long as the blobs it came from: one allocation.
    std::string line;
    const auto size = [](const std::optional<std::string>& blob) { return blob ? blob->size() : 0; };
    line.reserve(sample.snapshotData.size() + size(sample.processActivityData) + size(sample.proTelemetryData) + 512);
    json::write(line, PowerSessionSampleLine::make(std::move(dto)));
    return line;
}

// Hands each line (without its line feed) to `emit`, envelope first.
// Decoding and encoding dominate a long export, so the sample lines are
// built a block at a time on several threads and handed on in order.
template <class Emit>
PowerSessionExportCounts writeLines(const std::string& appVersion, Date exportedAt, const PowerSession& session,
                                    const PowerSessionSummary& summary, const SampleBlocks& samples, Emit&& emit) {
    emit(PowerSessionCoders::encode(PowerSessionExportEnvelope::make(
        PowerSessionExportFormat::schemaVersion, appVersion, exportedAt, PowerSessionMetadataDTO::from(session),
        summary)));
    constexpr std::size_t linesAtOnce = 4096, samplesPerThread = 256;
    PowerSessionExportCounts counts;
    std::vector<std::optional<std::string>> lines;
    samples([&](std::span<const PowerSessionSample> block) {
        for (std::size_t begin = 0; begin < block.size(); begin += linesAtOnce) {
            const std::size_t size = std::min(linesAtOnce, block.size() - begin);
            lines.resize(size);
            parallelFor(size, samplesPerThread, [&] {
                return [&](std::size_t i) { lines[i] = sampleLine(block[begin + i]); };
            });
            for (const auto& line : lines) {
                if (!line) {
                    ++counts.skippedSamples;
                    continue;
                }
                emit(*line);
                ++counts.sampleLines;
            }
        }
    });
    return counts;
}

[[noreturn]] void fail(const std::filesystem::path& output, int error) {
    throw PowerSessionStoreError("Cannot write the export to \"" + output.string() + "\": " + std::strerror(error));
}

// A file descriptor that writes through a buffer; closes on destruction.
class OutputFile {
public:
    OutputFile(const std::filesystem::path& path, const std::filesystem::path& output) : output_(output) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) fail(output_, errno);
    }
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void append(std::string_view line) {
        buffer_.append(line);
        buffer_.push_back('\n');
        if (buffer_.size() >= (1u << 20)) flush();
    }
    // Flushes, syncs and closes; the data is on disk when it returns.
    void finish() {
        flush();
        if (::fsync(fd_) != 0) fail(output_, errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail(output_, errno);
    }

private:
    void flush() {
        std::string_view rest = buffer_;
        while (!rest.empty()) {
            const ssize_t written = ::write(fd_, rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(output_, errno);
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        buffer_.clear();
    }

    std::filesystem::path output_;
    int fd_ = -1;
    std::string buffer_;
};

// Makes the rename itself durable; best effort, the file is complete anyway.
void syncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

PowerSessionExportText text(const std::string& appVersion, Date exportedAt, const PowerSession& session,
                            const PowerSessionSummary& summary, const SampleBlocks& samples) {
    PowerSessionExportText result;
    result.counts = writeLines(appVersion, exportedAt, session, summary, samples, [&](const std::string& line) {
        result.text += line;
        result.text += '\n';
    });
    return result;
}

PowerSessionExportCounts file(const std::filesystem::path& output, const std::string& appVersion, Date exportedAt,
                              const PowerSession& session, const PowerSessionSummary& summary,
                              const SampleBlocks& samples) {
    // Beside the target, so the rename stays within one file system.
    const auto temporary =
        output.parent_path() / ("." + output.filename().string() + "." + Uuid::random().string() + ".tmp");
    try {
        OutputFile out(temporary, output);
        const auto counts = writeLines(appVersion, exportedAt, session, summary, samples,
                                       [&](const std::string& line) { out.append(line); });
        out.finish();
        if (std::rename(temporary.c_str(), output.c_str()) != 0) fail(output, errno);
        syncDirectory(temporary.parent_path());
        return counts;
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace pylonix::PowerSessionExport
