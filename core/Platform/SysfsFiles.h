#pragma once
// Small, allocation-light readers for sysfs-style attribute files. Nothing here throws:
// a file that is missing or unreadable is simply absent.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylonix {
class Clock;
}

namespace pylonix::sysfs {

// A directory under which the machine's /sys tree is found ("/" on a real machine).
class Root final {
public:
    explicit Root(const std::filesystem::path& root = "/");
    // The absolute path of `relative` (given without a leading slash).
    std::string path(std::string_view relative) const;
    const std::string& base() const { return base_; }  // ends with '/'

private:
    std::string base_;
};

// Opens `path` (relative to the directory `dirFd`, or AT_FDCWD) for reading when it is a
// regular file, else -1. Attributes, /proc files and tables are all regular files; a FIFO or
// device planted in a tree would block the reader forever, so it is never opened for real.
int openRegularFile(int dirFd, const char* path);

// The file's text without surrounding whitespace; absent when it cannot be read.
std::optional<std::string> readText(const std::string& path);
// The file's whole contents, up to `limit` bytes; absent when it cannot be read.
std::optional<std::string> readFile(const std::string& path, std::size_t limit);
// A decimal integer making up the whole (trimmed) file.
std::optional<std::int64_t> readInteger(const std::string& path);
bool exists(const std::string& path);

// Natural order: thermal_zone2 before thermal_zone10.
bool naturalLess(std::string_view a, std::string_view b);

// What a walk saw of the directories it looked at: each entry's name and inode number, or that
// the directory could not be listed. sysfs gives a device that is re-created a new inode, so
// a device that went and came back between two looks changes it too. Listing a directory again
// costs a handful of system calls, far less than opening every attribute file again.
class DirectorySignature final {
public:
    // The entry names of `dir`, "." and ".." left out, in natural order; empty when it cannot
    // be listed. The directory is noted.
    std::vector<std::string> list(const std::string& dir);
    // Notes a directory without listing its names for the caller: where something looked for
    // was missing, so that it shows when it appears.
    void watch(const std::string& dir);
    // Whether every directory noted since the last clear() holds the same entries now.
    bool unchanged() const;
    void clear() { directories_.clear(); }

private:
    struct Directory {
        std::string path;
        std::optional<std::string> entries;  // absent when it could not be listed
    };
    std::vector<Directory> directories_;
};

// The text without leading and trailing whitespace.
std::string_view trimmed(std::string_view text);
// A decimal integer making up the whole (trimmed) text.
std::optional<std::int64_t> parseInteger(std::string_view text);
// An attribute read every tick: opened once (a regular file only), then re-read from offset 0
// with pread, so a read costs one system call and no allocation. A file missing at opening
// stays closed and reads as absent. On sysfs a file of a device that has gone fails its read
// (ENODEV): that reading is absent and `failed()` tells the owner to look at the tree again.
class AttributeFile final {
public:
    AttributeFile() = default;
    explicit AttributeFile(const std::string& path);
    AttributeFile(AttributeFile&& other) noexcept;
    AttributeFile& operator=(AttributeFile&& other) noexcept;
    AttributeFile(const AttributeFile&) = delete;
    AttributeFile& operator=(const AttributeFile&) = delete;
    ~AttributeFile();

    bool isOpen() const { return fd_ >= 0; }
    // Whether the last read of an open file failed or found it empty.
    bool failed() const { return failed_; }

    // The file's number, as parseInteger() reads its text; absent when it cannot be read.
    std::optional<std::int64_t> integer() const;
    // The trimmed text, up to one page; absent when it cannot be read.
    std::optional<std::string> text() const;
    // The whole file, read into `buffer` (grown as needed, never shrunk, so a steady read
    // neither allocates nor clears it); absent when it cannot be read.
    std::optional<std::string_view> readInto(std::string& buffer) const;

private:
    // Reads into `data`; the byte count, or -1.
    long readAt0(char* data, std::size_t size) const;

    int fd_ = -1;
    // About the last reading, not the file: set by every read, which is why the reads that are
    // const change it. An AttributeFile is read by one thread at a time (its owner's lock).
    mutable bool failed_ = false;
};

// When a source looks at its tree again: first use, a slow period (devices that appear show
// within it), and soon after a read failed (a device that went). The period runs on the
// clock that keeps counting in suspend, since devices change while a laptop sleeps.
// A walk that lists its directories through list() (and watches where something it wanted was
// missing) is skipped at the period while they hold the same entries: the files it keeps
// open stay open. A device's attributes come and go with the device, so its class directory
// tells. A walk after a failed read is always made in full.
class Rediscovery final {
public:
    static constexpr std::chrono::seconds period{30};
    // A read that keeps failing (a sensor without data) must not cost a walk every tick.
    static constexpr std::chrono::seconds afterFailure{2};

    explicit Rediscovery(const Clock& clock);
    // Whether the tree is due to be walked now; when it is, the walk is taken as done.
    bool due();
    // A file that was open failed its read; a file never found is looked for at the period.
    void readFailed() { failed_ = true; }
    // Called first in every walk, also one made outside the schedule: it counts as the latest
    // walk, and what it lists or watches from here on is what the period compares.
    void walkStarts();
    std::vector<std::string> list(const std::string& dir) { return signature_.list(dir); }
    void watch(const std::string& dir) { signature_.watch(dir); }

private:
    const Clock& clock_;
    std::optional<std::chrono::nanoseconds> last_;
    bool failed_ = false;
    // Without a noted walk every period walks (a source that lists nothing through here).
    bool noted_ = false;
    DirectorySignature signature_;
};

// The decimal number after `prefix` when `name` is exactly prefix + digits + suffix.
std::optional<int> indexedName(std::string_view name, std::string_view prefix, std::string_view suffix = {});

}  // namespace pylonix::sysfs
