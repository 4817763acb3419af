#include "Sessions/Store/RecordingLock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Sessions/Store/OpenFileNames.h"
#include "Sessions/Store/PowerSessionStoreError.h"

namespace pylonix {

namespace {

PowerSessionStoreError lockError(const std::filesystem::path& path, int error) {
    return PowerSessionStoreError("Cannot use the recording lock \"" + path.string() + "\": " + std::strerror(error));
}

// Whether `file` still names the file open as `fd`.
bool stillNamed(int fd, const std::filesystem::path& file) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool heldAt(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno != ENOENT;  // a recorder makes its file before its session is seen
    // Shared, so that two lookers at once do not take each other for the holder.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// The store file its path leads to.
std::filesystem::path storeFileOf(const std::filesystem::path& store) {
    std::error_code error;
    std::filesystem::path file = std::filesystem::weakly_canonical(store, error);
    return error ? store : file;
}

std::string lockName(const std::filesystem::path& resolvedStore, const Uuid& session) {
    return resolvedStore.filename().string() + "-" + session.string() + ".lock";
}

// The lock files beside `store` of sessions other than `active`.
std::vector<std::filesystem::path> lockFiles(const std::filesystem::path& store, const std::vector<Uuid>& active) {
    const std::filesystem::path file = storeFileOf(store);
    const std::string prefix = file.filename().string() + "-";
    constexpr std::string_view suffix = ".lock";
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(file.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        const auto session =
            Uuid::parse(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
        if (session && lockName(file, *session) == name &&
            std::find(active.begin(), active.end(), *session) == active.end())
            found.push_back(entry->path());
    }
    return found;
}

}  // namespace

std::filesystem::path RecordingLock::path(const std::filesystem::path& store, const Uuid& session) {
    const std::filesystem::path file = storeFileOf(store);
    return file.parent_path() / lockName(file, session);
}

std::optional<RecordingLock> RecordingLock::take(const std::filesystem::path& store, const Uuid& session) {
    const auto file = path(store, session);
    for (;;) {
        // Made here, or found: a file made here goes again when it cannot be locked.
        bool made = true;
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 && errno == ENOENT) continue;  // removed in between: made anew
        }
        if (fd < 0) throw lockError(file, errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (made && error != EWOULDBLOCK && stillNamed(fd, file)) ::unlink(file.c_str());
            ::close(fd);
            if (error == EWOULDBLOCK) return std::nullopt;
            throw lockError(file, error);
        }
        // A holder that retired the file between our open and our lock left
        // us locking a file nobody else will open: start again on the new one.
        if (stillNamed(fd, file)) return RecordingLock(fd, file);
        ::close(fd);
    }
}

bool RecordingLock::held(const std::filesystem::path& store, const Uuid& session) {
    return heldAt(path(store, session));
}

bool RecordingLock::anyLeftOver(const std::filesystem::path& store, const std::vector<Uuid>& active) {
    const auto files = lockFiles(store, active);
    return std::any_of(files.begin(), files.end(), [](const auto& file) { return !heldAt(file); });
}

void RecordingLock::removeLeftOver(const std::filesystem::path& store, const std::vector<Uuid>& active) {
    for (const auto& file : lockFiles(store, active)) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Held while it goes, so a taker that opened it meanwhile finds it gone and makes another.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, file)) ::unlink(file.c_str());
        ::close(fd);
    }
}

RecordingLock::RecordingLock(RecordingLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

RecordingLock& RecordingLock::operator=(RecordingLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

RecordingLock::~RecordingLock() {
    if (fd_ >= 0) ::close(fd_);
}

void RecordingLock::retire() {
    if (fd_ < 0) return;
    // Where the file is now: the store's folder may have been moved since.
    const auto place = OpenFileNames::ofDescriptor(fd_);
    if (!place.removed) ::unlink(place.path.value_or(path_).c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace pylonix
