#pragma once
// Small, allocation-light readers for sysfs-style attribute files. Nothing here throws:
// a file that is missing or unreadable is simply absent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Entry names of a directory, "." and ".." left out, in natural order
// (thermal_zone2 before thermal_zone10); empty when it cannot be listed.
std::vector<std::string> listDirectory(const std::string& path);
bool naturalLess(std::string_view a, std::string_view b);

// The decimal number after `prefix` when `name` is exactly prefix + digits + suffix.
std::optional<int> indexedName(std::string_view name, std::string_view prefix, std::string_view suffix = {});

}  // namespace pylonix::sysfs
