#include "Services/ProTelemetryService.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Services/HelperFileCheck.h"
#include "Utilities/ChildProcess.h"
#include "Utilities/JsonCoding.h"

namespace pylonix {

namespace {

// The outcome of one child run.
struct ProcessRunResult {
    int terminationStatus = -1;  // exit status, the signal that ended it, or -1 when it did not start
    std::optional<std::string> outputData;  // absent when nothing was written
    std::optional<std::string> errorData;
    // The first line of the output, trimmed, for messages; absent when empty or not UTF-8.
    std::optional<std::string> output;
    std::optional<std::string> error;  // the same for standard error, or the start error
};

// A child's output as a one-line message (however much it wrote); absent when
// it is empty or not valid UTF-8.
std::optional<std::string> messageLine(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    std::string line = firstLineOf(*bytes);
    if (line.empty() || !isValidUtf8(line)) return std::nullopt;
    return line;
}

std::optional<std::string> nonEmpty(std::string bytes) {
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

ProcessRunResult runProcess(const std::string& path, const std::vector<std::string>& arguments, double timeout,
                            std::stop_token stop = {}) {
    ChildProcessOptions options;
    options.timeout = std::chrono::duration<double>(timeout);
    options.stop = std::move(stop);
    ChildProcessResult run = runChildProcess(path, arguments, options);
    ProcessRunResult result;
    if (!run.launched) {
        result.error = run.launchError.empty() ? "The program could not be started" : run.launchError;
        return result;
    }
    result.terminationStatus = run.exitStatus.value_or(run.terminatingSignal.value_or(-1));
    result.outputData = nonEmpty(std::move(run.standardOutput));
    result.errorData = nonEmpty(std::move(run.standardError));
    result.output = messageLine(result.outputData);
    result.error = messageLine(result.errorData);
    return result;
}

// Either the helper's output or why there is none, never both.
struct HelperReply {
    std::optional<std::string> data;
    std::string error;
};

HelperReply invokeHelper(const std::string& helperPath, const char* verb, double timeout, std::stop_token stop = {}) {
    // A run cut off by its deadline is judged by its exit status like any
    // other: a helper stopped by the termination signal reports non-zero, and
    // one that still exits cleanly has its output decoded (a cut-off document
    // does not decode).
    ProcessRunResult run = runProcess(helperPath, {verb}, timeout, std::move(stop));
    if (run.terminationStatus == 0 && run.outputData) return {std::move(run.outputData), {}};
    if (run.error) return {std::nullopt, std::move(*run.error)};
    if (run.output) return {std::nullopt, std::move(*run.output)};
    return {std::nullopt, "Helper exited with status " + std::to_string(run.terminationStatus)};
}

ProTelemetrySnapshot placeholder(std::optional<std::string> rawSampleSummary, std::string error) {
    ProTelemetrySnapshot snapshot;
    snapshot.isAvailable = false;
    snapshot.source = ProTelemetryService::placeholderSource;
    snapshot.sampledAt = currentDate();
    snapshot.sampleIntervalMilliseconds = ProTelemetryService::placeholderSampleIntervalMilliseconds;
    snapshot.rawSampleSummary = std::move(rawSampleSummary);
    snapshot.error = std::move(error);
    return snapshot;
}

}  // namespace

HelperStatus ProTelemetryService::helperStatus() const {
    HelperStatus status;
    status.path = helperPath;
    struct stat file {};
    if (::lstat(helperPath.c_str(), &file) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            status.error = "Helper is not installed";
            return status;
        }
        // It exists but its attributes cannot be read: setuid unknown, ids -1.
    } else {
        status.ownerUserID = file.st_uid;
        status.groupID = file.st_gid;
        status.isSetuidRoot = (file.st_mode & S_ISUID) && file.st_uid == 0;
    }
    status.isInstalled = true;
    status.isExecutable = ::access(helperPath.c_str(), X_OK) == 0;

    if (auto reason = HelperFileCheck::untrustedReason(helperPath, trustedOwnerUserID)) {
        status.error = std::move(*reason);
        return status;
    }
    HelperReply reply = invokeHelper(helperPath, "status-json", statusTimeout);
    if (!reply.data) {
        status.error = std::move(reply.error);
        return status;
    }
    try {
        const HelperStatus answer = HelperStatus::fromJson(json::parse(*reply.data));
        status.installedVersion = answer.installedVersion;
        status.supportsProTelemetry = answer.supportsProTelemetry;
    } catch (const std::exception&) {
        // An unreadable reply leaves the helper not usable, without an error text.
    }
    return status;
}

ProTelemetrySnapshot ProTelemetryService::readSnapshot(std::stop_token stop) const {
    if (auto reason = HelperFileCheck::untrustedReason(helperPath, trustedOwnerUserID))
        return placeholder(std::nullopt, std::move(*reason));
    HelperReply reply = invokeHelper(helperPath, "read-pro-telemetry-json", telemetryTimeout, std::move(stop));
    if (!reply.data) return placeholder(std::nullopt, std::move(reply.error));
    std::string& output = *reply.data;
    try {
        return ProTelemetrySnapshot::fromJson(json::parse(output));
    } catch (const std::exception& decodeError) {
        std::optional<std::string> raw;
        if (isValidUtf8(output)) raw = std::move(output);
        return placeholder(std::move(raw), "Failed to decode helper telemetry: " + std::string(decodeError.what()));
    }
}

HelperInstallResult ProTelemetryService::installBundledHelper(const std::string& sourcePath) const {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const std::string source = fs::absolute(sourcePath, ignored).string();
    const std::string destination = fs::absolute(helperPath, ignored).string();

    // Checked just before installing: a link could point anywhere, and what
    // is copied becomes a setuid-root program.
    struct stat file {};
    if (::lstat(source.c_str(), &file) != 0)
        return {false, "Helper installation failed: the helper to install was not found at " + source};
    if (!S_ISREG(file.st_mode))
        return {false, "Helper installation failed: the helper to install is not a regular file: " + source};
    if (::access(elevationToolPath.c_str(), X_OK) != 0)
        return {false, "Helper installation failed: administrator authorisation is unavailable (" +
                           elevationToolPath + " not found)"};

    // One install call creates the directory (mode 755) and copies the helper
    // owned by root:root with mode 4755.
    const std::vector<std::string> arguments{installProgramPath, "-D", "-o", "root", "-g", "root", "-m", "4755",
                                             "--", source, destination};
    const ProcessRunResult run = runProcess(elevationToolPath, arguments, installTimeout);
    if (run.terminationStatus != 0) {
        if (run.error) return {false, *run.error};
        if (run.output) return {false, *run.output};
        return {false, "Helper installation failed"};
    }

    const HelperStatus status = helperStatus();
    if (status.isUsable()) return {true, "Pro Telemetry helper installed"};
    return {false, "Helper copied, but status check failed: " + status.error.value_or("unknown error")};
}

}  // namespace pylonix
