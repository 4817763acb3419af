#include "Sessions/Store/RecordingLock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Sessions/Store/OpenFileNames.h"
#include "Sessions/Store/SessionDatabase.h"

namespace pylonix {

namespace {

PowerSessionStoreError lockError(const std::filesystem::path& path, int error) {
    return PowerSessionStoreError("Cannot use the recording lock \"" + path.string() + "\": " + std::strerror(error));
}

}  // namespace

std::filesystem::path RecordingLock::path(const std::filesystem::path& store, const Uuid& session) {
    std::error_code error;
    std::filesystem::path file = std::filesystem::weakly_canonical(store, error);
    if (error) file = store;
    return file.parent_path() / (file.filename().string() + "-" + session.string() + ".lock");
}

std::optional<RecordingLock> RecordingLock::take(const std::filesystem::path& store, const Uuid& session) {
    const auto file = path(store, session);
    for (;;) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw lockError(file, errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return std::nullopt;
            throw lockError(file, error);
        }
        // A holder that retired the file between our open and our lock left
        // us locking a file nobody else will open: start again on the new one.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return RecordingLock(fd, file);
        ::close(fd);
    }
}

bool RecordingLock::held(const std::filesystem::path& store, const Uuid& session) {
    const int fd = ::open(path(store, session).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno != ENOENT;  // a recorder makes its file before its session is seen
    // Shared, so that two lookers at once do not take each other for the holder.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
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
