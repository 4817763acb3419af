#include "Platform/ProcessTable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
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

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// A plain loop: these fields are a few bytes each, too short for the search functions to pay off.
std::string_view nextToken(std::string_view& text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end && isBlank(*at)) ++at;
    const char* const start = at;
    while (at != end && !isBlank(*at)) ++at;
    text = std::string_view(at, static_cast<std::size_t>(end - at));
    return std::string_view(start, static_cast<std::size_t>(at - start));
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

// The files of each process seen, kept open between scans and re-read with pread: a reading
// costs three system calls instead of twelve. Files of processes that are gone are closed at
// the end of each scan; past the descriptor budget, processes are read the old way (open, read,
// close), so a machine with very many processes still works.
class ProcessTable::Cache {
public:
    enum File { stat, status, io, fileCount };

    explicit Cache(std::string procPath) : procPath_(std::move(procPath)) {
        rlimit limit{};
        // Half the soft limit stays with the rest of the program (and its libraries).
        const auto soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                              ? static_cast<std::size_t>(limit.rlim_cur)
                              : std::size_t{1024};
        budget_ = std::min(soft / 2, maxKeptDescriptors);
    }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    ~Cache() {
        for (auto& [pid, entry] : entries_) close(entry);
        if (procFd_ >= 0) ::close(procFd_);
    }

    std::mutex mutex;

    // What the last read returned; valid until the next read.
    std::string_view text() const { return {buffer_.data(), length_}; }

    bool openProc() {
        if (procFd_ < 0) procFd_ = ::open(procPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return procFd_ >= 0;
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

    // Reads proc/<pid>/<file> whole into the buffer.
    bool read(std::int32_t pid, File file) {
        if (procFd_ < 0) return false;
        auto found = entries_.find(pid);
        if (found != entries_.end()) {
            Entry& entry = found->second;
            if (entry.fds[file] == unreadable) return false;
            if (entry.fds[file] >= 0) {
                if (readAll(entry.fds[file], true)) return true;
                // Gone, or the pid now names another process: what was known of the old one
                // goes, and the path is looked at once more.
                if (file == stat) {
                    close(entry);
                } else {
                    closeFile(entry, file);
                }
            }
        }
        const int fd = openFile(pid, file);
        if (fd < 0) {
            // Another user's io file stays closed to us; asking again every scan costs a call.
            if (file == io && errno == EACCES && found != entries_.end()) found->second.fds[file] = unreadable;
            return false;
        }
        const bool ok = readAll(fd, false);
        if (ok && kept_ < budget_) {
            if (found == entries_.end()) found = entries_.try_emplace(pid).first;
            found->second.fds[file] = fd;
            ++kept_;
        } else {
            ::close(fd);
        }
        return ok;
    }

    // Closes the files of every process not in `live` (ascending).
    void forgetAllBut(const std::vector<std::int32_t>& live) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (std::binary_search(live.begin(), live.end(), it->first)) {
                ++it;
            } else {
                close(it->second);
                it = entries_.erase(it);
            }
        }
    }

    std::size_t keptDescriptors() const { return kept_; }

private:
    static constexpr int closed = -1;
    static constexpr int unreadable = -2;
    static constexpr std::size_t maxKeptDescriptors = 3 * 1024;

    struct Entry {
        std::array<int, fileCount> fds{closed, closed, closed};
    };

    int openFile(std::int32_t pid, File file) const {
        static constexpr std::array<const char*, fileCount> names{"stat", "status", "io"};
        char path[48];
        auto [end, error] = std::to_chars(path, path + 16, pid);
        if (error != std::errc()) return -1;
        *end++ = '/';
        for (const char* c = names[file]; *c;) *end++ = *c++;
        *end = '\0';
        return sysfs::openRegularFile(procFd_, path);
    }

    // From offset 0 to the end; a kept file is read again with pread.
    // The buffer only grows, so it is zeroed once rather than on every read.
    bool readAll(int fd, bool positioned) {
        std::size_t used = 0;
        for (;;) {
            if (used == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            const ssize_t n = positioned ? ::pread(fd, buffer_.data() + used, buffer_.size() - used, static_cast<off_t>(used))
                                         : ::read(fd, buffer_.data() + used, buffer_.size() - used);
            if (n > 0) {
                used += static_cast<std::size_t>(n);
                // A short read of these one-record files is all of it.
                if (positioned && used < buffer_.size()) break;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0) used = 0;  // ESRCH: the process exited
                break;
            }
        }
        length_ = used;
        return used > 0;
    }

    void closeFile(Entry& entry, File file) {
        if (entry.fds[file] >= 0) {
            ::close(entry.fds[file]);
            --kept_;
        }
        entry.fds[file] = closed;
    }
    void close(Entry& entry) {
        for (int file = 0; file < fileCount; ++file) closeFile(entry, static_cast<File>(file));
    }

    std::string procPath_;
    std::vector<char> buffer_ = std::vector<char>(4096);
    std::size_t length_ = 0;
    int procFd_ = -1;
    std::size_t budget_ = 0;
    std::size_t kept_ = 0;
    std::unordered_map<std::int32_t, Entry> entries_;
};

std::optional<ProcessUsage> ProcessTable::readUsage(Cache& cache, std::int32_t pid) const {
    if (!cache.read(pid, Cache::stat)) return std::nullopt;
    const std::string_view stat = cache.text();
    // The name may hold spaces and parentheses: it runs to the last ')'.
    const auto* openAt = static_cast<const char*>(std::memchr(stat.data(), '(', stat.size()));
    const auto* closeAt = static_cast<const char*>(::memrchr(stat.data(), ')', stat.size()));
    if (!openAt || !closeAt || closeAt < openAt) return std::nullopt;
    const auto open = static_cast<std::size_t>(openAt - stat.data());
    const auto close = static_cast<std::size_t>(closeAt - stat.data());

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
    usage.userTimeNanoseconds = ticksToNanoseconds(*userTicks, ticksPerSecond_);
    usage.systemTimeNanoseconds = ticksToNanoseconds(*systemTicks, ticksPerSecond_);
    usage.readAt = clock_->monotonicNow();

    if (cache.read(pid, Cache::status)) usage.wakeups = keyedValue(cache.text(), "voluntary_ctxt_switches");
    if (cache.read(pid, Cache::io)) {
        usage.diskBytesRead = keyedValue(cache.text(), "read_bytes");
        usage.diskBytesWritten = keyedValue(cache.text(), "write_bytes");
        if (!usage.diskBytesRead || !usage.diskBytesWritten) usage.diskBytesRead = usage.diskBytesWritten = std::nullopt;
    }
    return usage;
}

ProcessTable::ProcessTable(const std::filesystem::path& root) : ProcessTable(root, systemClock()) {}

ProcessTable::ProcessTable(const std::filesystem::path& root, const Clock& clock)
    : cache_(std::make_unique<Cache>((root / "proc").string())), clock_(&clock) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    ticksPerSecond_ = ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
}

ProcessTable::~ProcessTable() = default;

std::vector<std::int32_t> ProcessTable::processIDs() const {
    std::lock_guard lock(cache_->mutex);
    if (!cache_->openProc()) return {};
    return cache_->processIDs();
}

std::optional<ProcessUsage> ProcessTable::usage(std::int32_t pid) const {
    if (pid < 1) return std::nullopt;
    std::lock_guard lock(cache_->mutex);
    if (!cache_->openProc()) return std::nullopt;
    return readUsage(*cache_, pid);
}

std::vector<ProcessUsage> ProcessTable::scan() const {
    std::lock_guard lock(cache_->mutex);
    if (!cache_->openProc()) return {};
    const auto ids = cache_->processIDs();
    cache_->forgetAllBut(ids);
    std::vector<ProcessUsage> out;
    out.reserve(ids.size());
    for (auto pid : ids)
        if (auto usage = readUsage(*cache_, pid)) out.push_back(std::move(*usage));
    return out;
}

std::size_t ProcessTable::keptDescriptors() const {
    std::lock_guard lock(cache_->mutex);
    return cache_->keptDescriptors();
}

std::string ProcessTable::fallbackName(std::int32_t pid) { return "PID " + std::to_string(pid); }

}  // namespace pylonix
