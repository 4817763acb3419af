#include "Utilities/ExportTarget.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Utilities/FreeName.h"
#include "Utilities/Uuid.h"

namespace pylonix {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const fs::path& output, const std::string& why) {
    throw ExportTargetError("Cannot export to " + output.string() + ": " + why);
}

// The descriptor /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N
// stands for: written as it is, so `--output /dev/stdout` appends to what the
// shell opened and works for a socket too.
std::optional<int> standardDescriptor(const fs::path& output) {
    const std::string text = output.lexically_normal().string();
    if (text == "/dev/stdout") return 1;
    if (text == "/dev/stderr") return 2;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!text.starts_with(folder)) continue;
        const std::string_view digits = std::string_view(text).substr(folder.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (error == std::errc() && end == digits.data() + digits.size() && fd >= 0) return fd;
    }
    return std::nullopt;
}

// Whether the kernel's protected symlinks, FIFOs and regular files rules
// let the caller use `entry`, found in `folder`: in a sticky folder anyone
// may write to, only a link, FIFO or file of the caller or of the folder's
// owner is followed or written, so nobody can lay one in /tmp for another
// user to write through or into.
bool mayUse(const struct stat& folder, const struct stat& entry) {
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid;
}

// Refuses `entry` (what `target` is) when the rules above would not let the
// caller write it. The kernel applies them only to an opening that may
// create the file: the export's rename over a file and its opening of a FIFO
// pass them, so it asks itself.
void refuseUnlessMayWrite(const fs::path& output, const fs::path& target, const struct stat& folder,
                          const struct stat& entry) {
    if (!mayUse(folder, entry))
        refuse(output, target.string() + " is another user's " + (S_ISFIFO(entry.st_mode) ? "FIFO" : "file") +
                           " in a shared sticky folder, which is not written.");
}

// `output` with every symlink on its way followed (to the end of a chain),
// as opening it would, but under the protected symlinks rule whether or not
// the system enforces it; a name with nothing there stays as it is. Refuses
// a link the rule does not let the caller follow.
fs::path resolved(const fs::path& output) {
    std::error_code error;
    const fs::path absolute = fs::absolute(output, error);
    const fs::path& walked = error ? output : absolute;
    const fs::path names = walked.relative_path();
    std::vector<fs::path> pending(names.begin(), names.end());
    std::reverse(pending.begin(), pending.end());  // the next name to walk last
    fs::path current = walked.root_path();
    for (int links = 0; !pending.empty();) {
        const fs::path name = std::move(pending.back());
        pending.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            current = current.parent_path();  // of a folder already resolved, as the kernel takes it
            continue;
        }
        const fs::path next = current / name;
        struct stat link {}, folder {};
        // Past 40 links (a loop), the rest is left for opening it to report.
        if (::lstat(next.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || ++links > 40) {
            current = next;
            continue;
        }
        if (::stat(current.empty() ? "." : current.c_str(), &folder) == 0 && !mayUse(folder, link))
            refuse(output, next.string() + " is another user's symlink in a shared sticky folder, which is not followed.");
        const fs::path target = fs::read_symlink(next, error);
        if (error) {
            current = next;
            continue;
        }
        const fs::path parts = target.relative_path();
        pending.insert(pending.end(), std::make_reverse_iterator(parts.end()), std::make_reverse_iterator(parts.begin()));
        if (target.is_absolute()) current = target.root_path();
    }
    return current;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why `target` (with `found`, what is there, if anything) is one of the
// files `refused`, or nothing.
std::optional<std::string> refusal(const fs::path& target, const struct stat* found,
                                   const std::vector<ExportTarget::Refused>& refused) {
    for (const auto& [file, why] : refused) {
        struct stat st {};
        if (file == target || (found && ::stat(file.c_str(), &st) == 0 && sameFile(st, *found))) return why;
    }
    return std::nullopt;
}

// Whether the caller may write the file: the system's answer, and for root,
// who is never told no, at least one write permission bit, as root needs an
// execute bit to run a file.
bool mayWrite(const fs::path& path, const struct stat& st) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

int connectTo(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Hidden names of files under way: "." + the target's name + "." + an id + ".tmp".
std::string temporaryName(const std::string& target) {
    // Kept within the longest file name, 255 bytes.
    return "." + target.substr(0, 200) + "." + Uuid::random().string() + ".tmp";
}

bool isTemporaryName(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t idLength = 36;
    if (name.size() < 3 + idLength + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) return false;
    const std::size_t id = name.size() - suffix.size() - idLength;
    return name[id - 1] == '.' && Uuid::parse(name.substr(id, idLength)).has_value();
}

// Whether `name` in the folder still is the file `st` describes.
bool stillNamed(int folder, const char* name, const struct stat& st) {
    struct stat now {};
    return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, st);
}

// Temporary files of exports that died: an export holds a lock on its file
// until it is in place, so one whose lock can be taken is left over.
void removeStaleTemporaries(int folder) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries))
        if (isTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(entries);
    for (const auto& name : names) {
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            stillNamed(folder, name.c_str(), st))
            ::unlinkat(folder, name.c_str(), 0);
        ::close(fd);
    }
}

}  // namespace

ExportTarget::ExportTarget(const fs::path& output, const std::vector<Refused>& refused) : output_(output) {
    if (const auto descriptor = standardDescriptor(output)) {
        fd_ = ::fcntl(*descriptor, F_DUPFD_CLOEXEC, 3);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) fail(errno);
        if (const auto why = refusal({}, &st, refused)) refuse(output_, *why);
        syncs_ = S_ISREG(st.st_mode);
        return;
    }
    const fs::path target = resolved(output);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) fail(errno);
        if (const auto why = refusal(target, nullptr, refused)) refuse(output_, *why);
        openReplacement(target, std::nullopt);
        return;
    }
    if (const auto why = refusal(target, &st, refused)) refuse(output_, *why);
    if (S_ISDIR(st.st_mode)) refuse(output_, "it is a directory.");
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) {
        struct stat folder {};
        const fs::path parent = target.parent_path();
        if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) fail(errno);
        refuseUnlessMayWrite(output_, target, folder, st);
    }
    if (S_ISREG(st.st_mode)) {
        if (!mayWrite(target, st)) refuse(output_, "it is read-only.");
        openReplacement(target, Kept{st.st_uid, st.st_gid, st.st_mode});
        return;
    }
    // A device, FIFO or socket stays what it is: /dev/null must not become a file.
    fd_ = S_ISSOCK(st.st_mode) ? connectTo(target) : ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    syncs_ = S_ISBLK(st.st_mode);
}

void ExportTarget::openReplacement(const fs::path& target, const std::optional<Kept>& kept) {
    // In the folder of the file replaced, so the rename stays within one file system.
    target_ = target;
    name_ = target.filename().string();
    const fs::path folder = target.parent_path();
    folder_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) fail(errno);
    removeStaleTemporaries(folder_);
    syncs_ = true;
    // An unnamed file vanishes with the process; it gets a name (linked
    // through /proc) only when it is complete.
    bool unnamed = ::access("/proc/self/fd", X_OK) == 0;
    if (unnamed) {
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(errno);
        unnamed = fd_ >= 0;
    }
    if (unnamed) {
        ::flock(fd_, LOCK_EX);  // covers the moment it has a hidden name
    } else {
        // A hidden file, locked so that the next export into the folder can
        // tell it from one left by an export that died.
        for (int attempt = 0; fd_ < 0; ++attempt) {
            temporary_ = temporaryName(name_);
            fd_ = ::openat(folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0) {
                const int error = errno;
                temporary_.clear();
                if (error == EEXIST && attempt < 8) continue;
                fail(error);
            }
            struct stat st {};
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &st) == 0 && stillNamed(folder_, temporary_.c_str(), st))
                break;
            // Another export's clean-up took it between creation and lock.
            ::close(fd_);
            fd_ = -1;
            if (attempt >= 8) fail(EAGAIN);
        }
    }
    if (kept) {
        // Root replacing a user's file leaves it the user's; anyone else
        // cannot give a file away and keeps it.
        if (::fchown(fd_, kept->owner, kept->group) != 0 && errno != EPERM) fail(errno);
        if (::fchmod(fd_, kept->mode & 0777) != 0) fail(errno);
    }
}

ExportTarget::~ExportTarget() {
    if (folder_ >= 0 && !temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
    if (fd_ >= 0) ::close(fd_);
    if (folder_ >= 0) ::close(folder_);
}

void ExportTarget::fail(int error) const {
    throw ExportTargetError("Cannot write the export to \"" + output_.string() + "\": " + std::strerror(error));
}

void ExportTarget::write(std::string_view text) {
    unsynced_ += text.size();
    while (!text.empty()) {
        const ssize_t written = ::write(fd_, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a descriptor handed over non-blocking
                pollfd ready{fd_, POLLOUT, 0};
                ::poll(&ready, 1, -1);
                continue;
            }
            fail(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // Start writing back what is there, so the disk works while the rest is
    // encoded and the final sync has little left to wait for.
    if (syncs_ && unsynced_ >= (8u << 20)) {
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // advice only; the fsync decides
        unsynced_ = 0;
    }
}

void ExportTarget::commit() {
    if (syncs_ && ::fsync(fd_) != 0) fail(errno);
    if (folder_ >= 0) {
        if (temporary_.empty()) {
            // Named for a moment under the lock, then renamed over the target.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            for (int attempt = 0; temporary_.empty(); ++attempt) {
                std::string name = temporaryName(name_);
                if (::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    temporary_ = std::move(name);
                else if (errno != EEXIST || attempt >= 8)
                    fail(errno);
            }
        }
        takeName();
        temporary_.clear();
        ::fsync(folder_);  // makes the rename durable; best effort, the file is complete anyway
    }
    // Anything a file could still report, its sync has.
    ::close(fd_);
    fd_ = -1;
}

void ExportTarget::takeName() {
    // Whatever has the name by now is what the rename replaces: another user
    // may have put a file there since the export began. A name found free is
    // taken only while it still is, so a file put there after the look is
    // never replaced unseen: it is looked at in turn.
    for (int attempt = 0;; ++attempt) {
        struct stat folder {}, there {};
        if (::fstat(folder_, &folder) != 0) fail(errno);
        if (::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            try {
                refuseUnlessMayWrite(output_, target_, folder, there);
            } catch (const ExportTargetError&) {
                // Refused, the file goes at once, as it does when it fails.
                ::unlinkat(folder_, temporary_.c_str(), 0);
                temporary_.clear();
                throw;
            }
            // Nobody else can swap it for theirs now: in a sticky folder only
            // its owner (the caller, or the folder's owner) may.
            if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) fail(errno);
            return;
        }
        if (errno != ENOENT) fail(errno);
        if (takeFreeName()) return;
        if (attempt >= 8) fail(EEXIST);
    }
}

bool ExportTarget::takeFreeName() {
    // The hidden name a hard link leaves, where the file system takes no
    // other way, is the file's second one; should it stay, the next export
    // into the folder removes it.
    const int error = renameToFreeName(folder_, temporary_.c_str(), folder_, name_.c_str());
    if (error == EEXIST) return false;
    if (error != 0) fail(error);
    return true;
}

}  // namespace pylonix
