#include "Platform/ProcessTable.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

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

// Spaces, tabs, newlines and the other control characters: one compare per byte.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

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

// The number after "<key>:" at the start of a line of a "key: value" file, if it is there and
// valid. The lines are tried from the last one up: the keys read here sit near the end.
std::optional<std::uint64_t> keyedValue(std::string_view text, std::string_view key) {
    for (std::size_t end = text.size(); end > 0;) {
        // This line's own newline, at end - 1, is not the one that starts it.
        const auto* newline = static_cast<const char*>(::memrchr(text.data(), '\n', end - 1));
        const std::size_t start = newline ? static_cast<std::size_t>(newline - text.data()) + 1 : 0;
        auto line = text.substr(start, end - start);
        if (line.starts_with(key) && line.substr(key.size(), 1) == ":") {
            line.remove_prefix(key.size() + 1);
            return parseUnsigned(nextToken(line));
        }
        end = start;
    }
    return std::nullopt;
}

// The third figure of proc/<pid>/schedstat: how many times the thread has been scheduled in.
// 0 when the text is not such a line (or the kernel keeps no such figures and writes zeros).
std::uint64_t runCount(std::string_view text) {
    nextToken(text);
    nextToken(text);
    return parseUnsigned(nextToken(text)).value_or(0);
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
// the start of each scan; past the descriptor budget, a process's files are opened, read and
// closed at each reading, so a machine with very many processes still works.
class ProcessTable::Cache {
public:
    enum File { stat, status, io, schedstat, fileCount };

    // One process's files, kept in ascending pid order so a scan pairs them with the listing
    // in one pass, and what the last reading found of its main thread.
    struct Entry {
        std::int32_t pid = 0;
        std::array<int, fileCount> fds{closed, closed, closed, closed};
        std::uint64_t runs = 0;  // times scheduled in; 0 when unknown
        bool wasRunning = true;  // on a CPU or waiting for one when last read
        bool wakeupsRead = false;
        std::optional<std::uint64_t> wakeups{};
        // The whole process had one thread when last read, and that reading, kept whole (its
        // readAt aside), may stand in for the next while the thread does not run.
        bool singleThread = false;
        std::optional<ProcessUsage> last{};
    };

    Cache(std::string procPath, const Clock& clock) : procPath_(std::move(procPath)), clock_(clock) {
        rlimit limit{};
        // Half the soft limit stays with the rest of the program (and its libraries).
        const auto soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                              ? static_cast<std::size_t>(limit.rlim_cur)
                              : std::size_t{1024};
        budget_ = std::min(soft / 2, maxKeptDescriptors);
        const long ticks = ::sysconf(_SC_CLK_TCK);
        ticksPerSecond_ = ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
    }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    ~Cache() {
        for (auto& entry : entries_) close(entry);
        if (procFd_ >= 0) ::close(procFd_);
    }

    std::mutex mutex;

    bool openProc() {
        if (procFd_ < 0) procFd_ = ::open(procPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return procFd_ >= 0;
    }

    // Every process id listed, ascending; valid until the next listing. The directory is read
    // again from its start through the kept descriptor, so a listing costs a seek and two reads.
    const std::vector<std::int32_t>& processIDs() {
        ids_.clear();
        if (::lseek(procFd_, 0, SEEK_SET) != 0) return ids_;
        bool ascending = true;  // the kernel lists processes in order; a fixture tree may not
        for (;;) {
            const ssize_t size = ::getdents64(procFd_, listing_.data(), listing_.size());
            if (size <= 0) break;
            for (ssize_t at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(listing_.data() + at);
                at += entry->d_reclen;
                if (const auto pid = parsePid(entry->d_name)) {
                    ascending = ascending && (ids_.empty() || *pid > ids_.back());
                    ids_.push_back(*pid);
                }
            }
        }
        if (!ascending) {
            std::sort(ids_.begin(), ids_.end());
            ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
        }
        return ids_;
    }

    // Pairs each listed process with its entry (ascending, as `ids`) and closes the files of
    // the processes no longer listed.
    std::vector<Entry>& follow(const std::vector<std::int32_t>& ids) {
        // Strictly ascending, as the entries are: a pid out of order would close a live process's
        // files and leave the entries out of the order their lookup relies on.
        assert(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end());
        next_.clear();
        next_.reserve(ids.size());
        auto old = entries_.begin();
        for (const auto pid : ids) {
            for (; old != entries_.end() && old->pid < pid; ++old) close(*old);
            if (old != entries_.end() && old->pid == pid) {
                next_.push_back(std::move(*old++));
            } else {
                next_.push_back(Entry{pid});
            }
        }
        for (; old != entries_.end(); ++old) close(*old);
        entries_.swap(next_);
        return entries_;
    }

    // One process outside a scan: its entry is used, or one made and kept if it keeps a file.
    std::optional<ProcessUsage> usage(std::int32_t pid) {
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), pid,
                                         [](const Entry& entry, std::int32_t wanted) { return entry.pid < wanted; });
        if (at != entries_.end() && at->pid == pid) return usage(*at);
        Entry fresh{pid};
        auto result = usage(fresh);
        if (std::any_of(fresh.fds.begin(), fresh.fds.end(), [](int fd) { return fd != closed; })) entries_.insert(at, fresh);
        return result;
    }

    // One process's counters; absent when it has gone or its stat cannot be read.
    std::optional<ProcessUsage> usage(Entry& entry) {
        // Read before stat, so that a thread running then shows as running in stat (see below).
        const std::uint64_t runs = read(entry, schedstat) ? runCount(text()) : 0;
        // A main thread scheduled in no more times since the last reading, and not running then
        // (nor between that reading's schedstat and stat, which would show it running), has not
        // run since: it made no voluntary switch, so its status file, the costliest of the files
        // to make, is not asked for. Without schedstat figures (0) it always is.
        const bool idle = runs != 0 && runs == entry.runs && !entry.wasRunning;
        // A process of that one thread alone has used no CPU time, moved no disk bytes and kept
        // its name (only its own threads may change it): the last reading stands, and its stat and
        // io files are not made either. That is most processes of a quiet machine.
        if (idle && entry.singleThread && entry.last) {
            // Its own reading, kept only while the files that notice a reused pid stay open:
            // else another process's counters would be reported under this pid.
            assert(entry.last->pid == entry.pid && entry.fds[File::stat] >= 0 && entry.fds[File::schedstat] >= 0);
            ProcessUsage usage = *entry.last;
            usage.readAt = clock_.monotonicNow();
            return usage;
        }
        if (!read(entry, stat)) return std::nullopt;
        const std::string_view stat = text();
        // The name may hold spaces and parentheses: it runs to the last ')'.
        const auto* openAt = static_cast<const char*>(std::memchr(stat.data(), '(', stat.size()));
        const auto* closeAt = static_cast<const char*>(::memrchr(stat.data(), ')', stat.size()));
        if (!openAt || !closeAt || closeAt < openAt) return std::nullopt;
        const auto open = static_cast<std::size_t>(openAt - stat.data());
        const auto close = static_cast<std::size_t>(closeAt - stat.data());

        // Fields after the name: state is the first; utime and stime the 12th and 13th.
        auto rest = stat.substr(close + 1);
        const std::string_view state = nextToken(rest);
        const bool running = state != "S" && state != "D" && state != "I" && state != "T" && state != "t";
        for (int field = 1; field < 11; ++field)
            if (nextToken(rest).empty()) return std::nullopt;
        const auto userTicks = parseUnsigned(nextToken(rest));
        const auto systemTicks = parseUnsigned(nextToken(rest));
        if (!userTicks || !systemTicks) return std::nullopt;
        // The thread count is the 20th field: after cutime, cstime, priority and nice.
        for (int field = 0; field < 4; ++field) nextToken(rest);
        const auto threads = parseUnsigned(nextToken(rest));

        ProcessUsage usage;
        usage.pid = entry.pid;
        usage.name = repairUtf8(stat.substr(open + 1, close - open - 1));
        if (usage.name.empty()) usage.name = fallbackName(entry.pid);
        usage.userTimeNanoseconds = ticksToNanoseconds(*userTicks, ticksPerSecond_);
        usage.systemTimeNanoseconds = ticksToNanoseconds(*systemTicks, ticksPerSecond_);
        usage.readAt = clock_.monotonicNow();

        if (idle && entry.wakeupsRead) {
            usage.wakeups = entry.wakeups;
        } else if (read(entry, status)) {
            usage.wakeups = keyedValue(text(), "voluntary_ctxt_switches");
            entry.wakeups = usage.wakeups;
            entry.wakeupsRead = true;
        } else {
            entry.wakeupsRead = false;
        }
        entry.runs = runs;
        entry.wasRunning = running;
        if (read(entry, io)) {
            usage.diskBytesRead = keyedValue(text(), "read_bytes");
            usage.diskBytesWritten = keyedValue(text(), "write_bytes");
            if (!usage.diskBytesRead || !usage.diskBytesWritten) usage.diskBytesRead = usage.diskBytesWritten = std::nullopt;
        }
        // Kept only while schedstat and stat stay open: a kept file that fails to read again is
        // what tells that the pid has gone, and perhaps come back as another process.
        entry.singleThread = threads == 1u && entry.fds[File::schedstat] >= 0 && entry.fds[File::stat] >= 0;
        if (entry.singleThread) {
            entry.last = usage;
        } else {
            entry.last.reset();
        }
        return usage;
    }

    std::size_t keptDescriptors() const { return kept_; }

    // The processes of the last scan (and those read on their own since), ascending.
    std::vector<Entry>& entries() { return entries_; }

    // Each of `entries` that can be read, in their order.
    std::vector<ProcessUsage> read(std::vector<Entry>& entries) {
        std::vector<ProcessUsage> out;
        out.reserve(entries.size());
        for (auto& entry : entries)
            if (auto usage = this->usage(entry)) out.push_back(std::move(*usage));
        return out;
    }

private:
    static constexpr int closed = -1;
    static constexpr int unreadable = -2;
    static constexpr std::size_t maxKeptDescriptors = 3 * 1024;

    // What the last read returned; valid until the next read.
    std::string_view text() const { return {buffer_.data(), length_}; }

    // Reads proc/<pid>/<file> whole into the buffer.
    bool read(Entry& entry, File file) {
        int& kept = entry.fds[file];
        if (kept == unreadable) return false;
        if (kept >= 0) {
            if (readAll(kept)) return true;
            // Gone, or the pid now names another process: what was known of the old one goes,
            // and the path is looked at once more.
            if (file == stat || file == schedstat) {
                close(entry);
            } else {
                closeFile(entry, file);
            }
        }
        const int fd = openFile(entry.pid, file);
        if (fd < 0) {
            // Another user's io file stays closed to us, and a kernel without schedstat files
            // will not grow one; asking again every scan costs a call. Remembered only while
            // the stat file is kept, as that is what notices a reused pid.
            if (((file == io && errno == EACCES) || (file == schedstat && errno == ENOENT)) &&
                entry.fds[stat] >= 0)
                kept = unreadable;
            return false;
        }
        const bool ok = readAll(fd);
        if (ok && kept_ < budget_) {
            kept = fd;
            ++kept_;
        } else {
            ::close(fd);
        }
        return ok;
    }

    int openFile(std::int32_t pid, File file) const {
        static constexpr std::array<const char*, fileCount> names{"stat", "status", "io", "schedstat"};
        char path[48];
        auto [end, error] = std::to_chars(path, path + 16, pid);
        if (error != std::errc()) return -1;
        *end++ = '/';
        for (const char* c = names[file]; *c;) *end++ = *c++;
        *end = '\0';
        return sysfs::openRegularFile(procFd_, path);
    }

    // From offset 0 to the end. A short read of these one-record files is all of it.
    // The buffer only grows, so it is zeroed once rather than on every read.
    bool readAll(int fd) {
        std::size_t used = 0;
        for (;;) {
            if (used == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            const ssize_t n = ::pread(fd, buffer_.data() + used, buffer_.size() - used, static_cast<off_t>(used));
            if (n > 0) {
                used += static_cast<std::size_t>(n);
                if (used < buffer_.size()) break;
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
            // Counted when kept: a count gone below the files held would wrap, and the budget
            // would no longer bound them.
            assert(kept_ > 0);
            ::close(entry.fds[file]);
            --kept_;
        }
        entry.fds[file] = closed;
    }
    // Everything known of the process goes with its files: the pid may come back as another.
    void close(Entry& entry) {
        for (int file = 0; file < fileCount; ++file) closeFile(entry, static_cast<File>(file));
        entry = Entry{entry.pid};
    }

    std::string procPath_;
    const Clock& clock_;
    std::uint64_t ticksPerSecond_ = 100;
    std::vector<char> buffer_ = std::vector<char>(4096);
    std::size_t length_ = 0;
    int procFd_ = -1;
    // Room for about a thousand processes per read of the directory.
    alignas(dirent64) std::array<char, 32 * 1024> listing_;
    std::vector<std::int32_t> ids_;
    std::size_t budget_ = 0;
    std::size_t kept_ = 0;
    std::vector<Entry> entries_;  // ascending by pid
    std::vector<Entry> next_;     // the next scan's entries, built beside the current ones
};

ProcessTable::ProcessTable(const std::filesystem::path& root) : ProcessTable(root, systemClock()) {}

ProcessTable::ProcessTable(const std::filesystem::path& root, const Clock& clock)
    : cache_(std::make_unique<Cache>((root / "proc").string(), clock)) {}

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
    return cache_->usage(pid);
}

std::vector<ProcessUsage> ProcessTable::scan() const {
    std::lock_guard lock(cache_->mutex);
    if (!cache_->openProc()) return {};
    return cache_->read(cache_->follow(cache_->processIDs()));
}

std::vector<ProcessUsage> ProcessTable::rescan() const {
    std::lock_guard lock(cache_->mutex);
    if (!cache_->openProc()) return {};
    return cache_->read(cache_->entries());
}

std::size_t ProcessTable::keptDescriptors() const {
    std::lock_guard lock(cache_->mutex);
    return cache_->keptDescriptors();
}

std::string ProcessTable::fallbackName(std::int32_t pid) { return "PID " + std::to_string(pid); }

}  // namespace pylonix
