#include "Services/ProTelemetryService.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>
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
    bool timedOut = false;
    std::optional<std::string> outputData;  // absent when nothing was written
    std::optional<std::string> errorData;
    std::optional<std::string> output;  // trimmed UTF-8 text; absent when empty or not UTF-8
    std::optional<std::string> error;   // the same for standard error, or the start error
};

bool isUtf8(const std::string& bytes) { return json::repairUtf8(bytes) == bytes; }

std::optional<std::string> trimmedText(const std::optional<std::string>& bytes) {
    if (!bytes || !isUtf8(*bytes)) return std::nullopt;
    static constexpr const char* space = " \t\n\r\v\f";
    const auto first = bytes->find_first_not_of(space);
    if (first == std::string::npos) return std::nullopt;
    return bytes->substr(first, bytes->find_last_not_of(space) - first + 1);
}

std::optional<std::string> nonEmpty(std::string bytes) {
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

ProcessRunResult runProcess(const std::string& path, const std::vector<std::string>& arguments, double timeout) {
    ChildProcessOptions options;
    options.timeout = std::chrono::duration<double>(timeout);
    ChildProcessResult run = runChildProcess(path, arguments, options);
    ProcessRunResult result;
    if (!run.launched) {
        result.error = run.launchError.empty() ? "The program could not be started" : run.launchError;
        return result;
    }
    result.terminationStatus = run.exitStatus.value_or(run.terminatingSignal.value_or(-1));
    result.timedOut = run.timedOut;
    result.outputData = nonEmpty(std::move(run.standardOutput));
    result.errorData = nonEmpty(std::move(run.standardError));
    result.output = trimmedText(result.outputData);
    result.error = trimmedText(result.errorData);
    return result;
}

std::string secondsText(double seconds) { return fmt::format("{:g} s", seconds); }

// Either the helper's output or why there is none, never both.
struct HelperReply {
    std::optional<std::string> data;
    std::string error;
};

HelperReply invokeHelper(const std::string& helperPath, const char* verb, double timeout) {
    ProcessRunResult run = runProcess(helperPath, {verb}, timeout);
    // A run cut off by its deadline is a failure even if the helper then
    // exited cleanly: its output may be partial.
    if (run.timedOut) return {std::nullopt, "Helper timed out after " + secondsText(timeout)};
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

ProTelemetrySnapshot ProTelemetryService::readSnapshot() const {
    if (auto reason = HelperFileCheck::untrustedReason(helperPath, trustedOwnerUserID))
        return placeholder(std::nullopt, std::move(*reason));
    HelperReply reply = invokeHelper(helperPath, "read-pro-telemetry-json", telemetryTimeout);
    if (!reply.data) return placeholder(std::nullopt, std::move(reply.error));
    std::string& output = *reply.data;
    try {
        return ProTelemetrySnapshot::fromJson(json::parse(output));
    } catch (const std::exception& decodeError) {
        std::optional<std::string> raw;
        if (isUtf8(output)) raw = std::move(output);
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
    if (run.timedOut) return {false, "Helper installation timed out after " + secondsText(installTimeout)};
    if (run.terminationStatus != 0) {
        if (run.error) return {false, *run.error};
        if (run.output) return {false, *run.output};
        // The elevation tool's status for a refused or dismissed prompt.
        if (run.terminationStatus == 126) return {false, "Administrator authorisation was refused or cancelled"};
        return {false, "Helper installation failed"};
    }

    const HelperStatus status = helperStatus();
    if (status.isUsable()) return {true, "Pro Telemetry helper installed"};
    return {false, "Helper copied, but status check failed: " + status.error.value_or("unknown error")};
}

}  // namespace pylonix
