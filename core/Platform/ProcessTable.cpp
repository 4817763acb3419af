#include "Platform/ProcessTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "Platform/SysfsFiles.h"
#include "Utilities/Clock.h"
#include "Utilities/Utf8.h"

namespace pylonix {

namespace {

constexpr std::uint64_t nanosecondsPerSecond = 1'000'000'000;

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view nextToken(std::string_view& text) {
    const auto start = text.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const auto end = std::min(text.find_first_of(" \t\n"), text.size());
    auto token = text.substr(0, end);
    text.remove_prefix(end);
    return token;
}

// The number after "\n<key>:" in a "key: value" file, if it is there and valid.
std::optional<std::uint64_t> keyedValue(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; (at = text.find(key, at)) != std::string_view::npos; at += key.size()) {
        if ((at != 0 && text[at - 1] != '\n') || text.substr(at + key.size(), 1) != ":") continue;
        auto rest = text.substr(at + key.size() + 1);
        return parseUnsigned(nextToken(rest));
    }
    return std::nullopt;
}

std::uint64_t ticksToNanoseconds(std::uint64_t ticks, std::uint64_t ticksPerSecond) {
    const auto ns = static_cast<unsigned __int128>(ticks) * nanosecondsPerSecond / ticksPerSecond;
    return ns > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                          : static_cast<std::uint64_t>(ns);
}

std::optional<std::int32_t> parsePid(std::string_view name) {
    std::int32_t pid = 0;
    if (name.empty() || name.front() < '0' || name.front() > '9') return std::nullopt;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid < 1) return std::nullopt;
    return pid;
}

}  // namespace

// One pass over the table: the proc directory opened once, one read buffer reused.
class ProcessTable::Reader {
public:
    explicit Reader(const ProcessTable& table)
        : table_(table), procFd_(::open(table.procPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        if (procFd_ >= 0) ::close(procFd_);
    }

    std::vector<std::int32_t> processIDs() const {
        std::vector<std::int32_t> ids;
        if (procFd_ < 0) return ids;
        // The listing gets its own descriptor: closedir closes it.
        int listFd = ::openat(procFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listFd < 0) return ids;
        DIR* dir = ::fdopendir(listFd);
        if (!dir) {
            ::close(listFd);
            return ids;
        }
        while (const dirent* entry = ::readdir(dir))
            if (auto pid = parsePid(entry->d_name)) ids.push_back(*pid);
        ::closedir(dir);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

    std::optional<ProcessUsage> usage(std::int32_t pid) {
        if (!read(pid, "stat")) return std::nullopt;
        const std::string_view stat(buffer_);
        // The name may hold spaces and parentheses: it runs to the last ')'.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;

        ProcessUsage usage;
        usage.pid = pid;
        usage.name = repairUtf8(stat.substr(open + 1, close - open - 1));
        if (usage.name.empty()) usage.name = fallbackName(pid);

        // Fields after the name: state is the first; utime and stime the 12th and 13th.
        auto rest = stat.substr(close + 1);
        std::optional<std::uint64_t> userTicks, systemTicks;
        for (int field = 0; field < 13; ++field) {
            auto token = nextToken(rest);
            if (token.empty()) return std::nullopt;
            if (field == 11) userTicks = parseUnsigned(token);
            if (field == 12) systemTicks = parseUnsigned(token);
        }
        if (!userTicks || !systemTicks) return std::nullopt;
        usage.userTimeNanoseconds = ticksToNanoseconds(*userTicks, table_.ticksPerSecond_);
        usage.systemTimeNanoseconds = ticksToNanoseconds(*systemTicks, table_.ticksPerSecond_);
        usage.readAt = table_.clock_->monotonicNow();

        if (read(pid, "status")) usage.wakeups = keyedValue(buffer_, "voluntary_ctxt_switches");
        if (read(pid, "io")) {
            usage.diskBytesRead = keyedValue(buffer_, "read_bytes");
            usage.diskBytesWritten = keyedValue(buffer_, "write_bytes");
            if (!usage.diskBytesRead || !usage.diskBytesWritten) usage.diskBytesRead = usage.diskBytesWritten = std::nullopt;
        }
        return usage;
    }

private:
    // Reads proc/<pid>/<file> whole into buffer_.
    bool read(std::int32_t pid, const char* file) {
        if (procFd_ < 0) return false;
        char path[48];
        auto [end, error] = std::to_chars(path, path + 16, pid);
        if (error != std::errc()) return false;
        *end++ = '/';
        for (const char* c = file; *c;) *end++ = *c++;
        *end = '\0';

        int fd = sysfs::openRegularFile(procFd_, path);
        if (fd < 0) return false;
        buffer_.resize(buffer_.capacity() < 4096 ? 4096 : buffer_.capacity());
        std::size_t used = 0;
        bool ok = true;
        for (;;) {
            if (used == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            ssize_t n = ::read(fd, buffer_.data() + used, buffer_.size() - used);
            if (n > 0) {
                used += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                ok = n == 0;  // ESRCH: the process exited while we read it
                break;
            }
        }
        ::close(fd);
        buffer_.resize(used);
        return ok && used > 0;
    }

    const ProcessTable& table_;
    int procFd_;
    std::string buffer_;
};

ProcessTable::ProcessTable(const std::filesystem::path& root) : ProcessTable(root, systemClock()) {}

ProcessTable::ProcessTable(const std::filesystem::path& root, const Clock& clock)
    : procPath_((root / "proc").string()), clock_(&clock) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    ticksPerSecond_ = ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
}

std::vector<std::int32_t> ProcessTable::processIDs() const { return Reader(*this).processIDs(); }

std::optional<ProcessUsage> ProcessTable::usage(std::int32_t pid) const {
    if (pid < 1) return std::nullopt;
    return Reader(*this).usage(pid);
}

std::vector<ProcessUsage> ProcessTable::scan() const {
    Reader reader(*this);
    const auto ids = reader.processIDs();
    std::vector<ProcessUsage> out;
    out.reserve(ids.size());
    for (auto pid : ids)
        if (auto usage = reader.usage(pid)) out.push_back(std::move(*usage));
    return out;
}

std::string ProcessTable::fallbackName(std::int32_t pid) { return "PID " + std::to_string(pid); }

}  // namespace pylonix
