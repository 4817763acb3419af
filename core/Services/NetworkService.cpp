#include "Services/NetworkService.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "Utilities/ChildProcess.h"
#include "Utilities/Utf8.h"
#include "Utilities/UnicodeSpace.h"

namespace pylonix {

namespace {

constexpr std::uint64_t max32 = 0xFFFF'FFFFull;

// A rate that cannot be expressed (an interval so small the quotient
// overflows) counts as no rate rather than an infinity nobody can store.
double rate(std::uint64_t bytes, double interval) {
    const double value = static_cast<double>(bytes) / interval;
    return std::isfinite(value) ? value : 0;
}

// ---- text helpers for nettop's output (valid UTF-8 by the time they run) ----

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with an optional "+"; a "-" only in front of a zero value.
std::optional<std::uint64_t> parseCounter(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!allDigits(text)) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative && value != 0) return std::nullopt;
    return value;
}

std::optional<std::int32_t> parsePid(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!allDigits(text)) return std::nullopt;
    std::int64_t magnitude = 0;
    for (char c : text) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<NetworkProcessInfo> parseLine(std::string_view line) {
    std::string_view fields[3];
    std::size_t count = 0;
    for (std::size_t start = 0; count < 3;) {
        const auto comma = line.find(',', start);
        fields[count++] = trimUnicodeSpace(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count < 3) return std::nullopt;
    auto identity = NetworkService::parseNettopIdentity(fields[0]);
    if (!identity) return std::nullopt;
    auto in = parseCounter(fields[1]);
    auto out = parseCounter(fields[2]);
    if (!in || !out) return std::nullopt;
    return NetworkProcessInfo{identity->second, std::move(identity->first), *in, *out, 0, 0,
                              NetworkAttributionSource::nettop};
}

NetworkProcessReading unavailable(std::string_view reason) { return {{}, std::string(reason)}; }

}  // namespace

NetworkService::NetworkService(NetworkProcessAttributionMode processAttributionMode, std::string nettopPath,
                               double nettopTimeout, std::filesystem::path root, const Clock& clock)
    : mode_(processAttributionMode),
      nettopPath_(std::move(nettopPath)),
      nettopTimeout_(nettopTimeout),
      interfaceCounters_(root, clock) {}

// ---- interfaces ---------------------------------------------------------------

std::vector<NetworkInterfaceStats> NetworkService::readInterfaces() const {
    std::vector<NetworkInterfaceStats> rows;
    readInterfaces(rows);
    return rows;
}

void NetworkService::readInterfaces(std::vector<NetworkInterfaceStats>& rows) const {
    std::size_t count = 0;
    interfaceCounters_.read([&](std::int64_t index, std::string_view name, std::uint64_t in, std::uint64_t out) {
        if (count == rows.size()) rows.emplace_back();
        NetworkInterfaceStats& row = rows[count];
        row.id = index;
        if (row.name != name) row.name.assign(name);  // mostly the same interface as last time
        row.bytesIn = in;
        row.bytesOut = out;
        row.bytesInPerSec = row.bytesOutPerSec = 0;
        if (!row.isLoopback()) ++count;  // written over by the next row
    });
    rows.resize(count);
}

std::uint64_t NetworkService::counterDelta(std::uint64_t previous, std::uint64_t current) {
    if (current >= previous) return current - previous;
    if (previous <= max32 && current <= max32) return current + (max32 + 1) - previous;
    return 0;
}

std::vector<NetworkInterfaceStats> NetworkService::throughput(const std::vector<NetworkInterfaceStats>& last,
                                                              std::vector<NetworkInterfaceStats> current, double interval) {
    if (!(interval > 0)) return current;
    for (auto& row : current) {
        // Index and name together: an index the kernel handed to a new interface
        // must not inherit the counters of the one that had it before. A handful of
        // rows: a scan costs less than building an index of them every reading.
        const auto match = std::find_if(last.begin(), last.end(), [&](const NetworkInterfaceStats& before) {
            return before.id == row.id && before.name == row.name;
        });
        if (match == last.end()) continue;
        row.bytesInPerSec = rate(counterDelta(match->bytesIn, row.bytesIn), interval);
        row.bytesOutPerSec = rate(counterDelta(match->bytesOut, row.bytesOut), interval);
    }
    return current;
}

// ---- per-process attribution ------------------------------------------------

std::vector<NetworkProcessInfo> NetworkService::snapshotProcessActivity(std::stop_token stop) const {
    return readProcessAttribution(std::move(stop)).processes;
}

NetworkProcessReading NetworkService::readProcessAttribution(std::stop_token stop) const {
    if (mode_ == NetworkProcessAttributionMode::disabled) return {};
    return readNettopProcessCounters(std::move(stop));
}

NetworkProcessReading NetworkService::readNettopProcessCounters(std::stop_token stop) const {
    // No time at all to run in (a zero, negative or not-a-number limit) is a time-out, not "no limit".
    if (!(nettopTimeout_ > 0)) return unavailable(reasonTimedOut);
    // A program that is not there is not started at all: most systems never have it, and a
    // recorder asks at every sample.
    if (nettopPath_.starts_with('/') && ::access(nettopPath_.c_str(), X_OK) != 0)
        return unavailable(errno == ENOENT || errno == ENOTDIR ? reasonNotInstalled : reasonLaunchFailed);

    auto run = runChildProcess(nettopPath_, {"-P", "-x", "-L", "1", "-J", "bytes_in,bytes_out"},
                               {.timeout = std::chrono::duration<double>(nettopTimeout_), .stop = std::move(stop)});
    if (!run.launched)
        return unavailable(run.launchErrorCode == ENOENT || run.launchErrorCode == ENOTDIR ? reasonNotInstalled
                                                                                           : reasonLaunchFailed);
    if (run.timedOut) return unavailable(reasonTimedOut);
    if (run.exitStatus != 0) return unavailable(reasonFailed);
    if (!isValidUtf8(run.standardOutput)) return unavailable(reasonUnreadable);

    auto rows = parseNettopProcessCounters(run.standardOutput);
    // Output with text but not one usable line is not nettop's.
    if (rows.empty() && !trimUnicodeSpace(run.standardOutput).empty()) return unavailable(reasonUnreadable);

    std::erase_if(rows, [](const NetworkProcessInfo& row) { return row.bytesIn == 0 && row.bytesOut == 0; });
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.totalBytes() > b.totalBytes(); });
    return {std::move(rows), std::nullopt};
}

std::vector<NetworkProcessInfo> NetworkService::parseNettopProcessCounters(std::string_view text) {
    std::vector<NetworkProcessInfo> rows;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        const std::size_t breakLength = at < text.size() ? lineBreakAt(text, at) : 1;
        if (breakLength == 0) continue;
        if (at > start)
            if (auto row = parseLine(text.substr(start, at - start))) rows.push_back(std::move(*row));
        at += breakLength - 1;
        start = at + 1;
    }
    return rows;
}

std::optional<std::pair<std::string, std::int32_t>> NetworkService::parseNettopIdentity(std::string_view text) {
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto pid = parsePid(text.substr(dot + 1));
    if (!pid) return std::nullopt;
    auto name = trimUnicodeSpace(text.substr(0, dot));
    if (name.empty()) return std::nullopt;
    return std::pair{std::string(name), *pid};
}

std::vector<NetworkProcessInfo> NetworkService::processThroughput(const std::vector<NetworkProcessInfo>& last,
                                                                  const std::vector<NetworkProcessInfo>& current,
                                                                  double interval) {
    std::vector<NetworkProcessInfo> out = current;
    if (!(interval > 0)) {
        for (auto& row : out) row.bytesInPerSec = row.bytesOutPerSec = 0;
        return out;
    }
    std::map<std::pair<std::int32_t, std::string_view>, const NetworkProcessInfo*> previous;
    for (const auto& row : last) previous.insert_or_assign({row.id, row.name}, &row);  // the later row wins

    for (auto& row : out) {
        auto match = previous.find({row.id, row.name});
        if (match == previous.end()) {
            row.bytesInPerSec = row.bytesOutPerSec = 0;
            continue;
        }
        const auto& before = *match->second;
        // A process counter that went down is a new process or a reset: no rate, no wrap.
        row.bytesInPerSec = row.bytesIn > before.bytesIn ? rate(row.bytesIn - before.bytesIn, interval) : 0;
        row.bytesOutPerSec = row.bytesOut > before.bytesOut ? rate(row.bytesOut - before.bytesOut, interval) : 0;
    }
    return out;
}

}  // namespace pylonix
