#pragma once
// Who records a session: the process holding an exclusive flock on a small
// file named after the session, beside the store file (the file its path
// leads to, so every path to one store shares its locks). The kernel lets go
// of it however that process ends (Ctrl-C, a crash, kill -9, power loss), so
// a session whose lock is free has nobody recording it.
#include <filesystem>
#include <optional>
#include <vector>

#include "Sessions/Store/PowerSessionStoreError.h"
#include "Utilities/Uuid.h"

namespace pylonix {

class RecordingLock final {
public:
    // "<store file>-<session id>.lock" in the store's folder, symlinks and
    // ".." on the way to the store resolved.
    static std::filesystem::path path(const std::filesystem::path& store, const Uuid& session);

    // The lock of `session`, taken without waiting; absent while another
    // holder (another process, or another store in this one) has it. Throws
    // PowerSessionStoreError when the file cannot be made or locked.
    static std::optional<RecordingLock> take(const std::filesystem::path& store, const Uuid& session);
    // Whether a holder has the lock of `session`, looked at without taking
    // it or making its file (so in a folder that cannot be written too). A
    // file that cannot be looked at counts as held: a live recording is
    // never taken for an abandoned one.
    static bool held(const std::filesystem::path& store, const Uuid& session);
    // Whether a lock file beside `store` of a session not among `active`
    // has no holder: one a command could not remove (its unlink failed), or
    // a taker died between making and locking it. A look, taking nothing.
    static bool anyLeftOver(const std::filesystem::path& store, const std::vector<Uuid>& active);
    // Removes those, best effort. Called with the store's write lock held,
    // so that no recorder is between making its lock file and storing its
    // session (the file of a session that does not exist yet).
    static void removeLeftOver(const std::filesystem::path& store, const std::vector<Uuid>& active);

    RecordingLock(RecordingLock&& other) noexcept;
    RecordingLock& operator=(RecordingLock&& other) noexcept;
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;
    ~RecordingLock();  // lets go, leaving the file

    // Lets go and removes the file (where it is now, should the store's
    // folder have moved), for a session that will not record again. The
    // file goes first, while still held, so nobody takes a lock on a file
    // about to disappear.
    void retire();

private:
    RecordingLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace pylonix
