#include "Platform/SysfsFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "Utilities/Clock.h"

namespace pylonix::sysfs {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// What isspace() counts in the C locale, without a call per character.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Hands `visit(inode, name)` the entries of `dir` in the kernel's order, "." and ".." left out,
// until it returns false; false when `dir` cannot be listed. getdents64 straight away: no DIR to
// allocate, no fstat.
template <class Visit>
bool forEachEntry(const std::string& dir, const Visit& visit) {
    // Non-blocking and a directory only, so nothing planted in a tree can hold the reader.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    alignas(dirent64) char buffer[8192];
    ssize_t count = 0;
    for (bool going = true; going;) {
        count = ::getdents64(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (ssize_t at = 0; at < count && going;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            going = visit(std::uint64_t{entry->d_ino}, name);
        }
    }
    ::close(fd);
    return count >= 0;
}

// The entries of `dir` in the kernel's order, each as its inode number's bytes, its name and a
// NUL; absent when it cannot be listed.
std::optional<std::string> readEntries(const std::string& dir) {
    std::string entries;
    const bool listed = forEachEntry(dir, [&](std::uint64_t inode, std::string_view name) {
        entries.append(reinterpret_cast<const char*>(&inode), sizeof inode);
        entries.append(name);
        entries.push_back('\0');
        return true;
    });
    if (!listed) return std::nullopt;
    return entries;
}

// Whether `dir` lists what readEntries gave for it: compared entry by entry as they are read,
// without building the listing again (every source does this every period), and only up to
// the first that differs.
bool sameEntries(const std::string& dir, const std::optional<std::string>& noted) {
    const std::string_view entries = noted ? std::string_view(*noted) : std::string_view();
    std::size_t at = 0;
    bool same = true;
    const bool listed = forEachEntry(dir, [&](std::uint64_t inode, std::string_view name) {
        const char* const place = entries.data() + at;
        // The name's NUL is the kernel's, compared with the noted one.
        same = entries.size() - at >= sizeof inode + name.size() + 1 && std::memcmp(place, &inode, sizeof inode) == 0 &&
               std::memcmp(place + sizeof inode, name.data(), name.size() + 1) == 0;
        at += sizeof inode + name.size() + 1;
        return same;
    });
    if (!listed) return !noted;
    return noted && same && at == entries.size();
}

// The names in what readEntries gave, in natural order.
std::vector<std::string> namesOf(std::string_view entries) {
    std::vector<std::string> names;
    while (entries.size() > sizeof(std::uint64_t)) {
        entries.remove_prefix(sizeof(std::uint64_t));
        const auto end = entries.find('\0');
        names.emplace_back(entries.substr(0, end));
        entries.remove_prefix(end + 1);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    return names;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    // Read every tick for every attribute: one pass over "52000\n", digits read as they come.
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end && isSpace(*at)) ++at;
    const bool negative = at < end && *at == '-';
    const char* const digits = at + (negative ? 1 : 0);
    std::uint64_t value = 0;  // unsigned: too many digits wrap harmlessly until they are counted below
    for (at = digits; at < end; ++at) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*at)) - unsigned{'0'};
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    const char* const digitsEnd = at;
    while (at < end && isSpace(*at)) ++at;
    if (digitsEnd == digits || at != end) return std::nullopt;
    if (digitsEnd - digits > 18) {  // rare: leading zeros, or near the limits; from_chars checks overflow
        std::int64_t exact = 0;
        const char* const start = digits - (negative ? 1 : 0);
        const auto [next, error] = std::from_chars(start, digitsEnd, exact);
        if (error != std::errc() || next != digitsEnd) return std::nullopt;
        return exact;
    }
    // Up to 18 digits never overflow.
    const auto magnitude = static_cast<std::int64_t>(value);
    return negative ? -magnitude : magnitude;
}

AttributeFile::AttributeFile(const std::string& path) : fd_(openRegularFile(AT_FDCWD, path.c_str())) {}

AttributeFile::AttributeFile(AttributeFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), failed_(other.failed_) {}

AttributeFile& AttributeFile::operator=(AttributeFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        failed_ = other.failed_;
    }
    return *this;
}

AttributeFile::~AttributeFile() {
    if (fd_ >= 0) ::close(fd_);
}

long AttributeFile::readAt0(char* data, std::size_t size) const {
    if (fd_ < 0) return -1;
    ssize_t count = 0;
    do count = ::pread(fd_, data, size, 0);
    while (count < 0 && errno == EINTR);
    // An attribute is never empty; an empty read is a file that lost its contents.
    failed_ = count <= 0;
    return count;
}

std::optional<std::int64_t> AttributeFile::integer() const {
    constexpr std::size_t kLongest = 64;
    char buffer[kLongest];
    const long count = readAt0(buffer, sizeof buffer);
    // A number is far shorter than the buffer: a read that fills it is not a number.
    if (count <= 0 || static_cast<std::size_t>(count) >= kLongest) return std::nullopt;
    return parseInteger(std::string_view(buffer, static_cast<std::size_t>(count)));
}

std::optional<std::string> AttributeFile::text() const {
    char buffer[4096];
    const long count = readAt0(buffer, sizeof buffer);
    if (count < 0) return std::nullopt;
    return std::string(trimmed(std::string_view(buffer, static_cast<std::size_t>(count))));
}

std::optional<std::string_view> AttributeFile::readInto(std::string& buffer) const {
    if (buffer.size() < 4096) buffer.resize(std::max<std::size_t>(buffer.capacity(), 4096));
    for (;;) {
        const long count = readAt0(buffer.data(), buffer.size());
        if (count < 0) return std::nullopt;
        // A short read is the whole file (sysfs pages and /proc tables alike); a full one may
        // have been cut off, so read again with room to spare.
        if (static_cast<std::size_t>(count) < buffer.size()) return std::string_view(buffer.data(), static_cast<std::size_t>(count));
        buffer.resize(buffer.size() * 2);
    }
}

Rediscovery::Rediscovery(const Clock& clock) : clock_(clock) {}

void Rediscovery::walkStarts() {
    last_ = clock_.continuousNow();
    failed_ = false;
    signature_.clear();
    noted_ = true;
}

bool Rediscovery::due() {
    const auto now = clock_.continuousNow();
    const bool periodic = last_ && now - *last_ >= period;
    if (last_ && !periodic && !(failed_ && now - *last_ >= afterFailure)) return false;
    last_ = now;
    // Nothing failed and the directories look as they did: what the last walk keeps stands.
    if (periodic && !failed_ && noted_ && signature_.unchanged()) return false;
    failed_ = false;
    return true;
}

std::vector<std::string> DirectorySignature::list(const std::string& dir) {
    auto& noted = directories_.emplace_back(Directory{dir, readEntries(dir)});
    return noted.entries ? namesOf(*noted.entries) : std::vector<std::string>{};
}

void DirectorySignature::watch(const std::string& dir) { directories_.push_back({dir, readEntries(dir)}); }

bool DirectorySignature::unchanged() const {
    return std::all_of(directories_.begin(), directories_.end(),
                       [](const Directory& dir) { return sameEntries(dir.path, dir.entries); });
}

Root::Root(const std::filesystem::path& root) : base_(root.empty() ? std::string("/") : root.string()) {
    if (base_.back() != '/') base_.push_back('/');
}

std::string Root::path(std::string_view relative) const {
    std::string result = base_;
    result.append(relative);
    return result;
}

int openRegularFile(int dirFd, const char* path) {
    // Non-blocking, so opening a FIFO without a writer returns at once; then it is refused.
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> readFile(const std::string& path, std::size_t limit) {
    const int fd = openRegularFile(AT_FDCWD, path.c_str());
    if (fd < 0) return std::nullopt;
    // Attributes are at most one page; read until end of file all the same.
    char buffer[4096];
    std::string text;
    bool failed = false;
    while (text.size() < limit) {
        const ssize_t count = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            failed = true;
            break;
        }
        if (count == 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return text;
}

std::optional<std::string> readText(const std::string& path) {
    // More than this is not an attribute file; no point reading on.
    auto text = readFile(path, 1u << 20);
    if (!text) return std::nullopt;
    const std::string_view trimmedText = trimmed(*text);
    if (trimmedText.size() == text->size()) return text;
    return std::string(trimmedText);
}

std::optional<std::int64_t> readInteger(const std::string& path) {
    const auto text = readText(path);
    if (!text) return std::nullopt;
    return parseInteger(*text);
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool naturalLess(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // Compare the numbers by value: leading zeros aside, the longer one is larger.
            std::string_view numA = a.substr(i, endA - i);
            std::string_view numB = b.substr(j, endB - j);
            while (numA.size() > 1 && numA.front() == '0') numA.remove_prefix(1);
            while (numB.size() > 1 && numB.front() == '0') numB.remove_prefix(1);
            if (numA.size() != numB.size()) return numA.size() < numB.size();
            if (numA != numB) return numA < numB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal up to leading zeros: any fixed order
}

std::optional<int> indexedName(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    if (name.substr(name.size() - suffix.size()) != suffix) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    int value = 0;
    const auto [next, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || next != digits.data() + digits.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace pylonix::sysfs
